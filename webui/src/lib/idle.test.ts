// The page at rest: what redraws on a timer (countdowns, fading dots, the wait for midnight)
// wakes the page only when something changes on screen, and not at all while it is hidden.
import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPulseScheduler, fadeLevels, LISTENING_PULSE, PULSE_LEVEL, pulseStep, SORT_PULSE } from './pulse';
import { createTicker } from './ticker';
import { useFollowToday } from './useFollowToday';

let hidden = false;
const setHidden = (value: boolean): void => {
  hidden = value;
  document.dispatchEvent(new Event('visibilitychange'));
};
let reducedMotion = false;
// Everything a test starts is stopped after it, so no listener of one test wakes in the next.
const cleanups: (() => void)[] = [];
const kept = (stop: () => void): (() => void) => {
  cleanups.push(stop);
  return stop;
};

beforeEach(() => {
  vi.useFakeTimers();
  hidden = false;
  reducedMotion = false;
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: query.includes('reduce') && reducedMotion,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
});
afterEach(() => {
  cleanups.splice(0).forEach((stop) => stop());
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the shared second ticker', () => {
  it('ticks once a second for all its listeners, stops while hidden and catches up when shown', () => {
    const ticker = createTicker(1000);
    const a = vi.fn();
    const b = vi.fn();
    const stopA = kept(ticker.subscribe(a));
    kept(ticker.subscribe(b));
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(3000);
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([3, 3]);

    setHidden(true);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(60_000);
    expect(a).toHaveBeenCalledTimes(3);

    setHidden(false);
    expect(a).toHaveBeenCalledTimes(4); // at once, with the clock of now
    expect(ticker.now()).toBe(Date.now());
    stopA();
    vi.advanceTimersByTime(1000);
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([4, 5]);
  });

  it('runs no timer without listeners, and none for a listener added while hidden', () => {
    const ticker = createTicker(1000);
    const stop = ticker.subscribe(() => undefined);
    stop();
    expect(vi.getTimerCount()).toBe(0);
    setHidden(true);
    kept(ticker.subscribe(() => undefined));
    expect(vi.getTimerCount()).toBe(0);
    setHidden(false);
    expect(vi.getTimerCount()).toBe(1);
  });
});

describe('fading dots', () => {
  it('fade from full to a fifth and back in even steps', () => {
    expect(fadeLevels(6, 0.2)).toEqual([1, 0.8, 0.4, 0.2, 0.4, 0.8]);
    expect(fadeLevels(4, 0.2)).toEqual([1, 0.6, 0.2, 0.6]);
    expect(LISTENING_PULSE.periodMs).toBeCloseTo(2500);
    expect(pulseStep(LISTENING_PULSE, 0)).toEqual({ level: 1, nextAtMs: 1250 });
    expect(pulseStep(LISTENING_PULSE, 1300).level).toBe(0.3);
    expect(pulseStep(SORT_PULSE, 1300).level).toBe(0.3);
  });

  it('wake the page once per shared step, never while hidden or when motion is unwelcome', () => {
    const pulses = createPulseScheduler(() => Date.now());
    const listening = document.createElement('span');
    const sort = document.createElement('span');
    vi.setSystemTime(0);
    kept(pulses.add(listening, LISTENING_PULSE));
    const removeSort = pulses.add(sort, SORT_PULSE);
    const level = (dot: HTMLElement): string => dot.style.getPropertyValue(PULSE_LEVEL);
    expect([level(listening), level(sort)]).toEqual(['1', '1']);

    // Over one fade of the "Listening" dot the two dots together wake the page twice.
    const wakeUps = vi.spyOn(globalThis, 'setTimeout');
    const seen = new Set<string>();
    for (let at = 0; at < 2550; at += 50) {
      vi.advanceTimersByTime(50);
      seen.add(level(listening));
    }
    expect(wakeUps).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(1);
    expect(seen).toEqual(new Set(['1', '0.3']));

    setHidden(true);
    expect(vi.getTimerCount()).toBe(0);
    setHidden(false);
    expect(vi.getTimerCount()).toBe(1);

    reducedMotion = true;
    setHidden(false);
    expect(vi.getTimerCount()).toBe(0);
    expect(level(listening)).toBe('');

    reducedMotion = false;
    removeSort();
    expect(level(sort)).toBe('');
  });
});

describe('following the day', () => {
  it('waits for midnight only while shown', () => {
    const { unmount } = renderHook(() => useFollowToday());
    expect(vi.getTimerCount()).toBe(1);
    setHidden(true);
    expect(vi.getTimerCount()).toBe(0);
    setHidden(false);
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
