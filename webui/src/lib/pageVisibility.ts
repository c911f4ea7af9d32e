// Whether the page is on screen. A hidden window shows nothing, so whatever only changes what is
// shown (a countdown, a fading dot) stops while the page is hidden and catches up from the clock
// when it is shown again: the program runs for days with its window hidden, and every timer that
// keeps firing then costs wake-ups for nothing.

export function pageHidden(): boolean {
  return typeof document !== 'undefined' && document.hidden;
}

/** Calls `listener` after each change of visibility; the returned function stops it. */
export function onVisibilityChange(listener: () => void): () => void {
  if (typeof document === 'undefined') return () => undefined;
  document.addEventListener('visibilitychange', listener);
  return () => document.removeEventListener('visibilitychange', listener);
}
