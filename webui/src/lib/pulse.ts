// Dots that fade out and in (the "Listening" dot of the title bar, the dot of the current sort
// order). A CSS fade is redrawn on every frame of the display for as long as it runs, which for
// an endless fade is always: the window's page then never rests. Here a fade is a few steps
// per cycle, set by one timer that wakes only when some dot's step changes, and only while the
// page is shown and motion is welcome. Between steps nothing is drawn at all.
//
// A step sets the custom property `--pulse-level` (0–1), which the dot's stylesheet mixes into
// its colour. Not `opacity`: the desktop window's engine draws without compositing, and there a
// change of opacity had it redraw most of the window around the dot, where a change of colour
// redraws the dot alone.
import { useEffect, type RefObject } from 'react';
import { onVisibilityChange, pageHidden } from './pageVisibility';

export interface PulseShape {
  /** One fade out and back in, ms. */
  periodMs: number;
  /** The level (1 fully shown) of each step, evenly spread over the period, starting at 1. */
  levels: readonly number[];
}

/** The opacities of a fade from 1 down to `lowest` and back, in `steps` even steps. */
export function fadeLevels(steps: number, lowest: number): number[] {
  const middle = (1 + lowest) / 2;
  const depth = (1 - lowest) / 2;
  return Array.from({ length: steps }, (_, i) => Math.round((middle + depth * Math.cos((2 * Math.PI * i) / steps)) * 100) / 100);
}

/** The step a fade is on at `nowMs`, and when its next step begins. */
export function pulseStep(shape: PulseShape, nowMs: number): { level: number; nextAtMs: number } {
  const stepMs = shape.periodMs / shape.levels.length;
  const index = Math.floor(nowMs / stepMs);
  return { level: shape.levels[index % shape.levels.length], nextAtMs: (index + 1) * stepMs };
}

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

/** The custom property a step sets on its dot. */
export const PULSE_LEVEL = '--pulse-level';

function motionReduced(): boolean {
  return typeof matchMedia === 'function' && matchMedia(REDUCED_MOTION).matches;
}

interface Pulsing {
  element: HTMLElement;
  shape: PulseShape;
}

export interface PulseScheduler {
  /** Fades `element` in this shape until the returned function is called. */
  add(element: HTMLElement, shape: PulseShape): () => void;
}

export function createPulseScheduler(clock: () => number = () => performance.now()): PulseScheduler {
  const pulsing = new Set<Pulsing>();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopWatching: (() => void) | undefined;

  // Sets every dot to its current step and sleeps until the earliest next step.
  const step = (): void => {
    clearTimeout(timer);
    timer = undefined;
    if (pulsing.size === 0) return;
    if (motionReduced()) {
      for (const { element } of pulsing) element.style.removeProperty(PULSE_LEVEL);
      return;
    }
    if (pageHidden()) return;
    const now = clock();
    let wake = Infinity;
    for (const { element, shape } of pulsing) {
      const { level, nextAtMs } = pulseStep(shape, now);
      const value = String(level);
      if (element.style.getPropertyValue(PULSE_LEVEL) !== value) element.style.setProperty(PULSE_LEVEL, value);
      wake = Math.min(wake, nextAtMs);
    }
    // A millisecond late rather than early: a timer that fires before the step would find the
    // old step and have to sleep again.
    timer = setTimeout(step, Math.max(0, wake - now) + 1);
  };

  const watch = (): void => {
    const stopVisibility = onVisibilityChange(step);
    const query = typeof matchMedia === 'function' ? matchMedia(REDUCED_MOTION) : null;
    query?.addEventListener('change', step);
    stopWatching = () => {
      stopVisibility();
      query?.removeEventListener('change', step);
    };
  };

  return {
    add(element, shape) {
      if (pulsing.size === 0) watch();
      const entry = { element, shape };
      pulsing.add(entry);
      step();
      return () => {
        pulsing.delete(entry);
        element.style.removeProperty(PULSE_LEVEL);
        if (pulsing.size > 0) return;
        clearTimeout(timer);
        timer = undefined;
        stopWatching?.();
        stopWatching = undefined;
      };
    },
  };
}

// Both dots step on the same beat, so that their steps share one redraw. Each step costs a
// redrawn frame, and in the desktop window a frame wakes both processes some twenty times over:
// two steps to a fade, out and back in, keep a shown window that does nothing near rest.
const STEPS = 2;
const STEP_MS = 2500 / STEPS;

/** The "Listening" dot: out and back in every 2.5 s. */
export const LISTENING_PULSE: PulseShape = { periodMs: STEPS * STEP_MS, levels: fadeLevels(STEPS, 0.3) };
/** The dot of the current sort order: the same pulse. */
export const SORT_PULSE: PulseShape = LISTENING_PULSE;

const pulses = createPulseScheduler();

/** Fades the element of `ref` in this shape while the component is mounted. */
export function usePulse(ref: RefObject<HTMLElement | null>, shape: PulseShape): void {
  useEffect(() => {
    const element = ref.current;
    return element ? pulses.add(element, shape) : undefined;
  }, [ref, shape]);
}
