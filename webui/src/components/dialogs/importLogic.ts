// Pure rules of the import dialog: the chosen file's name, the preview summary and the toast
// after an import.
import { counted } from '../../lib/clips';

export const SECRETS_FORMAT = 'brindlemoor-secrets';

export interface BundlePreview {
  format?: string;
  entry_count?: number;
  entries?: ReadonlyArray<{ type?: string }> | null;
}

export interface ImportResultLike {
  imported?: number;
  skipped?: number;
  failed?: number;
  errors?: string[] | null;
}

/** The part of a path after its last "\" or "/". */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export function entriesFound(count: number): string {
  return `${count} ${count === 1 ? 'entry' : 'entries'} found`;
}

/** "type: count" pairs in the order the types first occur. */
export function typeCounts(entries: BundlePreview['entries']): string {
  const counts = new Map<string, number>();
  for (const entry of entries ?? []) {
    const type = entry.type ?? '';
    counts.set(type, (counts.get(type) ?? 0) + 1);
  }
  return [...counts].map(([type, count]) => `${type}: ${count}`).join(', ');
}

export function importToast(result: ImportResultLike): string {
  let text = `Imported ${counted(result.imported ?? 0, 'clip')}`;
  if ((result.skipped ?? 0) > 0) text += `, ${result.skipped} already existed`;
  if ((result.failed ?? 0) > 0) text += `, ${result.failed} failed`;
  return text;
}
