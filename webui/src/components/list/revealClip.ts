// The list renders only the rows in view, so a row that is not on screen has no element to
// scroll to. Whoever moves the selection (the keyboard) asks the list to bring a clip's row into
// view with this event; the list scrolls as little as needed.
export const REVEAL_CLIP_EVENT = 'brindlemoor:reveal-clip';

export function revealClip(id: string): void {
  window.dispatchEvent(new CustomEvent<string>(REVEAL_CLIP_EVENT, { detail: id }));
}
