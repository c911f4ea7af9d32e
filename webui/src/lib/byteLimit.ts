// The back end limits titles to 80 bytes of UTF-8, not 80 characters: 27 Japanese characters
// already take 81. The title fields limit and count in the same unit, and cut only between
// characters as the user sees them (a flag or an accented letter made of several code points
// stays whole).

export const TITLE_MAX_BYTES = 80;

/** Bytes of the UTF-8 form of a text. */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (const char of text) {
    const code = char.codePointAt(0) ?? 0;
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  }
  return bytes;
}

const segmenter = typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

function characters(text: string): string[] {
  return segmenter ? Array.from(segmenter.segment(text), (s) => s.segment) : Array.from(text);
}

/** The longest start of a text that fits in `maxBytes`, never ending inside a character. */
export function cutToBytes(text: string, maxBytes: number): string {
  if (utf8Length(text) <= maxBytes) return text;
  let kept = '';
  let bytes = 0;
  for (const char of characters(text)) {
    const size = utf8Length(char);
    if (bytes + size > maxBytes) break;
    kept += char;
    bytes += size;
  }
  return kept;
}

export interface FittedText {
  value: string;
  /** Where the caret goes: after what was kept of the insertion. */
  caret: number;
}

/**
 * A field's new value cut to `maxBytes`: of what the edit inserted, only as much as fits is kept,
 * so typing or pasting into the middle of a full title never cuts its end. `before` is the value
 * before the edit, which is taken to fit already (a longer one is cut from its end).
 */
export function fitEdit(before: string, after: string, maxBytes: number): FittedText {
  if (utf8Length(after) <= maxBytes) return { value: after, caret: -1 };
  let prefix = 0;
  while (prefix < before.length && prefix < after.length && before[prefix] === after[prefix]) prefix++;
  let suffix = 0;
  while (
    suffix < before.length - prefix &&
    suffix < after.length - prefix &&
    before[before.length - 1 - suffix] === after[after.length - 1 - suffix]
  ) {
    suffix++;
  }
  // Never split a surrogate pair at either edge of the inserted part.
  if (prefix > 0 && /[\uD800-\uDBFF]/.test(after[prefix - 1])) prefix--;
  if (suffix > 0 && /[\uDC00-\uDFFF]/.test(after[after.length - suffix])) suffix--;
  const head = after.slice(0, prefix);
  const tail = after.slice(after.length - suffix);
  const room = maxBytes - utf8Length(head) - utf8Length(tail);
  if (room < 0) {
    const value = cutToBytes(head + tail, maxBytes);
    return { value, caret: value.length };
  }
  const inserted = cutToBytes(after.slice(prefix, after.length - suffix), room);
  return { value: head + inserted + tail, caret: head.length + inserted.length };
}

/** Whether a key press only ends or steers an input-method composition (Enter picks a candidate). */
export function isComposingKey(event: { isComposing?: boolean; keyCode?: number }): boolean {
  return event.isComposing === true || event.keyCode === 229;
}
