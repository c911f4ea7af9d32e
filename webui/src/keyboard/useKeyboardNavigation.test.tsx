// The key handler wired to the real page store (the page has no bridge here, so pasting only
// toasts and deleting fails quietly on the back end side): the glue between keys, fields,
// dialogs and the store's actions.
import { fireEvent, render } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { ClipRecord } from '../lib/records';
import { appStore } from '../store';
import { useKeyboardNavigation } from './useKeyboardNavigation';

const clip = (id: string, pinned = false, title = ''): ClipRecord => ({
  id,
  type: 'text',
  originalType: 'text',
  title,
  prev: id,
  time: '2025-03-07T10:00:00Z',
  pinned,
  uses: 0,
});

/** A field that closes itself on Enter, as the title editors do. */
function ClosingField() {
  const [open, setOpen] = useState(true);
  return open ? <input aria-label="title" onKeyDown={(e) => e.key === 'Enter' && setOpen(false)} /> : null;
}

function Page(props: { dialog?: boolean }) {
  useKeyboardNavigation();
  return (
    <div>
      <input aria-label="search" />
      <ClosingField />
      {props.dialog && (
        <div role="dialog" aria-modal="true">
          <button type="button">Export</button>
        </div>
      )}
    </div>
  );
}

const press = (key: string, target: Element | Window = window) => fireEvent.keyDown(target, { key });
const state = () => appStore.getState();

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  appStore.setState({
    clips: [clip('a0000000aa', false, 'Alpha'), clip('p0000000pp', true), clip('b0000000bb')],
    selectedId: null,
    selectedIds: new Set(),
    toastMessage: '',
    creatingNewClip: false,
  });
});
afterEach(() => vi.restoreAllMocks());

it('walks the rows pinned first and acts on the selected one', async () => {
  render(<Page />);
  press('ArrowDown');
  expect(state().selectedId).toBe('p0000000pp');
  press('ArrowDown');
  expect(state().selectedId).toBe('a0000000aa');
  press('Enter');
  expect(state().toastMessage).toBe('Ready to Paste: Alpha');
  press('ArrowDown');
  press('Delete');
  // Without a bridge the delete fails: the clip stays selected and the failure is shown.
  await vi.waitFor(() => expect(state().toastMessage).toBe('Error: the service bridge is not available'));
  expect(state().selectedId).toBe('b0000000bb');
  expect(state().clips).toHaveLength(3);
});

it('goes down from the last loaded row to the next row of the list once it is loaded', async () => {
  const more = clip('c0000000cc');
  const loadMoreClips = vi.fn(async (rows: number) => {
    expect(rows).toBe(4);
    appStore.setState({ clips: [...state().clips, more], listComplete: true });
  });
  const { loadMoreClips: real } = state();
  appStore.setState({ selectedId: 'b0000000bb', listComplete: false, loadMoreClips });
  try {
    render(<Page />);
    press('ArrowDown');
    await vi.waitFor(() => expect(state().selectedId).toBe('c0000000cc'));
    expect(loadMoreClips).toHaveBeenCalledTimes(1);
  } finally {
    appStore.setState({ listComplete: true, loadMoreClips: real });
  }
});

it('Escape clears the check marks with a toast, and only when some are set', () => {
  render(<Page />);
  press('Escape');
  expect(state().toastMessage).toBe('');
  appStore.setState({ selectedIds: new Set(['a0000000aa']) });
  press('Escape');
  expect(state().selectedIds.size).toBe(0);
  expect(state().toastMessage).toBe('Selection cleared');
});

it('leaves keys alone in a field, inside a dialog and under the new-clip form', () => {
  const { getByLabelText, getByText, rerender } = render(<Page />);
  appStore.setState({ selectedId: 'a0000000aa' });
  const search = getByLabelText('search');
  search.focus();
  press('ArrowDown', search);
  press('Delete', search);
  expect(state().selectedId).toBe('a0000000aa');
  search.blur();

  // Enter that closes a title editor saves the title; it must not also paste the clip.
  press('Enter', getByLabelText('title'));
  expect(state().toastMessage).toBe('');

  rerender(<Page dialog />);
  press('Enter', getByText('Export'));
  press('ArrowDown');
  expect(state().selectedId).toBe('a0000000aa');
  expect(state().toastMessage).toBe('');

  rerender(<Page />);
  appStore.setState({ creatingNewClip: true });
  press('ArrowDown');
  expect(state().selectedId).toBe('a0000000aa');
});

it('a key that ends an input-method composition does nothing else', () => {
  render(<Page />);
  appStore.setState({ selectedId: 'a0000000aa', selectedIds: new Set(['a0000000aa']) });
  fireEvent.keyDown(window, { key: 'Enter', keyCode: 229 });
  fireEvent.keyDown(window, { key: 'Escape', isComposing: true });
  expect(state().toastMessage).toBe('');
  expect(state().selectedIds.size).toBe(1);
});
