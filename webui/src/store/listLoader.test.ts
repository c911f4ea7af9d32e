// The list loaded a page at a time: what is fetched changes, what the user sees does not. The
// rows are the whole list's rows in its order, the selection follows the old rules over the
// whole list, searches drop what they supersede, and changes elsewhere cost only what changed.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SupersededError, type ClipsPage } from '../bridge';
import type { Entry } from '../lib/records';
import { createAppStore, type AppStore } from './appStore';
import { entry, fakeRuntime, fakeService, paged } from './fakeBridge';

const NOW = new Date('2025-03-07T12:00:00Z');
const flush = () => vi.advanceTimersByTimeAsync(0);
const frame = () => vi.advanceTimersByTimeAsync(16);

/** `count` clips, newest first, a minute apart: c0000 is the newest. */
const vault = (count: number, over: (i: number) => Partial<Entry> = () => ({})): Entry[] =>
  Array.from({ length: count }, (_, i) =>
    entry(`c${String(i).padStart(4, '0')}`, { created_at: new Date(NOW.getTime() - i * 60_000).toISOString(), ...over(i) }),
  );
const ids = (store: AppStore): string[] => store.getState().clips.map((c) => c.id);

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

/**
 * A store over a fake vault, in the order given; the search keeps the rows whose preview holds
 * the query, the type filter those of its type.
 */
function over(rows: Entry[], extra: Parameters<typeof fakeService>[0] = {}) {
  let change = 0;
  const listed = (query: string, typeFilter = '') =>
    rows.filter((r) => (!query.trim() || r.content_preview.includes(query.trim())) && (!typeFilter || r.type === typeFilter));
  const fake = fakeService({
    GetClipsPage: paged(listed, () => change),
    CountClips: (query: never) => listed(query).length,
    ...extra,
  });
  const { runtime, handlers } = fakeRuntime();
  store = createAppStore({ service: fake.service, runtime, now: NOW, instanceId: 'page1' });
  // The pages of the list itself (the day view asks for its one-time codes apart).
  const pageCalls = () => fake.named('GetClipsPage').filter((args) => args[2] !== 'mfa');
  return { fake, handlers, pageCalls, setChange: (n: number) => (change = n) };
}

