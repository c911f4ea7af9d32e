// Where a clip sits in the list's order, as far as the page can tell from its record: pinned
// clips first, then by the sort order's key (uses, or nothing for "newest"), then newest first.
// The list is loaded a page at a time; when the page looks for a clip in it (the selected one,
// after a reload), a loaded row that certainly comes after the clip means the clip is not in the
// list, so no more pages are needed to know.
import { parseClipTime } from './dates';
import type { ClipRecord, SortOrder } from './records';

type Keys = Pick<ClipRecord, 'pinned' | 'uses' | 'time'>;

/**
 * Whether `row` comes after `clip` in the list's order for certain. Times equal to the
 * millisecond, or that do not parse, are not certain: the back end orders such rows by more than
 * the page can see, so the answer is then "not known to be after".
 */
export function comesAfter(row: Keys, clip: Keys, sortOrder: SortOrder | string): boolean {
  if (row.pinned !== clip.pinned) return clip.pinned;
  if (sortOrder === 'mostUsed' && row.uses !== clip.uses) return row.uses < clip.uses;
  if (sortOrder === 'leastUsed' && row.uses !== clip.uses) return row.uses > clip.uses;
  const rowTime = parseClipTime(row.time);
  const clipTime = parseClipTime(clip.time);
  return rowTime !== null && clipTime !== null && rowTime < clipTime;
}
