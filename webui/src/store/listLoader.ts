// Loads the clip list a page at a time. The list the user sees is the list the page always
// showed (rows, order, selection); only what is fetched changes: the first screenful at once,
// further rows as the list scrolls towards them, and the whole list only for what needs it
// (ticking every clip). Each kind of call carries its own supersede key, so that the program
// stops a call that a newer one of its kind has replaced, and is dropped here by its abort
// signal; the loads are also numbered, so that only the newest answer is ever shown.
import type { StoreApi } from 'zustand/vanilla';
import { CallOptions, isSuperseded, type BridgeService, type ClipsPage } from '../bridge';
import { isDayView, keepForFilter, sortClips, toClipRecord, typeFilterFor } from '../lib/clips';
import { comesAfter } from '../lib/listOrder';
import { errorText } from '../lib/errorText';
import type { ClipRecord, Filter, SortOrder } from '../lib/records';
import type { AppState } from './appStore';

/** Rows of the first page of a view: a screenful and then some. */
export const FIRST_PAGE_ROWS = 60;
/** Rows fetched at least when the list scrolls towards rows not loaded yet. */
export const MORE_PAGE_ROWS = 200;
/** The most rows one call may ask for. */
export const MAX_PAGE_ROWS = 5000;
/** Rows of the first page asked for while looking further for a clip (the selection). */
const FIRST_SEARCH_ROWS = 250;
/**
 * Rows a reload of a whole list asks for beyond those it had: the few that a burst of copies
 * adds keep the list whole, with nothing more to count or fetch.
 */
const RELOAD_SPARE_ROWS = 20;

/** What decides the rows of the list. */
export interface ListView {
  activeFilter: Filter;
  searchQuery: string;
  currentDate: string;
  sortOrder: SortOrder;
}

export function viewOf(state: ListView): ListView {
  const { activeFilter, searchQuery, currentDate, sortOrder } = state;
  return { activeFilter, searchQuery, currentDate, sortOrder };
}

function sameList(a: ListView, b: ListView): boolean {
  return a.activeFilter === b.activeFilter && a.searchQuery === b.searchQuery && a.currentDate === b.currentDate && a.sortOrder === b.sortOrder;
}

/** Whether two loads show the same clips (in whatever order), so the second is a reload of the first. */
function sameClips(a: ListView, b: ListView): boolean {
  return a.activeFilter === b.activeFilter && a.searchQuery === b.searchQuery && a.currentDate === b.currentDate;
}

/**
 * The arguments of the list operations for a view: the search text as typed; the day for the
 * day views ("all" and "pinned"), none for the filters that cover all dates; the type for the
 * type filters; pinned rows only for "pinned".
 */
export function listArguments(view: ListView): [query: string, date: string, typeFilter: string, pinnedOnly: boolean] {
  const dayView = isDayView(view.activeFilter);
  return [view.searchQuery, dayView ? view.currentDate : '', typeFilterFor(view.activeFilter), view.activeFilter === 'pinned'];
}

/** The payload of "clipboard:refresh": the vault's change count after the change, or null. */
export function changeOf(payload: unknown): number | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { change } = payload as Record<string, unknown>;
  return typeof change === 'number' && Number.isFinite(change) ? change : null;
}

type Kind = 'list' | 'more' | 'count' | 'codes';

/** A clip looked for in a new list: its record, or only its id when the page has no record of it. */
type Wanted = ClipRecord | { id: string };

/** The rows the store shows, as the loader last set them. */
interface Shown {
  view: ListView;
  /** The cursor after the last loaded row; empty when every row is loaded. */
  next: string;
  /** Counts whole replacements of the list: pages fetched for an older one are not appended. */
  generation: number;
}

