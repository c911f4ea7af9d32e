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

/** The name the Delete key's toast uses: the title, or "Clip-" and the id's start for any type. */
export function deleteKeyName(clip: { id: string; title: string }): string {
  return clip.title || `Clip-${clip.id.slice(0, 8)}`;
}
