// Pure rules about clip records: mapping from the service's entries, display names, the page's
// own filtering and the list order.
import type { ClipRecord, Entry, Filter } from './records';
import { parseClipTime } from './dates';

export function toClipRecord(entry: Entry): ClipRecord {
  return {
    id: entry.id,
    type: entry.type,
    originalType: entry.type === 'secret' ? 'text' : entry.type,
    title: entry.title,
    prev: entry.content_preview,
    time: entry.created_at,
    pinned: entry.is_pinned,
    uses: entry.usage_count ?? 0,
  };
}

/** The name shown for a clip: its title, or a name made from its id when it has none. */
export function displayTitle(clip: Pick<ClipRecord, 'id' | 'title' | 'type'>): string {
  if (clip.title) return clip.title;
  return (clip.type === 'image' ? 'Image-' : 'Clip-') + clip.id.slice(0, 8);
}

/** The type passed to the service: the day views and "pinned" ask for every type. */
export function typeFilterFor(filter: string): string {
  return filter === 'all' || filter === 'pinned' ? '' : filter;
}

export function isDayView(filter: string): boolean {
  return filter === 'all' || filter === 'pinned';
}

/** A search runs only when the query holds something besides white space. */
export function isSearching(query: string): boolean {
  return query.trim() !== '';
}

/** The page's own filtering of what the service returned. */
export function keepForFilter(clips: ClipRecord[], filter: Filter | string): ClipRecord[] {
  if (filter === 'all') return clips;
  if (filter === 'pinned') return clips.filter((c) => c.pinned);
  if (filter === 'text') return clips.filter((c) => c.type === 'text');
  return clips.filter((c) => c.type === filter || c.originalType === filter);
}

/** Stable list order: pinned first, then by the sort order (newest first by default). */
export function sortClips(clips: ClipRecord[], sortOrder: string): ClipRecord[] {
  // Times are parsed once per record, not once per comparison: a day can hold thousands.
  const times = new Map(clips.map((c) => [c, parseClipTime(c.time)]));
  const byOrder = (a: ClipRecord, b: ClipRecord): number => {
    if (sortOrder === 'mostUsed') return b.uses - a.uses;
    if (sortOrder === 'leastUsed') return a.uses - b.uses;
    const ta = times.get(a) ?? null;
    const tb = times.get(b) ?? null;
    if (ta === null || tb === null) return 0;
    return tb - ta;
  };
  return [...clips].sort((a, b) => {
    if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
    return byOrder(a, b);
  });
}

/** "Convert to Code" style names of a type: first letter in capitals, "Text" when empty. */
export function capitalisedType(type: string): string {
  if (!type) return 'Text';
  return type.charAt(0).toUpperCase() + type.slice(1);
}

/** "1 item", "3 items": the plural used by the page's counted toasts. */
export function counted(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? '' : 's'}`;
}
