// Pure rules of the detail panel: what its body shows, the highlighter language, the file name
// of an exported image and the content editor's save.
import { errorText } from '../../lib/errorText';

/** Kinds whose full text is highlighted in the panel, with the highlighter's language for each. */
export const LANGUAGE_BY_TYPE: Readonly<Record<string, string>> = {
  text: 'plaintext',
  url: 'http',
  cmd: 'bash',
  code: 'javascript',
  sql: 'sql',
  json: 'json',
};

export function isTextKind(type: string): boolean {
  return type in LANGUAGE_BY_TYPE;
}

/** Types whose full text is fetched when the clip is shown; one-time codes are never loaded. */
export function loadsText(type: string): boolean {
  return isTextKind(type) || type === 'secret';
}

export type BodyKind = 'editor' | 'secret' | 'mfa' | 'image' | 'text' | 'none';

/** The first of the body's rules that applies to the clip. */
export function bodyKind(type: string, editorOpen: boolean): BodyKind {
  if (editorOpen && type !== 'secret' && type !== 'image') return 'editor';
  if (type === 'secret' || type === 'mfa' || type === 'image') return type;
  return isTextKind(type) ? 'text' : 'none';
}

export function canEditContent(type: string, editorOpen: boolean, loadedText: string | null): boolean {
  return type !== 'secret' && type !== 'image' && !editorOpen && loadedText !== null;
}

export function defaultImageName(id: string): string {
  return `Image-${id.slice(0, 8)}`;
}

/** An image's download name: its own title, or the default name when it has none of its own. */
export function pngFileName(clip: { id: string; title: string }): string {
  const fallback = defaultImageName(clip.id);
  const base = clip.title && clip.title !== fallback ? clip.title : fallback;
  return `${base}.png`;
}

/** Types the content editor's drop-down offers, in order. */
export const EDITOR_TYPES: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'text', label: 'Text' },
  { value: 'code', label: 'Code' },
  { value: 'sql', label: 'SQL' },
  { value: 'json', label: 'JSON' },
  { value: 'url', label: 'URL' },
  { value: 'cmd', label: 'Command' },
  { value: 'mfa', label: 'MFA / OTP' },
];

/** The calls the content editor makes; the bridge's service provides them. */
export interface ContentSaver {
  UpdateEntryContent(id: string, content: string): Promise<void>;
  /** The editor offers no "secret", so the clip keeps its id (what this resolves to). */
  UpdateEntryType(id: string, type: string): Promise<unknown>;
}

export type ContentSaveOutcome = { saved: true; text: string } | { saved: false; error: string };

/**
 * Saves an edited text, and the type when it was changed: nothing is called for a blank text, and
 * the first failing call ends the save with its message.
 */
export async function saveContent(
  saver: ContentSaver,
  clip: { id: string; type: string },
  text: string,
  chosenType: string,
): Promise<ContentSaveOutcome> {
  const trimmed = text.trim();
  if (trimmed === '') return { saved: false, error: 'Content cannot be empty.' };
  try {
    await saver.UpdateEntryContent(clip.id, trimmed);
    if (chosenType !== clip.type) await saver.UpdateEntryType(clip.id, chosenType);
  } catch (error) {
    return { saved: false, error: errorText(error) };
  }
  return { saved: true, text: trimmed };
}
