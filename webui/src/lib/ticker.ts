// One timer shared by everything that redraws once a second (the countdowns of one-time codes in
// the rows and in the detail panel): a list with several codes wakes the page once a second, not
// once per code. It runs only while someone listens and the page is shown; shown again, it
// tells its listeners at once, so what they show is recomputed from the clock, never stale.
import { onVisibilityChange, pageHidden } from './pageVisibility';

export interface Ticker {
  /** The time of the last tick (ms since the epoch); listeners read the clock through it. */
  now(): number;
  /** Calls `listener` on each tick; the returned function stops it. */
  subscribe(listener: () => void): () => void;
}

export function createTicker(periodMs: number): Ticker {
  const listeners = new Set<() => void>();
  let now = Date.now();
  let timer: ReturnType<typeof setInterval> | undefined;
  let stopWatching: (() => void) | undefined;

  const tick = (): void => {
    now = Date.now();
    for (const listener of [...listeners]) listener();
  };
  const stop = (): void => {
    clearInterval(timer);
    timer = undefined;
  };
  const start = (): void => {
    if (timer === undefined && listeners.size > 0 && !pageHidden()) timer = setInterval(tick, periodMs);
  };
  const visibilityChanged = (): void => {
    if (pageHidden()) {
      stop();
      return;
    }
    tick();
    start();
  };

  return {
    // While nothing ticks (no listener yet, or the page hidden) the clock is read afresh, to the
    // period, so that a first render is right and two reads in one render agree.
    now: () => (timer === undefined ? Math.floor(Date.now() / periodMs) * periodMs : now),
    subscribe(listener) {
      if (listeners.size === 0) {
        now = Date.now();
        stopWatching = onVisibilityChange(visibilityChanged);
      }
      listeners.add(listener);
      start();
      return () => {
        listeners.delete(listener);
        if (listeners.size > 0) return;
        stop();
        stopWatching?.();
        stopWatching = undefined;
      };
    },
  };
}

/** The page's once-a-second ticker. */
export const secondTicker = createTicker(1000);
