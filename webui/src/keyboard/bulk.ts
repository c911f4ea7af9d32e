// What the bulk bar's left button does: with every unpinned clip ticked it clears the ticks,
// otherwise it ticks exactly the unpinned clips. Pinned clips are ticked only by hand.
import type { NavigableClip } from './navigation';

export interface BulkToggle {
  allUnpinnedChecked: boolean;
  unpinnedIds: string[];
}

export function bulkToggle(clips: readonly NavigableClip[], checked: ReadonlySet<string>): BulkToggle {
  const unpinnedIds = clips.filter((c) => !c.pinned).map((c) => c.id);
  return { allUnpinnedChecked: unpinnedIds.every((id) => checked.has(id)), unpinnedIds };
}

/**
 * Whether every unpinned clip of the whole list is ticked, from its loaded rows: null when they
 * cannot tell. Unloaded rows follow the loaded ones; ticks are only ever set on loaded rows, so
 * when more rows are unloaded than ticked ids are missing from the loaded ones, some unloaded
 * (and so unpinned) row is not ticked.
 */
export function everyUnpinnedChecked(
  loaded: readonly NavigableClip[],
  checked: ReadonlySet<string>,
  complete: boolean,
  total: number | null,
): boolean | null {
  const { allUnpinnedChecked } = bulkToggle(loaded, checked);
  if (complete) return allUnpinnedChecked;
  if (!allUnpinnedChecked) return false;
  // Rows that follow pinned ones may still be pinned.
  if (loaded.at(-1)?.pinned) return null;
  const loadedIds = new Set(loaded.map((c) => c.id));
  const tickedElsewhere = [...checked].filter((id) => !loadedIds.has(id)).length;
  return total !== null && total - loaded.length > tickedElsewhere ? false : null;
}

/** The name the Delete key's toast uses: the title, or "Clip-" and the id's start for any type. */
export function deleteKeyName(clip: { id: string; title: string }): string {
  return clip.title || `Clip-${clip.id.slice(0, 8)}`;
}
