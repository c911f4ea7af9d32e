// A clip can hold megabytes of text. The highlighter costs about a frame (16 ms) per 1.5 KB in
// the window's engine and grows faster than the text (3 KB already blocks for ~120 ms), so only
// the start of a long text is highlighted; the rest is shown as plain text in pieces that the
// panel renders only while they are in view.

/** Characters highlighted at most: about one frame of the highlighter's work. */
export const HIGHLIGHT_BUDGET_CHARS = 1500;
/** Characters of one plain piece: a few screens of a narrow panel, cheap to lay out. */
export const PLAIN_PIECE_CHARS = 4000;

export interface CodeParts {
  /** The highlighted start: the whole text when it is short. */
  head: string;
  /** The rest, in order, as plain pieces; each piece begins on a new line. */
  pieces: string[];
}

/**
 * Where a part that starts at `from` ends: at the last line break within `max` characters (the
 * break itself belongs to neither part), or after `max` characters when no line break is there,
 * never between the two halves of a surrogate pair. Returns the end and where the next part starts.
 * A part never ends on a line break: a block does not show a trailing one, and a blank line would
 * vanish; the blank lines of a run go to the start of the next part, which shows them.
 */
function partEnd(text: string, from: number, max: number): { end: number; next: number } {
  if (text.length - from <= max) return { end: text.length, next: text.length };
  const limit = from + max;
  let lineBreak = text.lastIndexOf('\n', limit);
  while (lineBreak > from && text[lineBreak - 1] === '\n') lineBreak--;
  if (lineBreak > from) return { end: lineBreak, next: lineBreak + 1 };
  const end = /[\uD800-\uDBFF]/.test(text[limit - 1]) ? limit - 1 : limit;
  return { end, next: end };
}

export function splitCode(text: string, budget = HIGHLIGHT_BUDGET_CHARS, pieceSize = PLAIN_PIECE_CHARS): CodeParts {
  const first = partEnd(text, 0, budget);
  const pieces: string[] = [];
  for (let from = first.next; from < text.length; ) {
    const { end, next } = partEnd(text, from, pieceSize);
    pieces.push(text.slice(from, end));
    from = next;
  }
  return { head: text.slice(0, first.end), pieces };
}
