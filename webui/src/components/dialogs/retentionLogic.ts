// Pure rules of the auto-clean popover's steppers.

export const MAX_DAYS = 365;
export const MAX_USAGE = 1000;

/** Typed text as an integer: a non-number counts as 0 and a negative value becomes 0. Values
 * above the stepper's bound are kept; only the plus button stops at the bound. */
export function parseStepperInput(text: string): number {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) || value < 0 ? 0 : value;
}

export function stepDown(value: number): number {
  return Math.max(0, value - 1);
}

export function stepUp(value: number, max: number): number {
  return Math.min(max, value + 1);
}
