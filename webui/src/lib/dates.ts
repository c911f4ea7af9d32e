// Dates of the page: the day views step through UTC calendar dates (YYYY-MM-DD), while labels
// and creation times are shown in the page's local zone.

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const RFC3339 = /^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})$/;

const pad2 = (n: number): string => String(n).padStart(2, '0');

/**
 * Milliseconds since the epoch of a creation time, or null when it does not parse. The back end
 * sends up to nine fraction digits; they are cut to milliseconds so that every engine reads them.
 */
export function parseClipTime(text: string): number | null {
  if (!text) return null;
  const m = RFC3339.exec(text);
  const normalised = m ? `${m[1]}${m[2] ? '.' + m[2].slice(0, 3).padEnd(3, '0') : ''}${m[3]}` : text;
  const ms = Date.parse(normalised);
  return Number.isNaN(ms) ? null : ms;
}

export function utcDateString(at: Date): string {
  return `${at.getUTCFullYear()}-${pad2(at.getUTCMonth() + 1)}-${pad2(at.getUTCDate())}`;
}

export function localDateString(at: Date): string {
  return `${at.getFullYear()}-${pad2(at.getMonth() + 1)}-${pad2(at.getDate())}`;
}

/** A YYYY-MM-DD text at noon UTC, so that one step is one calendar day whatever the month. */
function noonUtc(date: string): Date {
  return new Date(`${date}T12:00:00Z`);
}

/** The UTC calendar date `days` days after `date` (YYYY-MM-DD). */
export function shiftDate(date: string, days: number): string {
  const at = noonUtc(date);
  at.setUTCDate(at.getUTCDate() + days);
  return utcDateString(at);
}

/** "05-Mar" of a YYYY-MM-DD date. */
export function dayMonth(date: string): string {
  const at = noonUtc(date);
  return `${pad2(at.getUTCDate())}-${MONTHS[at.getUTCMonth()]}`;
}

/** "05-Mar-24" of a YYYY-MM-DD date. */
export function dayMonthYear(date: string): string {
  const at = noonUtc(date);
  return `${dayMonth(date)}-${String(at.getUTCFullYear()).slice(-2)}`;
}

/** The date bar's label; `today` is the local calendar date, which names "Today" and "Yesterday". */
export function dayLabel(currentDate: string, today: string): string {
  if (currentDate === today) return 'Today';
  if (currentDate === shiftDate(today, -1)) return 'Yesterday';
  return dayMonthYear(currentDate);
}

/** Milliseconds from `now` to the next local midnight (23 or 25 hours away on a clock change). */
export function msUntilNextLocalMidnight(now: Date): number {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 0, 0);
  return midnight.getTime() - now.getTime();
}

/** A row's creation time: local DD-MM-YYYY HH:MM:SS; unparsable text shows its first 16 characters. */
export function formatCreationTime(text: string): string {
  if (!text) return '';
  const ms = parseClipTime(text);
  if (ms === null) return text.slice(0, 16);
  const at = new Date(ms);
  return (
    `${pad2(at.getDate())}-${pad2(at.getMonth() + 1)}-${at.getFullYear()} ` +
    `${pad2(at.getHours())}:${pad2(at.getMinutes())}:${pad2(at.getSeconds())}`
  );
}

/** A one-time code lives this long after its capture. */
export const OTP_LIFETIME_MS = 60_000;

/** Milliseconds a one-time code has left (negative once expired); the full minute without a time. */
export function otpRemainingMs(time: string, nowMs: number): number {
  const created = parseClipTime(time);
  if (created === null) return OTP_LIFETIME_MS;
  return created + OTP_LIFETIME_MS - nowMs;
}

/** Whole seconds a one-time code has left, rounded up, never below 0. */
export function otpSecondsLeft(time: string, nowMs: number): number {
  return Math.max(0, Math.ceil(otpRemainingMs(time, nowMs) / 1000));
}
