import { describe, expect, it } from 'vitest';
import { decideKeyAction, keyTargetOf, type KeyContext } from './keyActions';
import { navigationOrder } from './navigation';
import { bulkToggle, deleteKeyName, everyUnpinnedChecked } from './bulk';

interface TestClip {
  id: string;
  pinned: boolean;
  title: string;
}

const clip = (id: string, pinned = false, title = ''): TestClip => ({ id, pinned, title });
// List order as the store keeps it; the pinned clip p1 sits between unpinned ones on purpose.
const clips = [clip('a'), clip('p1', true), clip('b'), clip('p2', true), clip('c')];

function decide(partial: Partial<KeyContext<TestClip>>) {
  return decideKeyAction<TestClip>({ key: 'ArrowDown', target: 'list', clips, selectedId: null, checkedCount: 0, ...partial });
}

describe('navigation order', () => {
  it('puts pinned clips first, each group in list order', () => {
    expect(navigationOrder(clips).map((c) => c.id)).toEqual(['p1', 'p2', 'a', 'b', 'c']);
  });
});

describe('arrow keys', () => {
  it.each([
    ['ArrowDown', null, 'p1'],
    ['ArrowUp', null, 'p1'],
    ['ArrowDown', 'p2', 'a'], // from the last pinned clip to the first unpinned one
    ['ArrowUp', 'a', 'p2'],
    ['ArrowDown', 'c', 'c'], // stays on the last clip
    ['ArrowUp', 'p1', 'p1'],
    ['ArrowDown', 'gone', 'p1'], // a selection no longer in the list counts as none
  ])('%s from %s selects %s', (key, selectedId, expected) => {
    expect(decide({ key, selectedId })).toEqual({ action: { kind: 'select', id: expected }, preventDefault: true });
  });

  it('does nothing on an empty list but still keeps the page from scrolling', () => {
    expect(decide({ key: 'ArrowDown', clips: [] })).toEqual({ action: { kind: 'none' }, preventDefault: true });
  });
});

describe('Enter, Delete and Escape', () => {
  it.each([
    ['Enter', 'b', { kind: 'paste', clip: clips[2] }, true],
    ['Enter', 'p1', { kind: 'paste', clip: clips[1] }, true],
    ['Enter', 'gone', { kind: 'none' }, true],
    ['Enter', null, { kind: 'none' }, false],
    ['Delete', 'b', { kind: 'delete', clip: clips[2] }, true],
    ['Delete', 'p1', { kind: 'none' }, true], // pinned clips are not deleted by the key
    ['Delete', 'gone', { kind: 'none' }, true],
    ['Delete', null, { kind: 'none' }, false],
  ])('%s with %s selected', (key, selectedId, action, preventDefault) => {
    expect(decide({ key, selectedId })).toEqual({ action, preventDefault });
  });

  it('Escape clears the check marks only when some are set', () => {
    expect(decide({ key: 'Escape', checkedCount: 2 }).action).toEqual({ kind: 'clearChecks' });
    expect(decide({ key: 'Escape', checkedCount: 0 }).action).toEqual({ kind: 'none' });
  });

  it.each(['Enter', 'Delete', 'ArrowDown', 'Escape'])('%s typed into a field is left to the field', (key) => {
    expect(decide({ key, target: 'field', selectedId: 'b', checkedCount: 1 })).toEqual({ action: { kind: 'none' }, preventDefault: false });
  });

  it.each([
    ['F2', 'list', { kind: 'rename', clip: clips[2] }, true],
    [' ', 'list', { kind: 'toggleCheck', clip: clips[2] }, true],
    [' ', 'control', { kind: 'none' }, false], // Space presses the focused button
    ['F2', 'elsewhere', { kind: 'none' }, false],
  ] as const)('%o aimed at %s with a clip selected', (key, target, action, preventDefault) => {
    expect(decide({ key, target, selectedId: 'b' })).toEqual({ action, preventDefault });
  });

  it.each(['control', 'elsewhere'] as const)('Enter aimed at %s is left to the browser and never pastes', (target) => {
    expect(decide({ key: 'Enter', target, selectedId: 'b' })).toEqual({ action: { kind: 'none' }, preventDefault: false });
  });

  it('names a clip without a title by its id for the Delete toast, images included', () => {
    expect(deleteKeyName({ id: 'a1b2c3d4e5', title: '' })).toBe('Clip-a1b2c3d4');
    expect(deleteKeyName({ id: 'a1b2c3d4e5', title: 'Screenshot' })).toBe('Screenshot');
  });
});

describe('bulk bar toggle', () => {
  it.each([
    [['a', 'b', 'c'], true],
    [['a', 'b', 'c', 'p1'], true],
    [['a', 'b'], false],
    [['p1', 'p2'], false],
  ])('with %j checked, all unpinned checked is %s', (checked, expected) => {
    const toggle = bulkToggle(clips, new Set(checked));
    expect(toggle.allUnpinnedChecked).toBe(expected);
    expect(toggle.unpinnedIds).toEqual(['a', 'b', 'c']);
  });
});

describe('every unpinned clip ticked, from the loaded rows of a list loaded page by page', () => {
  const loaded = [
    { id: 'p1', pinned: true },
    { id: 'a', pinned: false },
    { id: 'b', pinned: false },
  ];
  it.each([
    // ticked, whole list loaded, rows of the whole list, answer
    [['a', 'b'], true, 3, true],
    [['a'], true, 3, false],
    [['a'], false, 10, false], // a loaded unpinned row is not ticked
    [['a', 'b'], false, 10, false], // seven rows follow, none of them ticked
    [['a', 'b', 'x'], false, 4, null], // the one row that follows may be the ticked x
    [['a', 'b'], false, null, null], // how many follow is not known yet
  ])('%j ticked, whole %s, %o rows: %o', (ticked, complete, total, answer) => {
    expect(everyUnpinnedChecked(loaded, new Set(ticked), complete, total)).toBe(answer);
  });

  it('cannot tell while every loaded row is pinned and more follow', () => {
    expect(everyUnpinnedChecked([{ id: 'p1', pinned: true }], new Set(), false, 10)).toBeNull();
  });
});

describe('what a key is aimed at', () => {
  document.body.innerHTML = `
    <div role="menubar"><button id="menu-title" role="menuitem">File</button>
      <div role="menu"><button id="menu-item" role="menuitem">Import</button></div></div>
    <nav><button id="filter">Code</button><a id="link" href="#x">guide</a></nav>
    <input id="check" type="checkbox" /><select id="choice"></select><textarea id="area"></textarea>
    <span id="switch" role="switch" tabindex="0"><i id="knob"></i></span>
    <section class="clip-list"><div role="listbox" tabindex="0"><div role="option" id="row">
      <button id="pin">Pin</button><span id="row-text">Alpha</span></div></div></section>
    <aside id="panel"><p id="note">text</p></aside>`;
  it.each([
    ['body', 'list'],
    ['row', 'list'],
    ['row-text', 'list'],
    ['pin', 'control'], // a button inside a row is still a button
    ['filter', 'control'],
    ['link', 'control'],
    ['knob', 'control'],
    ['check', 'field'],
    ['choice', 'field'],
    ['area', 'field'],
    ['menu-title', 'control'],
    ['menu-item', 'field'], // an open menu owns its keys
    ['note', 'elsewhere'],
  ])('#%s is %s', (id, kind) => {
    const element = id === 'body' ? document.body : document.getElementById(id);
    expect(keyTargetOf(element)).toBe(kind);
  });
});
