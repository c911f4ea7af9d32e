// Pure rules of the new-clip form and its line-numbered editor.
import { EDITOR_TYPES } from '../detail/detailLogic';

/** Types a clip can be created with by hand, in the order the drop-down offers them: the
 * editor's types and "secret". (Images come only from the clipboard.) */
export const NEW_CLIP_TYPES: ReadonlyArray<{ value: string; label: string }> = [...EDITOR_TYPES, { value: 'secret', label: 'Secret' }];

/** The error the form shows before calling anything, or null when the content may be saved. */
export function validateNewClip(content: string): string | null {
  return content.trim() === '' ? 'Content is required.' : null;
}

export function lineCount(text: string): number {
  return text.split('\n').length;
}

/** Gutter width in pixels: 9 px per digit of the last line number (two digits at least) plus 20. */
export function gutterWidth(lines: number): number {
  return Math.max(2, String(lines).length) * 9 + 20;
}

export interface TextEdit {
  value: string;
  caret: number;
}

function replaceSelection(value: string, start: number, end: number, inserted: string): TextEdit {
  return { value: value.slice(0, start) + inserted + value.slice(end), caret: start + inserted.length };
}

/** Tab puts two spaces in place of the selection. */
export function insertTab(value: string, start: number, end: number): TextEdit {
  return replaceSelection(value, start, end, '  ');
}

/** Enter starts the new line with the leading blanks of the line the caret stands on. */
export function insertNewline(value: string, start: number, end: number): TextEdit {
  const lineStart = value.lastIndexOf('\n', start - 1) + 1;
  const indent = /^[ \t]*/.exec(value.slice(lineStart))?.[0] ?? '';
  return replaceSelection(value, start, end, `\n${indent}`);
}