describe('a list loaded page by page', () => {
  it('shows the first screenful at once, then further rows as asked, ending on exactly the whole list', async () => {
    const rows = vault(450);
    const { fake, pageCalls } = over(rows);
    await store.getState().fetchClips();
    expect(ids(store)).toEqual(rows.slice(0, 60).map((r) => r.id));
    expect(store.getState().listComplete).toBe(false);
    await flush();
    expect(fake.named('CountClips')).toEqual([['', '2025-03-07', '', false]]);
    expect(store.getState().listTotal).toBe(450);

    // Asked for twice while a page is on its way: one call at a time, on to the larger need.
    const a = store.getState().loadMoreClips(61);
    const b = store.getState().loadMoreClips(300);
    await Promise.all([a, b]);
    expect(pageCalls().map((args) => args.slice(5))).toEqual([['', 60], ['60', 200], ['260', 200]]);
    await store.getState().loadAllClips();
    expect(ids(store)).toEqual(rows.map((r) => r.id));
    expect(store.getState()).toMatchObject({ listComplete: true, listTotal: 450 });
  });

  it('loads on while the rows are pinned: the pinned group is always whole', async () => {
    over(vault(150, (i) => ({ is_pinned: i < 100 })));
    await store.getState().fetchClips();
    await flush();
    const { clips } = store.getState();
    expect(clips.filter((c) => c.pinned)).toHaveLength(100);
    expect(clips.some((c) => !c.pinned)).toBe(true);
  });

  it('keeps a selected clip that the new list holds further down, loading on to it', async () => {
    // Every even clip mentions "even": c0500 is the 251st row of that search.
    const rows = vault(1000, (i) => ({ content_preview: i % 2 === 0 ? 'even' : 'odd' }));
    const { pageCalls } = over(rows);
    await store.getState().fetchClips();
    await store.getState().loadMoreClips(600);
    store.getState().setSelectedId('c0500');
    store.getState().setSearchQuery('even');
    await frame();
    expect(store.getState().selectedId).toBe('c0500');
    expect(ids(store)).toContain('c0500');
    expect(ids(store)).toEqual(rows.filter((r) => r.content_preview === 'even').slice(0, store.getState().clips.length).map((r) => r.id));

    // Not in the next list: loading stops at the first row that sorts after it, and the
    // selection goes to the first row, as over a whole list.
    store.getState().setSelectedId('c0502');
    const before = pageCalls().length;
    store.getState().setSearchQuery('odd');
    await frame();
    expect(store.getState().selectedId).toBe('c0001');
    expect(pageCalls().length - before).toBe(2);
    expect(store.getState().clips.length).toBeLessThan(500);
  });

  it('keeps a selection the page knows only by its id (a kept state) wherever the list holds it', async () => {
    over(vault(800));
    store.setState({ selectedId: 'c0700' });
    await store.getState().fetchClips();
    expect(store.getState().selectedId).toBe('c0700');
    expect(ids(store)).toContain('c0700');
  });

  it('finds a clip created by hand however far down it sorts, and selects it', async () => {
    const rows = vault(300, (i) => ({ usage_count: 1000 - i })); // in "Most Used" order
    const created = entry('fresh', { created_at: NOW.toISOString(), usage_count: 0 });
    over(rows, { CreateManualEntry: () => created });
    store.setState({ sortOrder: 'mostUsed' });
    await store.getState().fetchClips();
    rows.push(created); // least used: last in "Most Used"
    await store.getState().createManualClip('body', '', 'text');
    expect(store.getState().selectedId).toBe('fresh');
    expect(ids(store)).toContain('fresh');
  });

  it('knows the one-time codes of the whole list, loaded or not, while it is not all loaded', async () => {
    over(vault(100, (i) => ({ type: i === 80 || i === 90 ? 'mfa' : 'text' })));
    await store.getState().fetchClips();
    await flush();
    expect(store.getState().listCodes?.map((c) => c.id)).toEqual(['c0080', 'c0090']);
    await store.getState().loadAllClips();
    expect(store.getState().listCodes).toBeNull();
  });

  it('removing clips takes them off the whole list\'s count', async () => {
    over(vault(300));
    await store.getState().fetchClips();
    await flush();
    await store.getState().removeClip('c0003');
    expect(store.getState().listTotal).toBe(299);
    store.getState().selectAll(['c0004', 'c0005']);
    await store.getState().bulkDelete();
    expect(store.getState().listTotal).toBe(297);
  });
});

