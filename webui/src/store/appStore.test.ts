import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ClipsPage } from '../bridge';
import type { Entry } from '../lib/records';
import { bulkDeleteToast, bundleProgressOf, createAppStore, type AppStore } from './appStore';
import { entry, fakeRuntime, fakeService, paged } from './fakeBridge';

const NOW = new Date('2025-03-07T12:00:00Z');
const flush = () => vi.advanceTimersByTimeAsync(0);

let store: AppStore;
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('fetchClips', () => {
  it.each([
    ['all', '', ['', '2025-03-07', '', false]],
    ['pinned', '', ['', '2025-03-07', '', true]],
    ['all', 'foo', ['foo', '2025-03-07', '', false]],
    ['pinned', ' foo ', [' foo ', '2025-03-07', '', true]],
    ['all', '   ', ['   ', '2025-03-07', '', false]],
    ['code', '', ['', '', 'code', false]],
    ['secret', 'pw', ['pw', '', 'secret', false]],
    ['mfa', '\t', ['\t', '', 'mfa', false]],
  ])('filter %s with query %o asks for the first page of %j', async (filter, query, view) => {
    const fake = fakeService();
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    store.setState({ activeFilter: filter as never, searchQuery: query, sortOrder: 'mostUsed' });
    await store.getState().fetchClips();
    expect(fake.calls).toEqual([['GetClipsPage', [...view, 'mostUsed', '', 60]]]);
  });

  it("shows the rows in the back end's order, mapped to clip records and kept to the filter", async () => {
    const fake = fakeService({
      GetClipsPage: paged(() => [
        entry('pin', { created_at: '2025-03-01T08:00:00Z', is_pinned: true }),
        entry('new', { created_at: '2025-03-07T09:00:00Z', type: 'secret', usage_count: undefined }),
        entry('old', { created_at: '2025-03-07T08:00:00Z', usage_count: 3 }),
      ]),
    });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().fetchClips();
    expect(store.getState().clips.map((c) => [c.id, c.originalType, c.uses])).toEqual([['pin', 'text', 0], ['new', 'text', 0], ['old', 'text', 3]]);
    store.setState({ activeFilter: 'pinned' });
    await store.getState().fetchClips();
    expect(store.getState().clips.map((c) => c.id)).toEqual(['pin']);
  });

  it.each([
    ['keeps a selection that is still listed', 'b', ['a', 'b'], 'b'],
    ['selects the first when the selection is gone', 'gone', ['a', 'b'], 'a'],
    ['selects the first when nothing was selected', null, ['a', 'b'], 'a'],
    ['clears the selection on an empty list', 'a', [], null],
  ])('%s', async (_name, selected, ids, expected) => {
    const fake = fakeService({ GetClipsPage: paged(() => ids.map((id) => entry(id))) });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    store.setState({ selectedId: selected });
    await store.getState().fetchClips();
    expect(store.getState().selectedId).toBe(expected);
  });

  it('treats a missing result as an empty list and loads the counts 50 ms later', async () => {
    const fake = fakeService({ GetVaultStats: () => ({ total: 3 }) });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().fetchClips();
    expect(store.getState().clips).toEqual([]);
    await vi.advanceTimersByTimeAsync(49);
    expect(fake.named('GetVaultStats')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getState().vaultStats).toEqual({ total: 3 });
  });

  it('keeps the list and the selection when the load fails', async () => {
    let fail = false;
    const fake = fakeService({
      GetClipsPage: paged(() => {
        if (fail) throw new Error('database is locked');
        return [entry('a'), entry('b')];
      }),
    });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().fetchClips();
    store.getState().setSelectedId('b');
    fail = true;
    await store.getState().fetchClips();
    expect(store.getState().clips.map((c) => c.id)).toEqual(['a', 'b']);
    expect(store.getState().selectedId).toBe('b');
    expect(console.error).toHaveBeenCalled();
  });

  it('logs a failure when there is no bridge at all', async () => {
    store = createAppStore({ service: null, runtime: null, now: NOW });
    await store.getState().fetchClips();
    expect(store.getState().clips).toEqual([]);
    expect(console.error).toHaveBeenCalled();
  });
});

