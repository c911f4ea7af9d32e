import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  dayLabel, dayMonth, dayMonthYear, formatCreationTime, msUntilNextLocalMidnight, otpSecondsLeft, parseClipTime, shiftDate, utcDateString,
} from './dates';

// vite.config.ts runs these in UTC and in zones east and west of it, so that a mix-up of local
// time and UTC shows.

describe('shiftDate', () => {
  it.each([
    ['2024-03-01', -1, '2024-02-29'],
    ['2023-03-01', -1, '2023-02-28'],
    ['2024-12-31', 1, '2025-01-01'],
    ['2025-01-01', -1, '2024-12-31'],
    ['2024-03-31', 1, '2024-04-01'],
    // daylight-saving changes in Europe and America
    ['2024-03-31', -1, '2024-03-30'],
    ['2024-11-03', 1, '2024-11-04'],
  ])('%s %+d -> %s', (date, days, expected) => {
    expect(shiftDate(date, days)).toBe(expected);
  });
});

describe('date bar labels', () => {
  it.each([
    ['2024-03-01', '01-Mar', '01-Mar-24'],
    ['2024-12-31', '31-Dec', '31-Dec-24'],
    ['2009-09-09', '09-Sep', '09-Sep-09'],
  ])('%s', (date, short, long) => {
    expect(dayMonth(date)).toBe(short);
    expect(dayMonthYear(date)).toBe(long);
  });

  it.each([
    ['2025-06-01', '2025-06-01', 'Today'],
    ['2025-05-31', '2025-06-01', 'Yesterday'],
    ['2025-05-30', '2025-06-01', '30-May-25'],
    ['2025-06-02', '2025-06-01', '02-Jun-25'],
    ['2024-12-31', '2025-01-01', 'Yesterday'],
    ['2024-02-29', '2024-03-01', 'Yesterday'],
  ])('labels %s as seen on %s: %s', (date, today, label) => {
    expect(dayLabel(date, today)).toBe(label);
  });

  it.each([
    [new Date(2025, 5, 1, 23, 59, 30), 30_000],
    [new Date(2025, 5, 1, 0, 0, 0), 86_400_000],
    [new Date(2025, 11, 31, 12, 0, 0), 43_200_000],
  ])('the next local midnight after %s is %d ms away', (now, ms) => {
    expect(msUntilNextLocalMidnight(now)).toBe(ms);
  });
});

describe('utcDateString', () => {
  it('takes the UTC calendar date, not the local one', () => {
    expect(utcDateString(new Date('2025-01-01T23:30:00Z'))).toBe('2025-01-01');
    expect(utcDateString(new Date('2025-01-02T00:30:00+09:00'))).toBe('2025-01-01');
  });
});

describe('parseClipTime and formatCreationTime', () => {
  it.each([
    ['2025-03-07T14:05:09.1234567Z', Date.UTC(2025, 2, 7, 14, 5, 9, 123)],
    ['2025-03-07T14:05:09Z', Date.UTC(2025, 2, 7, 14, 5, 9)],
    ['2025-03-07T14:05:09.5+02:00', Date.UTC(2025, 2, 7, 12, 5, 9, 500)],
    ['', null],
    ['garbage', null],
  ])('%s', (text, ms) => {
    expect(parseClipTime(text)).toBe(ms);
  });

  it('shows a parsed time in the local zone', () => {
    const at = new Date(2025, 2, 7, 4, 5, 9);
    expect(formatCreationTime(at.toISOString())).toBe('07-03-2025 04:05:09');
  });

  it.each([
    ['', ''],
    ['not a date at all, really', 'not a date at al'],
  ])('text %o shows %o', (text, shown) => {
    expect(formatCreationTime(text)).toBe(shown);
  });
});

describe('otpSecondsLeft', () => {
  const created = '2025-03-07T14:00:00Z';
  const at = (ms: number): number => Date.UTC(2025, 2, 7, 14, 0, 0) + ms;
  it.each([
    [0, 60],
    [1, 60],
    [999, 60],
    [1000, 59],
    [50_001, 10],
    [59_999, 1],
    [60_000, 0],
    [70_000, 0],
    [-5_000, 65],
  ])('%d ms after capture: %d s', (elapsed, seconds) => {
    expect(otpSecondsLeft(created, at(elapsed))).toBe(seconds);
  });

  it('counts a full minute without a creation time', () => {
    expect(otpSecondsLeft('', Date.now())).toBe(60);
  });
});

afterEach(() => vi.useRealTimers());