describe('searching as the user types', () => {
  it('names each kind of call for the program, and drops the call a newer one replaces', async () => {
    const pending: ((page: ClipsPage) => void)[] = [];
    const { fake } = over(vault(100), {
      GetClipsPage: () => new Promise<ClipsPage>((answer) => pending.push(answer)),
    });
    store.getState().setSearchQuery('a');
    await frame();
    store.getState().setSearchQuery('ab');
    await frame();
    const [first, second] = fake.optionsOf('GetClipsPage');
    expect(first.supersede).toBe('page1:list');
    expect(second.supersede).toBe('page1:list');
    expect(first.signal?.aborted).toBe(true);
    expect(second.signal?.aborted).toBe(false);

    pending[1]({ entries: vault(100).slice(0, 60), next: '60', change: 0 });
    await flush();
    expect(fake.optionsOf('CountClips')[0].supersede).toBe('page1:count');
    void store.getState().loadMoreClips(61);
    await flush();
    expect(fake.optionsOf('GetClipsPage').map((o) => o.supersede)).toEqual(['page1:list', 'page1:list', 'page1:codes', 'page1:more']);
  });

  it('takes the answer "superseded" as nobody\'s failure', async () => {
    over(vault(10), {
      GetClipsPage: () => {
        throw new SupersededError('superseded by a newer call');
      },
    });
    await store.getState().fetchClips();
    expect(console.error).not.toHaveBeenCalled();
    expect(store.getState().clipsLoaded).toBe(false);
  });

  it('counts the vault once more after a count on its way, however often asked meanwhile', async () => {
    const answers: ((counts: Record<string, number>) => void)[] = [];
    const { fake } = over(vault(10), { GetVaultStats: () => new Promise((resolve) => answers.push(resolve)) });
    const first = store.getState().fetchVaultStats();
    for (let i = 0; i < 5; i++) void store.getState().fetchVaultStats();
    expect(fake.named('GetVaultStats')).toHaveLength(1);
    answers[0]({ total: 1 });
    await flush();
    expect(fake.named('GetVaultStats')).toHaveLength(2);
    answers[1]({ total: 6 });
    await first;
    expect(store.getState().vaultStats).toEqual({ total: 6 });
    expect(fake.named('GetVaultStats')).toHaveLength(2);
  });

  it('fetches the vault counts after a change of the data, not after each search', async () => {
    const { fake, handlers, setChange } = over(vault(10));
    await store.getState().initBridge();
    await vi.advanceTimersByTimeAsync(100);
    for (const text of ['a', 'ab', '']) {
      store.getState().setSearchQuery(text);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(fake.named('GetVaultStats')).toHaveLength(1);
    setChange(3);
    handlers.get('clipboard:refresh')?.({ change: 3 });
    await vi.advanceTimersByTimeAsync(100);
    expect(fake.named('GetVaultStats')).toHaveLength(2);
  });
});

describe('changes made elsewhere', () => {
  it('fetch again as many rows as are loaded, and nothing for a change the rows already hold', async () => {
    const { handlers, pageCalls, setChange } = over(vault(300));
    setChange(5);
    await store.getState().initBridge();
    await flush();
    await store.getState().loadMoreClips(100);
    const before = pageCalls().length;
    handlers.get('clipboard:refresh')?.({ change: 5 });
    handlers.get('clipboard:refresh')?.({ change: 4 });
    await flush();
    expect(pageCalls().length).toBe(before);
    setChange(6);
    handlers.get('clipboard:refresh')?.({ change: 6 });
    await flush();
    expect(pageCalls().slice(before)).toEqual([['', '2025-03-07', '', false, 'newest', '', 260]]);
  });

  it('a burst of changes makes one fetch on its way and at most one more', async () => {
    let answer: (page: ClipsPage) => void = () => undefined;
    const rows = vault(30);
    const { handlers, pageCalls } = over(rows, {
      GetClipsPage: () => new Promise<ClipsPage>((resolve) => (answer = resolve)),
    });
    void store.getState().initBridge();
    await flush();
    answer({ entries: rows, next: '', change: 0 });
    await flush();
    for (let change = 1; change <= 200; change++) handlers.get('clipboard:refresh')?.({ change });
    await flush();
    expect(pageCalls()).toHaveLength(2);
    answer({ entries: rows, next: '', change: 7 }); // read while the burst went on
    await flush();
    expect(pageCalls()).toHaveLength(3);
    answer({ entries: rows, next: '', change: 200 });
    await flush();
    expect(pageCalls()).toHaveLength(3);
  });

  it('without a change count (the event stream came back) load again, counts included', async () => {
    const { fake, handlers, pageCalls } = over(vault(10));
    await store.getState().initBridge();
    await vi.advanceTimersByTimeAsync(100);
    handlers.get('clipboard:refresh')?.();
    await vi.advanceTimersByTimeAsync(100);
    expect(pageCalls()).toHaveLength(2);
    expect(fake.named('GetVaultStats')).toHaveLength(2);
  });
});

describe('a list that cannot be loaded', () => {
  it('says why until a later load succeeds', async () => {
    let failing = true;
    const rows = paged(() => [entry('a')]);
    const fake = fakeService({
      GetClipsPage: (...args: never[]) => (failing ? Promise.reject(new Error('database is locked')) : rows(...args)),
    });
    const store = createAppStore({ service: fake.service, runtime: fakeRuntime().runtime, now: NOW });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await store.getState().fetchClips();
    expect(store.getState()).toMatchObject({ clipsLoaded: true, listError: 'database is locked', clips: [] });
    failing = false;
    await store.getState().fetchClips();
    expect(store.getState().listError).toBeNull();
    expect(store.getState().clips.map((c) => c.id)).toEqual(['a']);
  });
});