describe('reload rules', () => {
  const setup = () => {
    const fake = fakeService({ GetClipsPage: paged(() => [entry('a')]) });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    const loads = () => fake.named('GetClipsPage').length;
    return { fake, loads };
  };

  it('a filter change empties search and ticks and reloads 10 ms later', async () => {
    const { loads } = setup();
    store.setState({ searchQuery: 'x', selectedIds: new Set(['a']) });
    store.getState().setActiveFilter('code');
    expect(store.getState()).toMatchObject({ activeFilter: 'code', searchQuery: '' });
    expect(store.getState().selectedIds.size).toBe(0);
    await vi.advanceTimersByTimeAsync(9);
    expect(loads()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(loads()).toBe(1);
  });

  it.each([
    ['sort order', (s: AppStore) => s.getState().setSortOrder('mostUsed')],
    ['previous day', (s: AppStore) => s.getState().prevDate()],
    ['next day', (s: AppStore) => s.getState().nextDate()],
  ])('a change of %s reloads at once', async (_name, change) => {
    const { loads } = setup();
    change(store);
    await flush();
    expect(loads()).toBe(1);
  });

  it('a change of the search text reloads with the next frame, once for all changes made in it', async () => {
    const { fake, loads } = setup();
    for (const text of ['s', 'se', 'sel']) store.getState().setSearchQuery(text);
    expect(store.getState().searchQuery).toBe('sel');
    await vi.advanceTimersByTimeAsync(16);
    expect(loads()).toBe(1);
    expect(fake.named('GetClipsPage')[0][0]).toBe('sel');
  });

  it('day steps move one UTC calendar day and empty the ticks', async () => {
    setup();
    store.setState({ currentDate: '2024-03-01', selectedIds: new Set(['a']) });
    store.getState().prevDate();
    expect(store.getState().currentDate).toBe('2024-02-29');
    expect(store.getState().selectedIds.size).toBe(0);
    store.setState({ currentDate: '2024-12-31' });
    store.getState().nextDate();
    expect(store.getState().currentDate).toBe('2025-01-01');
  });

  it('starts on the local date of the page load, the day the back end windows around', () => {
    // 23:30 local on 7 March: in every zone the day shown is the 7th, whatever the UTC date.
    store = createAppStore({ service: null, runtime: null, now: new Date(2025, 2, 7, 23, 30) });
    expect(store.getState().currentDate).toBe('2025-03-07');
    store = createAppStore({ service: null, runtime: null, now: new Date(2025, 2, 7, 0, 30) });
    expect(store.getState().currentDate).toBe('2025-03-07');
  });
});

describe('updateClip', () => {
  const loaded = async (answers: Parameters<typeof fakeService>[0] = {}) => {
    const fake = fakeService({
      GetClipsPage: paged(() => [entry('a', { created_at: '2025-03-07T09:00:00Z' }), entry('b', { created_at: '2025-03-07T08:00:00Z' })]),
      ...answers,
    });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().fetchClips();
    await vi.advanceTimersByTimeAsync(100);
    fake.calls.length = 0;
    return fake;
  };

  it('a title change alone neither sorts nor reloads', async () => {
    const fake = await loaded();
    await store.getState().updateClip('b', { title: 'New' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.calls).toEqual([['UpdateEntryTitle', ['b', 'New']]]);
    expect(store.getState().clips[1].title).toBe('New');
  });

  it('pinning saves, sorts again and reloads the counts now and 200 ms later', async () => {
    const fake = await loaded();
    await store.getState().updateClip('b', { pinned: true });
    expect(store.getState().clips.map((c) => c.id)).toEqual(['b', 'a']);
    expect(fake.named('SetPinned')).toEqual([['b', true]]);
    expect(fake.named('GetVaultStats')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(fake.named('GetVaultStats')).toHaveLength(2);
    expect(fake.named('GetClipsPage')).toHaveLength(0);
  });

  it('a type change saves in order and reloads 150 ms later', async () => {
    const fake = await loaded();
    await store.getState().updateClip('a', { originalType: 'text', type: 'secret', title: 't', pinned: false });
    expect(fake.calls.slice(0, 3).map(([n]) => n)).toEqual(['SetPinned', 'UpdateEntryTitle', 'UpdateEntryType']);
    expect(store.getState().clips.find((c) => c.id === 'a')).toMatchObject({ type: 'secret', originalType: 'text' });
    await vi.advanceTimersByTimeAsync(149);
    expect(fake.named('GetClipsPage')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.named('GetClipsPage')).toHaveLength(1);
  });

  it('a clip that gets a new id when locked stays the open and ticked one', async () => {
    const fake = await loaded({ UpdateEntryType: () => 'a2' });
    store.setState({ selectedId: 'a', selectedIds: new Set(['a', 'b']) });
    await store.getState().updateClip('a', { originalType: 'text', type: 'secret' });
    expect(store.getState().clips.find((c) => c.id === 'a2')).toMatchObject({ type: 'secret' });
    expect(store.getState().clips.some((c) => c.id === 'a')).toBe(false);
    expect(store.getState().selectedId).toBe('a2');
    expect([...store.getState().selectedIds].sort()).toEqual(['a2', 'b']);
    expect(fake.named('UpdateEntryType')).toEqual([['a', 'secret']]);
  });

  it('a failed call skips the rest and reloads at once', async () => {
    const fake = await loaded({
      UpdateEntryTitle: () => {
        throw new Error('title is too long');
      },
    });
    await store.getState().updateClip('a', { title: 'x'.repeat(81), type: 'code' });
    expect(fake.named('UpdateEntryType')).toHaveLength(0);
    expect(fake.named('GetClipsPage')).toHaveLength(1);
    // the reload brought back the server's view
    expect(store.getState().clips.find((c) => c.id === 'a')?.title).toBe('');
  });
});

describe('removeClip and bulkDelete', () => {
  it('removes the record after the delete and reloads the counts twice', async () => {
    const fake = fakeService({ GetClipsPage: paged(() => [entry('a'), entry('b')]) });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().fetchClips();
    await vi.advanceTimersByTimeAsync(100);
    fake.calls.length = 0;
    await store.getState().removeClip('a');
    expect(store.getState().clips.map((c) => c.id)).toEqual(['b']);
    expect(store.getState().selectedId).toBe('a'); // left to the caller
    await vi.advanceTimersByTimeAsync(200);
    expect(fake.named('GetVaultStats')).toHaveLength(2);
  });

  it('keeps the record when the delete fails', async () => {
    const fake = fakeService({
      GetClipsPage: paged(() => [entry('a')]),
      DeleteEntry: () => {
        throw new Error('no such entry');
      },
    });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().fetchClips();
    await store.getState().removeClip('a');
    expect(store.getState().clips).toHaveLength(1);
  });

  it.each([
    [['a'], 'Removed 1 item'],
    [['a', 'b', 'c'], 'Removed 3 items'],
  ])('bulk delete of %o toasts %s', async (ticked, toast) => {
    const fake = fakeService({ GetClipsPage: paged(() => ['a', 'b', 'c', 'd'].map((id) => entry(id))) });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().fetchClips();
    store.getState().selectAll(ticked);
    await store.getState().bulkDelete();
    expect(store.getState().toastMessage).toBe(toast);
    expect(fake.named('DeleteEntry')).toEqual(ticked.map((id) => [id]));
  });

  it('bulk delete drops what was deleted, keeps a failed one ticked and says so', async () => {
    const fake = fakeService({
      GetClipsPage: paged(() => ['a', 'b', 'c'].map((id) => entry(id))),
      DeleteEntry: (id: never) => {
        if (id === 'b') throw new Error('disk I/O error');
      },
    });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().fetchClips();
    store.getState().setSelectedId('a');
    store.getState().toggleSelectId('a');
    store.getState().toggleSelectId('b');
    await store.getState().bulkDelete();
    expect(store.getState().clips.map((c) => c.id)).toEqual(['b', 'c']);
    expect(store.getState().selectedId).toBeNull();
    expect([...store.getState().selectedIds]).toEqual(['b']);
    expect(store.getState().toastMessage).toBe('Error: disk I/O error (removed 1 item, 1 item kept)');
    expect(console.error).toHaveBeenCalledWith('Delete failed:', 'b', expect.any(Error));
  });

  it.each([
    [3, [], 'Removed 3 items'],
    [0, ['no such entry'], 'Error: no such entry (1 item kept)'],
    [0, ['locked', 'locked'], 'Error: locked (2 items kept)'],
  ])('bulk delete of %d with failures %j toasts %s', (deleted, failures, toast) => {
    expect(bulkDeleteToast(deleted, failures)).toBe(toast);
  });

  it('bulk delete with nothing ticked does nothing', async () => {
    const fake = fakeService();
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().bulkDelete();
    expect(fake.calls).toEqual([]);
    expect(store.getState().toastMessage).toBe('');
  });
});

describe('small actions', () => {
  beforeEach(() => {
    store = createAppStore({ service: null, runtime: null, now: NOW });
  });

  it.each([
    [100, 140, 0, 220],
    [140, 140, 220, 220],
    [200, 200, 300, 300],
    [350, 350, 500, 500],
    [9999, 350, 9999, 500],
    [-5, 140, -5, 220],
  ])('widths %d -> %d and %d -> %d', (sidebar, sidebarKept, detail, detailKept) => {
    store.getState().setSidebarWidth(sidebar);
    store.getState().setDetailWidth(detail);
    expect(store.getState().sidebarWidth).toBe(sidebarKept);
    expect(store.getState().detailWidth).toBe(detailKept);
  });

  it('a toast lasts 2500 ms, an error 6 s, and an earlier toast never cuts a later one short', async () => {
    store.getState().showToast('first');
    await vi.advanceTimersByTimeAsync(2000);
    store.getState().showToast('Error: secret session is locked');
    await vi.advanceTimersByTimeAsync(5999);
    expect(store.getState().toastMessage).toBe('Error: secret session is locked');
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getState().toastMessage).toBe('');
    store.getState().showToast('second');
    await vi.advanceTimersByTimeAsync(2499);
    expect(store.getState().toastMessage).toBe('second');
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getState().toastMessage).toBe('');
  });

  it('ticks toggle, select all replaces and clear empties', () => {
    const s = store.getState();
    s.toggleSelectId('a');
    s.toggleSelectId('b');
    s.toggleSelectId('a');
    expect([...store.getState().selectedIds]).toEqual(['b']);
    s.selectAll(['c', 'd']);
    expect([...store.getState().selectedIds]).toEqual(['c', 'd']);
    s.clearSelection();
    expect(store.getState().selectedIds.size).toBe(0);
  });

  it('defaults', () => {
    expect(store.getState()).toMatchObject({
      activeFilter: 'all', sortOrder: 'newest', theme: 'system', sidebarWidth: 180, detailWidth: 280,
      autoCleanEnabled: false, autoCleanDays: 7, autoCleanUsage: 0, showSidebar: true, showDetailPanel: true,
      vaultStats: { total: 0, secret: 0 }, appVersion: '', selectedId: null, creatingNewClip: false,
    });
  });
});

describe('clip actions shared by rows, detail panel and keyboard', () => {
  const loaded = async (answers: Parameters<typeof fakeService>[0] = {}) => {
    const fake = fakeService({
      GetClipsPage: paged(() => [entry('a1b2c3d4e5'), entry('s', { type: 'secret' }), entry('t', { title: 'Named' })]),
      ...answers,
    });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().fetchClips();
    fake.calls.length = 0;
    return fake;
  };

  it('a paste counts the use, reloads and toasts the display name', async () => {
    const fake = await loaded();
    await store.getState().pasteClip('a1b2c3d4e5');
    expect(fake.named('SelectForPaste')).toEqual([['a1b2c3d4e5']]);
    expect(store.getState().toastMessage).toBe('Ready to Paste: Clip-a1b2c3d4');
    expect(fake.named('GetClipsPage')).toHaveLength(1);
  });

  it('a failed paste toasts the error and counts nothing', async () => {
    const fake = await loaded({
      SelectForPaste: () => {
        throw new Error('secret session is locked');
      },
    });
    await store.getState().pasteClip('t');
    expect(store.getState().toastMessage).toBe('Error: secret session is locked');
    expect(store.getState().clips.find((c) => c.id === 't')?.uses).toBe(0);
    expect(fake.named('GetClipsPage')).toHaveLength(0);
  });

  it('locking records the type and unlocking returns to it, each toasted once saved', async () => {
    let saved: () => void = () => undefined;
    const fake = await loaded({ UpdateEntryType: () => new Promise<void>((resolve) => (saved = resolve)) });
    const locking = store.getState().toggleSecretLock('t');
    expect(store.getState().clips.find((c) => c.id === 't')).toMatchObject({ type: 'secret', originalType: 'text' });
    await flush();
    expect(store.getState().toastMessage).toBe('');
    saved();
    await locking;
    expect(store.getState().toastMessage).toBe('Locked as Secret');
    const unlocking = store.getState().toggleSecretLock('s');
    await flush();
    saved();
    await unlocking;
    expect(store.getState().toastMessage).toBe('Removed Secret lock');
    expect(fake.named('UpdateEntryType')).toEqual([['t', 'secret'], ['s', 'text']]);
  });

  it('a lock or rename that the back end refuses ends with its error, not the success toast', async () => {
    await loaded({
      UpdateEntryType: () => {
        throw new Error('secret session is locked');
      },
      UpdateEntryTitle: () => {
        throw new Error('title is too long');
      },
    });
    const shown: string[] = [];
    store.subscribe((s, before) => s.toastMessage !== before.toastMessage && shown.push(s.toastMessage));
    await store.getState().toggleSecretLock('t');
    // the row is back as it was at once, before the reload answers
    expect(store.getState().clips.find((c) => c.id === 't')).toMatchObject({ type: 'text', title: 'Named' });
    store.getState().renameClip('t', 'é'.repeat(41));
    await flush();
    expect(shown).toEqual(['Error: secret session is locked', 'Error: title is too long']);
  });

  it.each([
    ['pin', (s: AppStore) => s.getState().togglePin('t'), 'SetPinned', 'Pinned'],
    ['delete', (s: AppStore) => s.getState().deleteClip('t', 'Named'), 'DeleteEntry', 'Removed: Named'],
  ])('a %s toasts once done, or the error with the row back as it was', async (_name, act, operation, success) => {
    await loaded();
    store.setState({ selectedId: 't' });
    await act(store);
    expect(store.getState().toastMessage).toBe(success);
    if (operation === 'DeleteEntry') expect(store.getState().selectedId).toBeNull();

    await loaded({
      [operation]: () => {
        throw new Error('database is locked');
      },
    });
    store.setState({ selectedId: 't' });
    const before = store.getState().clips.find((c) => c.id === 't');
    await act(store);
    expect(store.getState().toastMessage).toBe('Error: database is locked');
    expect(store.getState().clips.find((c) => c.id === 't')).toEqual(before);
    expect(store.getState().selectedId).toBe('t');
  });

  it.each([
    ['  New name  ', true, 'New name'],
    ['Named', false, undefined],
    ['   ', false, undefined],
  ])('renaming "t" to %o acts: %s', async (text, acted, saved) => {
    const fake = await loaded();
    expect(store.getState().renameClip('t', text)).toBe(acted);
    await flush();
    expect(fake.named('UpdateEntryTitle')).toEqual(saved ? [['t', saved]] : []);
    expect(store.getState().toastMessage).toBe(acted ? 'Title updated' : '');
  });

  it('createManualClip creates, reloads, selects and toasts; a failure rejects', async () => {
    const fake = await loaded({ CreateManualEntry: () => entry('t') });
    await expect(store.getState().createManualClip('body', 'Named', 'text')).resolves.toMatchObject({ id: 't' });
    expect(fake.named('CreateManualEntry')).toEqual([['body', 'Named', 'text']]);
    expect(store.getState().selectedId).toBe('t');
    expect(store.getState().toastMessage).toBe('Clip created');

    await loaded({
      CreateManualEntry: () => {
        throw new Error('title is too long');
      },
    });
    await expect(store.getState().createManualClip('b', 'x', 'text')).rejects.toThrow('title is too long');
  });
});

describe('initBridge', () => {
  it('subscribes to refreshes and asks for the list first, the settings, version and tags beside it', async () => {
    const fake = fakeService({
      GetSettings: () => ({ autoCleanEnabled: true, autoCleanDays: 30, autoCleanUsage: 2 }),
      GetAppVersion: () => '2.0.1',
      GetAvailableTags: () => null,
      GetClipsPage: paged(() => [entry('a')]),
    });
    const { runtime, handlers } = fakeRuntime();
    store = createAppStore({ service: fake.service, runtime, now: NOW });
    await store.getState().initBridge();
    await flush();
    expect(fake.calls.map(([n]) => n).slice(0, 5)).toEqual(['GetClipsPage', 'GetSettings', 'GetPreferences', 'GetAppVersion', 'GetAvailableTags']);
    expect(store.getState()).toMatchObject({
      autoCleanEnabled: true, autoCleanDays: 30, autoCleanUsage: 2, appVersion: '2.0.1', tags: [], tagsLoaded: true,
    });
    handlers.get('clipboard:refresh')?.();
    await flush();
    expect(fake.named('GetClipsPage')).toHaveLength(2);
  });

  it('keeps the latest bundle progress and ignores payloads that are not one', async () => {
    const { runtime, handlers } = fakeRuntime();
    store = createAppStore({ service: fakeService().service, runtime, now: NOW });
    await store.getState().initBridge();
    handlers.get('bundle:progress')?.({ operation: 'import', done: 300, total: 1200 });
    expect(store.getState().bundleProgress).toEqual({ operation: 'import', done: 300, total: 1200 });
    handlers.get('bundle:progress')?.({ operation: 'delete', done: 1, total: 2 });
    expect(store.getState().bundleProgress).toEqual({ operation: 'import', done: 300, total: 1200 });
    store.getState().clearBundleProgress();
    expect(store.getState().bundleProgress).toBeNull();
  });

  it('remembers that the keyring was locked at start, from the sticky event', async () => {
    const { runtime, handlers } = fakeRuntime();
    store = createAppStore({ service: fakeService().service, runtime, now: NOW });
    await store.getState().initBridge();
    expect(store.getState().secretModeUnavailable).toBeNull();
    handlers.get('secretModeAvailable')?.({ available: false, reason: 'keyring_locked' });
    expect(store.getState().secretModeUnavailable).toBe('keyring_locked');
    handlers.get('secretModeAvailable')?.({ available: true });
    expect(store.getState().secretModeUnavailable).toBeNull();
  });

  it('shows how far the vault\'s index build has come, until it ends', async () => {
    const { runtime, handlers } = fakeRuntime();
    store = createAppStore({ service: fakeService().service, runtime, now: NOW });
    await store.getState().initBridge();
    expect(store.getState().indexingPercent).toBeNull();
    for (const [payload, shown] of [
      [{ building: true, percent: 0 }, 0],
      [{ building: true, percent: 42.7 }, 42],
      [{ building: true, percent: 250 }, 100],
      [{ building: true }, 0],
      [{ building: false, percent: 100 }, null],
      ['nonsense', null],
    ] as const) {
      handlers.get('vault:indexing')?.(payload);
      expect(store.getState().indexingPercent).toBe(shown);
    }
  });

  it.each([
    [{ operation: 'export', done: 5, total: 10 }, { operation: 'export', done: 5, total: 10 }],
    [{ operation: 'export', done: 12, total: 10 }, { operation: 'export', done: 10, total: 10 }],
    [{ operation: 'import', done: 0, total: 0 }, null],
    [{ operation: 'import', done: -1, total: 10 }, null],
    [{ operation: 'import', done: '5', total: 10 }, null],
    [{ operation: 'purge', done: 5, total: 10 }, null],
    [null, null],
    ['import', null],
  ])('reads %j as %j', (payload, expected) => {
    expect(bundleProgressOf(payload)).toEqual(expected);
  });

  it('goes on when the settings cannot be read, and keeps the policy applied when saving it fails', async () => {
    const fake = fakeService({
      GetSettings: () => {
        throw new Error('settings unreadable');
      },
      UpdateRetentionPolicy: () => {
        throw new Error('janitor stopped');
      },
    });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().initBridge();
    expect(console.warn).toHaveBeenCalledWith('Could not load retention settings');
    await store.getState().updateRetentionPolicy(true, 0, 3);
    expect(fake.named('UpdateRetentionPolicy')).toEqual([[true, 0, 3]]);
    expect(store.getState()).toMatchObject({ autoCleanEnabled: true, autoCleanDays: 0, autoCleanUsage: 3 });
  });
});

describe('overlapping list loads', () => {
  // A search answered by hand: each call waits until the test answers it.
  function slowSearch() {
    const pending: { query: string; answer: (entries: Entry[]) => void }[] = [];
    const fake = fakeService({
      GetClipsPage: (query: never) =>
        query === ''
          ? { entries: [entry('all-1'), entry('all-2')], next: '', change: 0 }
          : new Promise<ClipsPage>((answer) => pending.push({ query, answer: (entries) => answer({ entries, next: '', change: 0 }) })),
    });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    const answer = async (query: string, ids: string[]) => {
      pending.find((p) => p.query === query)?.answer(ids.map((id) => entry(id, { title: `${query}:${id}` })));
      await flush();
    };
    return { answer, fake };
  }

  it.each([
    ['in order', ['a', 'ab', 'abc']],
    ['newest first', ['abc', 'ab', 'a']],
    ['shuffled', ['ab', 'abc', 'a']],
  ])('a search typed letter by letter ends on the rows of the final text, answered %s', async (_name, order) => {
    const { answer, fake } = slowSearch();
    // One letter a frame: each prefix is asked for.
    for (const text of ['a', 'ab', 'abc']) {
      store.getState().setSearchQuery(text);
      await vi.advanceTimersByTimeAsync(16);
    }
    expect(fake.named('GetClipsPage').map(([query]) => query)).toEqual(['a', 'ab', 'abc']);
    for (const query of order) await answer(query, [`${query}-row`]);
    expect(store.getState().clips.map((c) => c.title)).toEqual(['abc:abc-row']);
  });

  it('filters an answer with its own request, not with the filter chosen since', async () => {
    let answer: (page: ClipsPage) => void = () => undefined;
    const fake = fakeService({
      GetClipsPage: (_query: never, _date: never, typeFilter: never) =>
        typeFilter === '' ? new Promise<ClipsPage>((resolve) => (answer = resolve)) : new Promise<ClipsPage>(() => undefined),
    });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    store.setState({ activeFilter: 'pinned' });
    const load = store.getState().fetchClips();
    store.setState({ activeFilter: 'code' });
    answer({ entries: [entry('pin', { is_pinned: true }), entry('loose')], next: '', change: 0 });
    await load;
    expect(store.getState().clips.map((c) => c.id)).toEqual(['pin']);
  });

  it('a load that fails after a newer one answered leaves the newer answer; an older answer after a newer failure is dropped', async () => {
    const answers: ((value: Entry[] | Error) => void)[] = [];
    const fake = fakeService({
      GetClipsPage: () =>
        new Promise<ClipsPage>((resolve, reject) =>
          answers.push((v) => (v instanceof Error ? reject(v) : resolve({ entries: v, next: '', change: 0 }))),
        ),
    });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    const first = store.getState().fetchClips();
    const second = store.getState().fetchClips();
    answers[1](new Error('database is locked'));
    await second;
    answers[0]([entry('stale')]);
    await first;
    expect(store.getState().clips).toEqual([]);
    expect(fake.calls).toHaveLength(2);
  });

  it('a pin saved while a load is on its way is not undone by that load', async () => {
    let answer: (entries: Entry[]) => void = () => undefined;
    let calls = 0;
    const fake = fakeService({
      GetClipsPage: paged(() =>
        ++calls === 1 ? [entry('a'), entry('b')] : calls === 2 ? new Promise<Entry[]>((r) => (answer = r)) : [entry('a'), entry('b', { is_pinned: true })],
      ),
    });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().fetchClips();
    const late = store.getState().fetchClips();
    await store.getState().updateClip('b', { pinned: true });
    answer([entry('a'), entry('b')]); // the server's view from before the pin
    await late;
    await flush();
    expect(store.getState().clips.find((c) => c.id === 'b')?.pinned).toBe(true);
    expect(fake.named('GetClipsPage')).toHaveLength(3);
  });
});

describe('the day view follows the clock', () => {
  const setup = (now: Date) => {
    const fake = fakeService({ GetClipsPage: paged(() => []) });
    store = createAppStore({ service: fake.service, runtime: null, now });
    return fake;
  };

  it('moves a view of today on to the new day at midnight, with its label day and a fresh load', async () => {
    const fake = setup(new Date(2025, 11, 31, 23, 59));
    store.setState({ selectedIds: new Set(['x']) });
    store.getState().followClock(new Date(2025, 11, 31, 23, 59, 59));
    expect(fake.calls).toHaveLength(0);
    store.getState().followClock(new Date(2026, 0, 1, 0, 0, 1));
    expect(store.getState()).toMatchObject({ currentDate: '2026-01-01', today: '2026-01-01' });
    expect(store.getState().selectedIds.size).toBe(0);
    await flush();
    expect(fake.named('GetClipsPage').map(([, date]) => date)).toEqual(['2026-01-01']);
  });

  it('leaves an earlier day where the user put it, and catches up after days asleep', async () => {
    const fake = setup(new Date(2025, 2, 7, 18, 0));
    store.getState().prevDate();
    await flush();
    store.getState().followClock(new Date(2025, 2, 8, 9, 0));
    expect(store.getState()).toMatchObject({ currentDate: '2025-03-06', today: '2025-03-08' });
    expect(fake.named('GetClipsPage')).toHaveLength(1);
    store.getState().nextDate();
    store.getState().nextDate();
    store.getState().followClock(new Date(2025, 2, 11, 9, 0)); // the machine slept for three days
    expect(store.getState().currentDate).toBe('2025-03-11');
  });
});

describe('a clip being edited survives reloads', () => {
  it('stays listed, marked, while its editor is open after the back end dropped it, and leaves when it closes', async () => {
    let listed = [entry('a', { created_at: '2025-03-07T09:00:00Z' }), entry('b', { created_at: '2025-03-07T08:00:00Z' })];
    const fake = fakeService({ GetClipsPage: paged(() => listed) });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().fetchClips();
    store.getState().setSelectedId('b');
    store.getState().beginEditing('b');
    listed = [entry('a')];
    await store.getState().fetchClips();
    expect(store.getState().clips.map((c) => [c.id, c.removedElsewhere ?? false])).toEqual([['a', false], ['b', true]]);
    expect(store.getState().selectedId).toBe('b');
    store.getState().endEditing('b');
    expect(store.getState().clips.map((c) => c.id)).toEqual(['a']);
    expect(store.getState().selectedId).toBe('a');
    expect(fake.named('GetClipsPage')).toHaveLength(2);
  });

  it('is not kept when the view itself changed: the clip no longer belongs there', async () => {
    const fake = fakeService({ GetClipsPage: paged(() => (store.getState().searchQuery ? [] : [entry('a')])) });
    store = createAppStore({ service: fake.service, runtime: null, now: NOW });
    await store.getState().fetchClips();
    store.getState().beginEditing('a');
    store.getState().setSearchQuery('zzz');
    await vi.advanceTimersByTimeAsync(16);
    expect(store.getState().clips).toEqual([]);
  });
});
