// Shown above the list while any clip is ticked: the count (which also ticks every unpinned clip
// or clears the ticks), bulk delete and cancel.
import { CheckSquare, Trash2, X } from 'lucide-react';
import { appStore, useStore } from '../store';
import { bulkToggle } from './bulk';
import './bulk.css';

export function BulkBar() {
  const clips = useStore((s) => s.clips);
  const checked = useStore((s) => s.selectedIds);
  if (checked.size === 0) return null;
  const actions = appStore.getState();
  const { allUnpinnedChecked, unpinnedIds } = bulkToggle(clips, checked);
  return (
    <div className="bulk-bar" role="toolbar" aria-label="Bulk actions">
      <button
        type="button"
        className="bulk-count"
        title={allUnpinnedChecked ? 'Deselect all' : 'Select all on page'}
        onClick={() => (allUnpinnedChecked ? actions.clearSelection() : actions.selectAll(unpinnedIds))}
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
