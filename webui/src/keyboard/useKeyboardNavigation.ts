// The list's keys on the whole window: arrows move the selection, Enter pastes, Delete removes,
// F2 renames, Space ticks,
// Escape closes the open menu, popover or dialog, or else clears the check marks. Keys typed
// into a field belong to the field, Enter on a focused button or link activates it, and keys
// pressed while a dialog is open belong to the dialog, so Enter never pastes a clip behind them.
import { useEffect } from 'react';
import { revealClip } from '../components/list/revealClip';
import { appStore } from '../store';
import { isComposingKey } from '../lib/byteLimit';
import { deleteKeyName } from './bulk';
import { closeTopLayer } from './escapeLayers';
import { decideKeyAction, keyTargetOf, type KeyTarget } from './keyActions';
import { navigationOrder } from './navigation';

const REVEAL_DELAY_MS = 10;

function belongsToDialog(target: EventTarget | null): boolean {
  if (target instanceof Element && target.closest('[role="dialog"]')) return true;
  return document.querySelector('[aria-modal="true"]') !== null;
}

function onKeyDown(event: KeyboardEvent): void {
  // A key that ends an input-method composition (Enter picks the word, Escape drops it) does
  // nothing else.
  if (event.defaultPrevented || isComposingKey(event)) return;
  if (event.key === 'Escape' && closeTopLayer()) {
    event.preventDefault();
    return;
  }
  const state = appStore.getState();
  // The new-clip form replaces the list and handles its own keys.
  if (state.creatingNewClip || belongsToDialog(event.target)) return;
  // The key's target, not the focus now: a field that handled the key (Enter in a title
  // editor) may already have closed by the time the key reaches the window.
  const target = keyTargetOf(event.target instanceof Element ? event.target : null);
  // Down from the last loaded row goes on to the next row of the list, once it is loaded.
  if (event.key === 'ArrowDown' && target !== 'field' && onLastLoadedRow()) {
    event.preventDefault();
    void state.loadMoreClips(state.clips.length + 1).then(() => carryOut(event.key, target));
    return;
  }
  if (carryOut(event.key, target)) event.preventDefault();
}

function onLastLoadedRow(): boolean {
  const { clips, selectedId, listComplete } = appStore.getState();
  return !listComplete && selectedId !== null && navigationOrder(clips).at(-1)?.id === selectedId;
}

/** Does what the key does to the list now; returns whether the key's own handling is suppressed. */
function carryOut(key: string, target: KeyTarget): boolean {
  const state = appStore.getState();
  const decision = decideKeyAction({
    key,
    target,
    clips: state.clips,
    selectedId: state.selectedId,
    checkedCount: state.selectedIds.size,
  });
  const { action } = decision;
  switch (action.kind) {
    case 'clearChecks':
      state.clearSelection();
      state.showToast('Selection cleared');
      break;
    case 'select':
      state.setSelectedId(action.id);
      setTimeout(() => revealClip(action.id), REVEAL_DELAY_MS);
      break;
    case 'paste':
      void state.pasteClip(action.clip.id);
      break;
    case 'delete':
      void state.deleteClip(action.clip.id, deleteKeyName(action.clip));
      break;
    case 'rename':
      revealClip(action.clip.id);
      state.setRenamingId(action.clip.id);
      break;
    case 'toggleCheck':
      state.toggleSelectId(action.clip.id);
      break;
    case 'none':
      break;
  }
  return decision.preventDefault;
}

/** Installs the list's key handling for the life of the page; App calls it once. */
export function useKeyboardNavigation(): void {
  useEffect(() => {
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
