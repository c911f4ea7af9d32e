// Shown above the list while any clip is ticked: the count (which also ticks every unpinned clip
// or clears the ticks), bulk delete and cancel.
import { CheckSquare, Trash2, X } from 'lucide-react';
import { useEffect } from 'react';
import { appStore, useStore } from '../store';
import { bulkToggle, everyUnpinnedChecked } from './bulk';
import './bulk.css';

/** Ticks every unpinned clip of the whole list, or clears the ticks when they are all ticked. */
async function toggleAll(): Promise<void> {
  await appStore.getState().loadAllClips();
  const { clips, selectedIds, clearSelection, selectAll } = appStore.getState();
  const { allUnpinnedChecked, unpinnedIds } = bulkToggle(clips, selectedIds);
  if (allUnpinnedChecked) clearSelection();
  else selectAll(unpinnedIds);
}

export function BulkBar() {
  const clips = useStore((s) => s.clips);
  const checked = useStore((s) => s.selectedIds);
  const listComplete = useStore((s) => s.listComplete);
  const listTotal = useStore((s) => s.listTotal);
  // The title speaks of the whole list; when the loaded rows cannot tell, the rest is loaded.
  const allChecked = everyUnpinnedChecked(clips, checked, listComplete, listTotal);
  useEffect(() => {
    if (checked.size > 0 && allChecked === null) void appStore.getState().loadAllClips();
  }, [checked.size, allChecked]);
  if (checked.size === 0) return null;
  const actions = appStore.getState();
  return (
    <div className="bulk-bar" role="toolbar" aria-label="Bulk actions">
      <button
        type="button"
        className="bulk-count"
        title={allChecked ? 'Deselect all' : 'Select all on page'}
        onClick={() => void toggleAll()}
      >
        <CheckSquare size={13} /> {checked.size} selected
      </button>
      <span className="bulk-space" />
      <button type="button" className="bulk-delete" title="Delete selected" onClick={() => void actions.bulkDelete()}>
        <Trash2 size={12} /> Delete {checked.size}
      </button>
      <button type="button" className="bulk-cancel" title="Clear selection (Esc)" onClick={actions.clearSelection}>
        <X size={12} /> Cancel
      </button>
    </div>
  );
}