export interface ListLoader {
  /**
   * Loads the current view. A view already shown is loaded again as far as it was loaded (a
   * reload keeps the user's place); another view starts with its first page. Clips in `want`
   * are looked for further than that, so that a clip that is in the list is also loaded.
   */
  load(want?: readonly ClipRecord[]): Promise<void>;
  /** Loads rows until at least `rows` are loaded, or the list is whole. */
  loadMore(rows: number): Promise<void>;
  /** Loads the clips changed since the list was loaded, unless its rows already hold the change. */
  refresh(payload: unknown): void;
  /** A change made here (a pin, a delete) replaces any load on its way: its answer predates it. */
  supersedeLoads(): void;
  /** Whether the list's rows have changed here since they were loaded (so pages are sorted in). */
  markReordered(): void;
}

export interface ListLoaderDeps {
  store: Pick<StoreApi<AppState>, 'getState' | 'setState'>;
  service: () => BridgeService;
  /** Names this page's calls: "<instance>:list" and so on. */
  instanceId: string;
  /** Fetches the vault's counts (after the data changed). */
  fetchStats: () => void;
}

export function createListLoader({ store, service, instanceId, fetchStats }: ListLoaderDeps): ListLoader {
  const { getState: get, setState: set } = store;
  const controllers = new Map<Kind, AbortController>();
  /** A fresh signal for a call of this kind; the call before it of the same kind is dropped. */
  const callOptions = (kind: Kind): CallOptions => {
    controllers.get(kind)?.abort();
    const controller = new AbortController();
    controllers.set(kind, controller);
    return new CallOptions({ supersede: `${instanceId}:${kind}`, signal: controller.signal });
  };
  const drop = (...kinds: Kind[]): void => {
    for (const kind of kinds) {
      controllers.get(kind)?.abort();
      controllers.delete(kind);
    }
  };
  const fetchPage = (view: ListView, after: string, limit: number, kind: Kind): Promise<ClipsPage> =>
    service().GetClipsPage(...listArguments(view), view.sortOrder, after, limit, callOptions(kind));
  const recordsOf = (page: ClipsPage | null, view: ListView): ClipRecord[] =>
    keepForFilter((page?.entries ?? []).map(toClipRecord), view.activeFilter);

  // Loads are numbered; an answer older than the one on screen is dropped.
  let lastRequested = 0;
  let lastAnswered = 0;
  let inFlight: number | null = null;
  let shown: Shown | null = null;
  let generation = 0;
  let reordered = false;
  /** The change count of the rows on screen; null before the first answer, or after a restart. */
  let shownChange: number | null = null;
  /** The change count the vault's counts were last fetched at. */
  let statsChange: number | null | undefined;
  /** A refresh asked for while a load was on its way: the change it brought (null: unknown). */
  let queued: { change: number | null } | null = null;
  let more: { target: number; done: Promise<void> } | null = null;

  const listTotalOf = (count: number, loaded: number): number => Math.max(count, loaded);

  // How many rows the whole list holds, for the height of the scrolled list; asked for only
  // when the first answer does not already hold every row.
  const countRows = (view: ListView, forGeneration: number): void => {
    service()
      .CountClips(...listArguments(view), callOptions('count'))
      .then((count) => {
        if (shown?.generation !== forGeneration || shown.next === '' || typeof count !== 'number') return;
        set({ listTotal: listTotalOf(count, get().clips.length) });
      })
      .catch((error: unknown) => {
        if (!isSuperseded(error)) console.warn('Could not count the clips:', error);
      });
  };

  // One-time codes expire while the page is open, also those of the list not loaded yet: they
  // are asked for by themselves (the list of the view kept to its codes).
  const loadCodes = (view: ListView, forGeneration: number): void => {
    const codesView: ListView = { ...view, sortOrder: 'newest' };
    service()
      .GetClipsPage(view.searchQuery, listArguments(view)[1], 'mfa', false, 'newest', '', MAX_PAGE_ROWS, callOptions('codes'))
      .then((page) => {
        if (shown?.generation !== forGeneration) return;
        set({ listCodes: recordsOf(page, codesView).filter((c) => c.type === 'mfa' && !c.pinned) });
      })
      .catch((error: unknown) => {
        if (!isSuperseded(error)) console.warn('Could not load the one-time codes:', error);
      });
  };

  /** Puts a whole answer on screen: rows, selection, totals, and what follows from them. */
  const apply = (view: ListView, rows: ClipRecord[], next: string, change: number | undefined): void => {
    const { editingId, clips: before, selectedId, listTotal } = get();
    const sameAsShown = shown !== null && sameClips(shown.view, view);
    const reload = shown !== null && sameList(shown.view, view);
    let clips = rows;
    // A reload must not take away the clip being edited: it stays, marked, until the editor closes.
    if (editingId !== null && sameAsShown && !rows.some((c) => c.id === editingId)) {
      const edited = before.find((c) => c.id === editingId);
      if (edited) clips = sortClips([...rows, { ...edited, removedElsewhere: true }], view.sortOrder);
    }
    let nextSelected = selectedId;
    if (clips.length === 0) nextSelected = null;
    else if (!clips.some((c) => c.id === selectedId)) nextSelected = clips[0].id;
    const whole = next === '';
    shown = { view, next, generation: ++generation };
    reordered = false;
    drop('more', 'count', 'codes');
    more = null;
    set({
      clips,
      clipsLoaded: true,
      listError: null,
      selectedId: nextSelected,
      listComplete: whole,
      // A reload keeps the count it had (rows may have come and gone) until the new count is in.
      listTotal: whole ? clips.length : reload && listTotal !== null ? listTotalOf(listTotal, clips.length) : null,
      listCodes: null,
    });
    if (typeof change === 'number') shownChange = change;
    if (change === undefined || change !== statsChange) {
      statsChange = change;
      fetchStats();
    }
    if (whole) return;
    countRows(view, generation);
    if (view.activeFilter === 'all' || view.activeFilter === 'mfa') loadCodes(view, generation);
    // The pinned group is always whole: its rows come first, so load on while they are all pinned.
    if (clips.at(-1)?.pinned) void loader.loadMore(clips.length + 1);
  };

  // Loads pages of `view` after the first answer until `rows` rows are loaded, then on until
  // each clip of `want` is found or certainly absent (a loaded row comes after it; a clip known
  // by its id alone, as a selection restored from a kept state, is looked for to the end).
  const loadOn = async (view: ListView, first: ClipsPage | null, rows: number, want: readonly Wanted[]) => {
    const loaded = recordsOf(first, view);
    let next = first?.next ?? '';
    while (next !== '' && loaded.length < rows) {
      const page = await fetchPage(view, next, Math.min(MAX_PAGE_ROWS, rows - loaded.length), 'list');
      loaded.push(...recordsOf(page, view));
      next = page?.next ?? '';
    }
    let missing = want.filter((clip) => !loaded.some((c) => c.id === clip.id));
    for (let limit = FIRST_SEARCH_ROWS; next !== '' && missing.length > 0; limit = Math.min(MAX_PAGE_ROWS, limit * 4)) {
      const last = loaded.at(-1);
      if (last && missing.every((clip) => 'time' in clip && comesAfter(last, clip, view.sortOrder))) break;
      const page = await fetchPage(view, next, limit, 'list');
      loaded.push(...recordsOf(page, view));
      next = page?.next ?? '';
      missing = missing.filter((clip) => !loaded.some((c) => c.id === clip.id));
    }
    return { loaded, next };
  };

  const loader: ListLoader = {
    async load(extra = []) {
      const state = get();
      const view = viewOf(state);
      const seq = ++lastRequested;
      inFlight = seq;
      // What was fetched for the rows on screen makes way: the program's threads are for this load.
      drop('more', 'count', 'codes');
      more = null;
      // A reload of the view on screen fetches again as many rows as it shows.
      const reload = shown !== null && sameList(shown.view, view);
      const loadedRows = state.clips.filter((c) => !c.removedElsewhere).length + (state.listComplete ? RELOAD_SPARE_ROWS : 0);
      const rows = reload ? Math.max(FIRST_PAGE_ROWS, loadedRows) : FIRST_PAGE_ROWS;
      // The selected clip (or the one being edited) stays chosen when the new list holds it.
      const chosen = [state.selectedId, state.editingId];
      const want: Wanted[] = [
        ...chosen.filter((id) => id !== null).map((id) => state.clips.find((c) => c.id === id) ?? { id }),
        ...extra,
      ];
      // Once this load has ended, a refresh asked for meanwhile may run.
      const settle = (): void => {
        if (inFlight !== seq) return;
        inFlight = null;
        runQueuedRefresh();
      };
      let answer: { loaded: ClipRecord[]; next: string };
      let change: number | undefined;
      try {
        const first = await fetchPage(view, '', Math.min(MAX_PAGE_ROWS, rows), 'list');
        change = typeof first?.change === 'number' ? first.change : undefined;
        answer = await loadOn(view, first, rows, want);
      } catch (error) {
        if (!isSuperseded(error)) {
          // The newest request has its answer, a failure: older answers no longer apply either.
          if (seq > lastAnswered) lastAnswered = seq;
          console.error('Failed to load clips:', error);
          set({ clipsLoaded: true, listError: errorText(error) });
        }
        settle();
        return;
      }
      if (seq >= lastAnswered) {
        lastAnswered = seq;
        apply(view, answer.loaded, answer.next, change);
      }
      settle();
    },

    loadMore(rows) {
      if (more) {
        more.target = Math.max(more.target, rows);
        return more.done;
      }
      if (!shown || shown.next === '' || get().clips.length >= rows) return Promise.resolve();
      const started = shown;
      const job = { target: rows, done: Promise.resolve() };
      more = job;
      job.done = (async () => {
        try {
          while (shown === started && started.next !== '' && get().clips.length < job.target) {
            const loadedCount = get().clips.length;
            const limit = Math.min(MAX_PAGE_ROWS, Math.max(MORE_PAGE_ROWS, job.target - loadedCount));
            const page = await fetchPage(started.view, started.next, limit, 'more');
            if (shown !== started) return;
            const fresh = recordsOf(page, started.view);
            const ids = new Set(fresh.map((c) => c.id));
            // A row changed here may come again from the program, where it now belongs: the
            // program's place wins. Rows moved here (a pin, a lock) are sorted in with the rest.
            let clips = [...get().clips.filter((c) => !ids.has(c.id)), ...fresh];
            if (reordered) clips = sortClips(clips, started.view.sortOrder);
            started.next = page?.next ?? '';
            const whole = started.next === '';
            set({ clips, listComplete: whole, ...(whole ? { listTotal: clips.length, listCodes: null } : {}) });
            if (whole) drop('count', 'codes');
            // The pinned group is always whole.
            if (clips.at(-1)?.pinned) job.target = Math.max(job.target, clips.length + 1);
          }
        } catch (error) {
          if (!isSuperseded(error)) console.error('Failed to load more clips:', error);
        } finally {
          if (more === job) more = null;
        }
      })();
      return job.done;
    },

    refresh(payload) {
      const change = changeOf(payload);
      // Without a change count (the event stream came back after a drop, the program may have
      // restarted and counts from 0 again) everything is fetched again, counts included.
      if (change === null) statsChange = null;
      else if (shownChange !== null && shownChange >= change) return;
      if (inFlight !== null) {
        queued = { change: queued === null || queued.change === null || change === null ? change : Math.max(queued.change, change) };
        return;
      }
      void loader.load();
    },

    supersedeLoads() {
      if (inFlight === null) return;
      lastAnswered = lastRequested;
      void loader.load();
    },

    markReordered() {
      reordered = true;
    },
  };

  // After a load, one queued refresh runs, unless the rows now on screen already hold its change.
  function runQueuedRefresh(): void {
    const waiting = queued;
    queued = null;
    if (waiting === null) return;
    if (waiting.change !== null && shownChange !== null && shownChange >= waiting.change) return;
    void loader.load();
  }

  return loader;
}
