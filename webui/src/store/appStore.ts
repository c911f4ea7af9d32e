// The page store: every piece of interface state and every action that changes it. Components
// read fields and call actions; service calls go through the bridge handed in at creation, so
// tests can build a store over a fake bridge.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { EVENTS, newPageInstanceId, type BridgeService, type Runtime, type Transfers } from '../bridge';
import { counted, displayTitle, sortClips, toClipRecord } from '../lib/clips';
import { localDateString, shiftDate } from '../lib/dates';
import type { PageState } from '../lib/pageState';
import { errorText } from '../lib/errorText';
import type { BundleProgress, ClipChanges, ClipRecord, Entry, ExportResult, Filter, PageHost, Preferences, SortOrder, Tag, VaultStats } from '../lib/records';
import { exportBundles } from './bundles';
import { createListLoader } from './listLoader';
import { createPreferenceSaver, pagePreferencesOf } from './preferences';

export const SIDEBAR_WIDTH_MIN = 140;
export const SIDEBAR_WIDTH_MAX = 350;
export const DETAIL_WIDTH_MIN = 220;
export const DETAIL_WIDTH_MAX = 500;
export const TOAST_MS = 2500;
/** An error stays long enough to be read. */
export const ERROR_TOAST_MS = 6000;

export interface AppFields {
  clips: ClipRecord[];
  /** Whether a list has been loaded (or its load failed) since the page started. */
  clipsLoaded: boolean;
  /** Why the newest list load failed, while no later load has succeeded; null otherwise. */
  listError: string | null;
  /**
   * Whether `clips` holds the whole list. The list is loaded a page at a time: the first rows at
   * once, the rest as the list scrolls towards them (`loadMoreClips`) or when something needs
   * every clip (`loadAllClips`). Pinned clips come first and are always all loaded.
   */
  listComplete: boolean;
  /** How many rows the whole list holds, when known; at least the loaded ones. */
  listTotal: number | null;
  /**
   * The unpinned one-time codes of the whole list while it is not all loaded (they expire while
   * the page is open, loaded or not); null when `clips` holds them all.
   */
  listCodes: ClipRecord[] | null;
  tags: Tag[];
  /** Whether the tags have been asked for and answered (or failed): rows are styled by them. */
  tagsLoaded: boolean;
  selectedId: string | null;
  vaultStats: VaultStats;
  appVersion: string;
  activeFilter: Filter;
  searchQuery: string;
  toastMessage: string;
  /**
   * The day shown by the day views, YYYY-MM-DD. It starts on the local calendar date, the day
   * the back end's day window is built around: starting on the UTC date would hide what was
   * captured today for hours every morning east of UTC.
   */
  currentDate: string;
  /**
   * The local calendar date when the clock was last looked at. A view of that day follows the
   * clock to the next day (`followClock`); the date bar names days and stops its forward step by it.
   */
  today: string;
  creatingNewClip: boolean;
  /** Clips ticked for bulk actions; separate from `selectedId`. */
  selectedIds: Set<string>;
  theme: string;
  sortOrder: SortOrder;
  autoCleanEnabled: boolean;
  autoCleanDays: number;
  autoCleanUsage: number;
  sidebarWidth: number;
  detailWidth: number;
  showSidebar: boolean;
  showDetailPanel: boolean;
  /** The latest "bundle:progress" of a large import or export; null when none is running. */
  bundleProgress: BundleProgress | null;
  /** Where the page is shown, as the program said when a bundle dialog first asked; null before. */
  pageHost: PageHost | null;
  /** Why secret clips cannot be used ("keyring_locked"), as the program said at start; null when they can. */
  secretModeUnavailable: string | null;
  /** How far the one-time build of a large vault's search indexes has come (0..100); null when none runs. */
  indexingPercent: number | null;
  /**
   * The clip whose title or content the user is editing, or null. A reload keeps that clip in the
   * list (flagged `removedElsewhere` when the back end no longer lists it), so the editor and
   * what was typed in it stay.
   */
  editingId: string | null;
  /** The clip whose row shows its title editor (opened by a double click or F2), or null. */
  renamingId: string | null;
  /**
   * Where to scroll the list of recent clips once its rows are there, from a kept page state;
   * null when there is nothing to restore (or it has been restored).
   */
  restoredScrollTop: number | null;
}

export interface AppActions {
  /**
   * Loads the list for the current filter, search, day and sort order: a view already shown as
   * far as it was loaded, another one from its first page.
   */
  fetchClips(): Promise<void>;
  /** Loads further rows of the list until at least `rows` are loaded (or it is whole). */
  loadMoreClips(rows: number): Promise<void>;
  /** Loads the rest of the list. */
  loadAllClips(): Promise<void>;
  /**
   * Deletes on the back end, then drops the record; the selection is left to the caller.
   * Resolves to the failure's text, or null when the clip was deleted.
   */
  removeClip(id: string): Promise<string | null>;
  /**
   * Applies changes at once, then saves them one call at a time; a failure reloads the list.
   * Resolves to the failed call's error text, or null when everything was saved.
   */
  updateClip(id: string, changes: ClipChanges): Promise<string | null>;
  /** Creates a clip by hand, reloads, selects it and toasts; a failure rejects unchanged. */
  createManualClip(content: string, title: string, type: string): Promise<Entry>;
  /**
   * Selects the clip shown in the detail panel. The list renders only the rows in view: to
   * bring a newly selected row into view call `revealClip` of components/list/revealClip.
   */
  setSelectedId(id: string | null): void;
  setCreatingNewClip(creating: boolean): void;
  setActiveFilter(filter: Filter): void;
  setSortOrder(order: SortOrder): void;
  incrementUsage(id: string): void;
  setSearchQuery(text: string): void;
  setSidebarWidth(width: number): void;
  setDetailWidth(width: number): void;
  toggleSidebar(): void;
  toggleDetailPanel(): void;
  showToast(message: string): void;
  updateRetentionPolicy(enabled: boolean, days: number, minUsage: number): Promise<void>;
  prevDate(): void;
  nextDate(): void;
  toggleSelectId(id: string): void;
  selectAll(ids: string[]): void;
  clearSelection(): void;
  /** Deletes every ticked clip at once, without asking. */
  bulkDelete(): Promise<void>;
  fetchVaultStats(): Promise<void>;
  fetchAppVersion(): Promise<void>;
  fetchAvailableTags(): Promise<void>;
  /** Forgets the last progress, as an import or export starts and once it has ended. */
  clearBundleProgress(): void;
  /** Asks the program once where the page is shown; the window (native dialogs) while it cannot say. */
  loadPageHost(): Promise<PageHost>;
  /** Exports as the page's host allows (see store/bundles); null or an empty result when cancelled. */
  exportBundles(types: string[], includeSecrets: boolean): Promise<ExportResult | null>;
  /** Sends an import file chosen in a browser; resolves with the path to preview and import. */
  uploadImportFile(file: Blob): Promise<string>;
  /** Lets the program remove an uploaded import file that will not be imported. */
  discardImport(path: string): void;
  /** Start-up with the bridge: events, then the list, the settings, the version and the tags at once. */
  initBridge(): Promise<void>;

  // Shared by the rows, the detail panel and the keyboard, which all offer the same actions.
  /** "Use for Paste": puts the clip on the clipboard, counts the use and toasts the outcome. */
  pasteClip(id: string): Promise<void>;
  /** Locks a clip as a secret, or returns a secret to the type it had; toasts the outcome. */
  toggleSecretLock(id: string): Promise<void>;
  /** Pins or unpins a clip; toasts the outcome. */
  togglePin(id: string): Promise<void>;
  /**
   * Deletes a clip and, once the back end has, toasts "Removed: " and `name` and clears the
   * selection when it was this clip. A failure keeps the row and toasts the error.
   */
  deleteClip(id: string, name: string): Promise<void>;
  /** Retitles a clip when the trimmed text is non-blank and new; returns whether it did. */
  renameClip(id: string, text: string): boolean;
  /** Moves a view of the day that has just ended on to the new day; other days stay. */
  followClock(now: Date): void;
  /** Opens the title editor of a clip's row, or closes it (null). */
  setRenamingId(id: string | null): void;
  /** Marks a clip as being edited, so reloads keep it (see `editingId`). */
  beginEditing(id: string): void;
  /** Ends the editing of a clip; a clip that was removed elsewhere meanwhile leaves the list now. */
  endEditing(id: string): void;
  /** Keeps `theme` equal to the theme controller's choice. */
  setTheme(choice: string): void;
  /** Has the program keep these choices across restarts (saved once the changes settle). */
  savePreferences(changes: Partial<Preferences>): void;
  /** Marks the kept scroll position as restored. */
  clearRestoredScrollTop(): void;
}

export type AppState = AppFields & AppActions;
export type AppStore = StoreApi<AppState>;

export interface StoreDeps {
  service: BridgeService | null;
  runtime: Runtime | null;
  /** Downloads and uploads for a page in a browser; none in tests that need none. */
  transfers?: Transfers | null;
  /** The moment the page loaded; sets the first day shown. */
  now?: Date;
  /** What a kept page state restores (see lib/pageState); nothing for a fresh page. */
  restore?: Partial<PageState>;
  /** Names this page load's calls to the program; random when not given. */
  instanceId?: string;
  /** The theme choice this page's own storage held at load, null when none. */
  localTheme?: string | null;
}

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

export function initialFields(now: Date): AppFields {
  return {
    clips: [],
    clipsLoaded: false,
    listError: null,
    listComplete: false,
    listTotal: null,
    listCodes: null,
    tags: [],
    tagsLoaded: false,
    selectedId: null,
    vaultStats: { total: 0, secret: 0 },
    appVersion: '',
    activeFilter: 'all',
    searchQuery: '',
    toastMessage: '',
    currentDate: localDateString(now),
    today: localDateString(now),
    creatingNewClip: false,
    selectedIds: new Set(),
    theme: 'system',
    sortOrder: 'newest',
    autoCleanEnabled: false,
    autoCleanDays: 7,
    autoCleanUsage: 0,
    sidebarWidth: 180,
    detailWidth: 280,
    showSidebar: true,
    showDetailPanel: true,
    bundleProgress: null,
    pageHost: null,
    secretModeUnavailable: null,
    indexingPercent: null,
    editingId: null,
    renamingId: null,
    restoredScrollTop: null,
  };
}

/** The fields a kept page state sets, widths held to their bounds as the setters hold them. */
export function restoredFields(kept: Partial<PageState>): Partial<AppFields> {
  const { recentScrollTop, sidebarWidth, detailWidth, ...rest } = kept;
  const fields: Partial<AppFields> = { ...rest };
  if (sidebarWidth !== undefined) fields.sidebarWidth = clamp(sidebarWidth, SIDEBAR_WIDTH_MIN, SIDEBAR_WIDTH_MAX);
  if (detailWidth !== undefined) fields.detailWidth = clamp(detailWidth, DETAIL_WIDTH_MIN, DETAIL_WIDTH_MAX);
  if (recentScrollTop !== undefined) fields.restoredScrollTop = recentScrollTop;
  return fields;
}

/** What the page keeps of itself when its web view is released (see lib/pageState). */
export function keptPageState(state: AppFields, recentScrollTop: number): PageState {
  return {
    activeFilter: state.activeFilter,
    currentDate: state.currentDate,
    today: state.today,
    searchQuery: state.searchQuery,
    sortOrder: state.sortOrder,
    selectedId: state.selectedId,
    sidebarWidth: state.sidebarWidth,
    detailWidth: state.detailWidth,
    showSidebar: state.showSidebar,
    showDetailPanel: state.showDetailPanel,
    // A position not restored yet (its rows still on their way) is kept as it was.
    recentScrollTop: state.restoredScrollTop ?? recentScrollTop,
  };
}

/** The reason in a "secretModeAvailable" event that says secrets cannot be used; null otherwise. */
export function secretModeUnavailableOf(payload: unknown): string | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { available, reason } = payload as Record<string, unknown>;
  if (available !== false) return null;
  return typeof reason === 'string' && reason !== '' ? reason : 'unavailable';
}

/** The percentage in a "vault:indexing" event while the build runs; null when it does not. */
export function indexingPercentOf(payload: unknown): number | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { building, percent } = payload as Record<string, unknown>;
  if (building !== true) return null;
  return typeof percent === 'number' && Number.isFinite(percent) ? Math.min(100, Math.max(0, Math.floor(percent))) : 0;
}

export function isErrorToast(message: string): boolean {
  return message.startsWith('Error: ');
}

/** The payload of a "bundle:progress" event, or null when it is not one. */
export function bundleProgressOf(payload: unknown): BundleProgress | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { operation, done, total } = payload as Record<string, unknown>;
  if (operation !== 'import' && operation !== 'export') return null;
  if (typeof done !== 'number' || typeof total !== 'number' || !(total > 0) || done < 0) return null;
  return { operation, done: Math.min(done, total), total };
}

/** The outcome of a bulk delete: how many went, and the first failure when any did not. */
export function bulkDeleteToast(deletedCount: number, failures: readonly string[]): string {
  const removed = `Removed ${counted(deletedCount, 'item')}`;
  if (failures.length === 0) return removed;
  const kept = `${counted(failures.length, 'item')} kept`;
  return deletedCount === 0 ? `Error: ${failures[0]} (${kept})` : `Error: ${failures[0]} (${removed.toLowerCase()}, ${kept})`;
}

export function createAppStore(deps: StoreDeps): AppStore {
  const { service, runtime } = deps;
  const transfers = deps.transfers ?? null;

  // The list operations are called without checking for the bridge, so a missing bridge shows
  // up as a logged failure of the load.
  const requireService = (): BridgeService => {
    if (!service) throw new Error('the service bridge is not available');
    return service;
  };
  const later = (ms: number, run: () => unknown): void => {
    setTimeout(() => void run(), ms);
  };
  const preferences = createPreferenceSaver((changes) => (service?.SetPreferences ? service.SetPreferences(changes) : Promise.resolve()));
  // What the program keeps yields to what is newer here: a kept state being restored, a choice
  // already made in this load, and the theme this page's own storage holds (written at the
  // moment of the choice, where the program's copy follows a moment later).
  const newerHere = (key: string): boolean => (deps.restore !== undefined && key in deps.restore) || preferences.chosen().has(key);
  // Typing changes the search many times a frame; the list is asked for once per frame.
  const nextFrame = (run: () => void): void => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(run);
    else setTimeout(run, 0);
  };
  const instanceId = deps.instanceId ?? newPageInstanceId();

  return createStore<AppState>()((set, get) => {
    let toastsShown = 0;
    let hostAsked: Promise<PageHost> | null = null;
    const list = createListLoader({
      store: { getState: get, setState: set },
      service: requireService,
      instanceId,
      // The counts follow the data, 50 ms after the list that showed a change.
      fetchStats: () => later(50, () => get().fetchVaultStats()),
    });
    let searchPending = false;
    const stats: { running: Promise<void> | null; again: boolean } = { running: null, again: false };
    const statsNowAndLater = (): void => {
      void get().fetchVaultStats();
      later(200, () => get().fetchVaultStats());
    };
    // The day views move a day at a time; the ticks belong to the day left behind.
    const showDayAfter = (days: number): void => {
      set({ currentDate: shiftDate(get().currentDate, days), selectedIds: new Set() });
      void get().fetchClips();
    };
    const clipById = (id: string): ClipRecord | undefined => get().clips.find((c) => c.id === id);
    // A clip that is locked as secret or unlocked gets a new id from the back end (the id begins
    // with the content hash, which is keyed for secrets): the record, the open clip and the
    // ticks follow it, so the reload that comes next finds the clip still chosen.
    const followNewId = (oldId: string, newId: string): void => {
      const { clips, selectedId, selectedIds } = get();
      const ticked = new Set(selectedIds);
      if (ticked.delete(oldId)) ticked.add(newId);
      set({
        clips: clips.map((c) => (c.id === oldId ? { ...c, id: newId } : c)),
        selectedId: selectedId === oldId ? newId : selectedId,
        selectedIds: ticked,
      });
    };
    // The row and panel actions say what happened, not what was hoped for: the success toast
    // once the back end has saved, or its error (a locked keyring, a title over the limit).
    const toastOutcome = async (saved: Promise<string | null>, success: string): Promise<void> => {
      const error = await saved;
      get().showToast(error === null ? success : `Error: ${error}`);
    };

    const supersedeLoads = (): void => list.supersedeLoads();
    // Rows removed here leave the whole list's count with them.
    const removeRows = (ids: ReadonlySet<string>): void => {
      const { clips, listTotal } = get();
      const kept = clips.filter((c) => !ids.has(c.id));
      set({ clips: kept, listTotal: listTotal === null ? null : Math.max(kept.length, listTotal - (clips.length - kept.length)) });
    };

    return {
      ...initialFields(deps.now ?? new Date()),
      ...restoredFields(deps.restore ?? {}),
      // Without a bridge no list ever comes: the page shows its empty vault at once.
      clipsLoaded: service === null,
      tagsLoaded: service === null,
      listComplete: service === null,

      fetchClips: () => list.load(),
      loadMoreClips: (rows) => list.loadMore(rows),
      loadAllClips: () => list.loadMore(Infinity),

      async removeClip(id) {
        try {
          await requireService().DeleteEntry(id);
        } catch (error) {
          console.error('Failed to delete clip:', error);
          return errorText(error);
        }
        removeRows(new Set([id]));
        supersedeLoads();
        statsNowAndLater();
        return null;
      },

      async updateClip(id, changes) {
        const before = clipById(id);
        set({ clips: get().clips.map((c) => (c.id === id ? { ...c, ...changes } : c)) });
        try {
          const svc = requireService();
          if (changes.pinned !== undefined) await svc.SetPinned(id, changes.pinned);
          if (changes.title !== undefined) await svc.UpdateEntryTitle(id, changes.title);
          if (changes.type !== undefined) {
            const newId = await svc.UpdateEntryType(id, changes.type);
            if (typeof newId === 'string' && newId !== '' && newId !== id) followNewId(id, newId);
          }
        } catch (error) {
          console.error('Failed updating clip:', error);
          // The row shows its real state again at once; the reload then brings the server's view
          // (a call before the failed one may have been saved).
          if (before) set({ clips: sortClips(get().clips.map((c) => (c.id === id ? before : c)), get().sortOrder) });
          list.markReordered();
          list.supersedeLoads();
          void get().fetchClips();
          return errorText(error);
        }
        supersedeLoads();
        if (changes.pinned === undefined && changes.type === undefined) return null;
        set({ clips: sortClips(get().clips, get().sortOrder) });
        list.markReordered();
        statsNowAndLater();
        if (changes.type !== undefined) later(150, () => get().fetchClips());
        return null;
      },

      async createManualClip(content, title, type) {
        const created = await requireService().CreateManualEntry(content, title, type);
        // The new clip is looked for in the list however far down it sorts, so it can be selected.
        await list.load(created?.id ? [toClipRecord(created)] : []);
        if (created?.id) set({ selectedId: created.id });
        get().showToast('Clip created');
        return created;
      },

      setSelectedId: (id) => set({ selectedId: id }),
      setCreatingNewClip: (creating) => set({ creatingNewClip: creating }),

      setActiveFilter(filter) {
        set({ activeFilter: filter, searchQuery: '', selectedIds: new Set() });
        later(10, () => get().fetchClips());
      },

      setSortOrder(order) {
        set({ sortOrder: order });
        void get().fetchClips();
      },

      incrementUsage(id) {
        set({ clips: get().clips.map((c) => (c.id === id ? { ...c, uses: c.uses + 1 } : c)) });
      },

      setSearchQuery(text) {
        set({ searchQuery: text, selectedIds: new Set() });
        if (searchPending) return;
        searchPending = true;
        nextFrame(() => {
          searchPending = false;
          void get().fetchClips();
        });
      },

      setSidebarWidth(width) {
        const sidebarWidth = Math.round(clamp(width, SIDEBAR_WIDTH_MIN, SIDEBAR_WIDTH_MAX));
        set({ sidebarWidth });
        preferences.save({ sidebarWidth });
      },
      setDetailWidth(width) {
        const detailWidth = Math.round(clamp(width, DETAIL_WIDTH_MIN, DETAIL_WIDTH_MAX));
        set({ detailWidth });
        preferences.save({ detailWidth });
      },
      toggleSidebar: () => set({ showSidebar: !get().showSidebar }),
      toggleDetailPanel() {
        const showDetailPanel = !get().showDetailPanel;
        set({ showDetailPanel });
        preferences.save({ showDetailPanel });
        preferences.flush();
      },

      showToast(message) {
        const shown = ++toastsShown;
        set({ toastMessage: message });
        // Each toast empties only itself: a short success toast shown just before an error must
        // not take the error off the screen before it can be read.
        later(isErrorToast(message) ? ERROR_TOAST_MS : TOAST_MS, () => {
          if (toastsShown === shown) set({ toastMessage: '' });
        });
      },

      async updateRetentionPolicy(enabled, days, minUsage) {
        set({ autoCleanEnabled: enabled, autoCleanDays: days, autoCleanUsage: minUsage });
        if (!service?.UpdateRetentionPolicy) return;
        try {
          await service.UpdateRetentionPolicy(enabled, days, minUsage);
        } catch (error) {
          console.error('Failed to update retention policy:', error);
        }
      },

      prevDate: () => showDayAfter(-1),
      nextDate: () => showDayAfter(1),

      toggleSelectId(id) {
        const next = new Set(get().selectedIds);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        set({ selectedIds: next });
      },
      selectAll: (ids) => set({ selectedIds: new Set(ids) }),
      clearSelection: () => set({ selectedIds: new Set() }),

      async bulkDelete() {
        const ticked = [...get().selectedIds];
        if (ticked.length === 0) return;
        const failures: string[] = [];
        const deleted = new Set<string>();
        await Promise.all(
          ticked.map(async (id) => {
            try {
              await requireService().DeleteEntry(id);
              deleted.add(id);
            } catch (error) {
              console.error('Delete failed:', id, error);
              failures.push(errorText(error));
            }
          }),
        );
        // Only what the back end deleted leaves the list; a failed one stays, still ticked.
        const { selectedId } = get();
        removeRows(deleted);
        set({
          selectedIds: new Set(ticked.filter((id) => !deleted.has(id))),
          selectedId: selectedId !== null && deleted.has(selectedId) ? null : selectedId,
        });
        if (deleted.size > 0) supersedeLoads();
        statsNowAndLater();
        get().showToast(bulkDeleteToast(deleted.size, failures));
      },

      fetchVaultStats() {
        if (!service?.GetVaultStats) return Promise.resolve();
        // Counting a large vault takes the program a while: while one count is on its way, the
        // calls meanwhile make one more count after it, which sees all their changes.
        if (stats.running) {
          stats.again = true;
          return stats.running;
        }
        const countVault = async (): Promise<void> => {
          do {
            stats.again = false;
            try {
              const counts = await service.GetVaultStats();
              if (counts && Object.keys(counts).length > 0) set({ vaultStats: { ...counts } });
            } catch (error) {
              console.error('Failed fetching vault stats:', error);
            }
          } while (stats.again);
          stats.running = null;
        };
        stats.running = countVault();
        return stats.running;
      },

      async fetchAppVersion() {
        if (!service?.GetAppVersion) return;
        try {
          set({ appVersion: await service.GetAppVersion() });
        } catch {
          console.warn('Could not load app version');
        }
      },

      async fetchAvailableTags() {
        if (!service?.GetAvailableTags) return set({ tagsLoaded: true });
        try {
          set({ tags: (await service.GetAvailableTags()) ?? [] });
        } catch (error) {
          console.error('Failed to fetch available tags:', error);
        }
        set({ tagsLoaded: true });
      },

      clearBundleProgress() {
        set({ bundleProgress: null });
      },

      loadPageHost() {
        hostAsked ??= (async (): Promise<PageHost> => {
          try {
            const host: PageHost = service && (await service.GetPageHost()) === 'browser' ? 'browser' : 'window';
            set({ pageHost: host });
            return host;
          } catch (error) {
            // The window's dialogs this time; the next dialog asks again.
            console.error('Could not learn where the page is shown:', error);
            hostAsked = null;
            return 'window';
          }
        })();
        return hostAsked;
      },

      async exportBundles(types, includeSecrets) {
        if (!service) throw new Error('not ready');
        return exportBundles(service, transfers, await get().loadPageHost(), types, includeSecrets);
      },

      uploadImportFile(file) {
        if (!transfers) return Promise.reject(new Error('not ready'));
        return transfers.upload(file);
      },

      discardImport(path) {
        service?.DiscardImport(path).catch((error: unknown) => console.error('Could not discard the import file:', error));
      },

      async initBridge() {
        // A change elsewhere: only what the rows on screen do not hold yet is fetched.
        runtime?.EventsOn(EVENTS.refresh, (payload) => list.refresh(payload));
        runtime?.EventsOn(EVENTS.secretModeAvailable, (payload) => {
          set({ secretModeUnavailable: secretModeUnavailableOf(payload) });
        });
        runtime?.EventsOn(EVENTS.indexing, (payload) => {
          set({ indexingPercent: indexingPercentOf(payload) });
        });
        runtime?.EventsOn(EVENTS.bundleProgress, (payload) => {
          const progress = bundleProgressOf(payload);
          if (progress) set({ bundleProgress: progress });
        });
        // The list, which takes longest, is asked for first and everything else beside it; its
        // rows are shown once the tags that style them are in (see ClipList).
        const listing = get().fetchClips();
        const loadSettings = async (): Promise<void> => {
          if (!service?.GetSettings) return;
          try {
            const settings = await service.GetSettings();
            if (settings) {
              set({
                autoCleanEnabled: settings.autoCleanEnabled,
                autoCleanDays: settings.autoCleanDays,
                autoCleanUsage: settings.autoCleanUsage,
              });
            }
          } catch {
            console.warn('Could not load retention settings');
          }
        };
        // The choices kept across restarts; the widths held to their bounds as the setters hold them.
        const loadPreferences = async (): Promise<void> => {
          if (!service?.GetPreferences) return;
          try {
            const kept = pagePreferencesOf(await service.GetPreferences());
            const { theme, sidebarWidth, detailWidth, showDetailPanel } = Object.fromEntries(
              Object.entries(kept).filter(([key]) => !newerHere(key)),
            ) as typeof kept;
            const localTheme = deps.localTheme ?? null;
            if (theme !== undefined && localTheme !== null && localTheme !== theme) preferences.save({ theme: localTheme as Preferences['theme'] });
            set({
              ...(theme !== undefined && localTheme === null && { theme }),
              ...(sidebarWidth !== undefined && { sidebarWidth: clamp(sidebarWidth, SIDEBAR_WIDTH_MIN, SIDEBAR_WIDTH_MAX) }),
              ...(detailWidth !== undefined && { detailWidth: clamp(detailWidth, DETAIL_WIDTH_MIN, DETAIL_WIDTH_MAX) }),
              ...(showDetailPanel !== undefined && { showDetailPanel }),
            });
          } catch {
            console.warn('Could not load the preferences');
          }
        };
        await Promise.all([loadSettings(), loadPreferences(), get().fetchAppVersion(), get().fetchAvailableTags()]);
        void listing;
      },

      followClock(now) {
        const today = localDateString(now);
        const { today: before, currentDate } = get();
        if (today === before) return;
        if (currentDate !== before) {
          set({ today });
          return;
        }
        set({ today, currentDate: today, selectedIds: new Set() });
        void get().fetchClips();
      },

      setRenamingId: (id) => set({ renamingId: id }),
      beginEditing: (id) => set({ editingId: id }),

      endEditing(id) {
        const { editingId, clips, selectedId } = get();
        if (editingId !== id) return;
        if (!clips.some((c) => c.id === id && c.removedElsewhere)) {
          set({ editingId: null });
          return;
        }
        const rest = clips.filter((c) => c.id !== id);
        set({ editingId: null, clips: rest, selectedId: selectedId === id ? (rest[0]?.id ?? null) : selectedId });
      },

      async pasteClip(id) {
        const clip = clipById(id);
        const name = clip ? displayTitle(clip) : id;
        if (!service?.SelectForPaste) {
          get().showToast(`Ready to Paste: ${name}`);
          return;
        }
        try {
          await service.SelectForPaste(id);
        } catch (error) {
          get().showToast(`Error: ${errorText(error)}`);
          return;
        }
        get().incrementUsage(id);
        void get().fetchClips();
        get().showToast(`Ready to Paste: ${name}`);
      },

      async toggleSecretLock(id) {
        const clip = clipById(id);
        if (!clip) return;
        if (clip.type === 'secret') {
          await toastOutcome(get().updateClip(id, { type: clip.originalType || 'text' }), 'Removed Secret lock');
        } else {
          await toastOutcome(get().updateClip(id, { originalType: clip.type, type: 'secret' }), 'Locked as Secret');
        }
      },

      async togglePin(id) {
        const clip = clipById(id);
        if (!clip) return;
        await toastOutcome(get().updateClip(id, { pinned: !clip.pinned }), clip.pinned ? 'Unpinned' : 'Pinned');
      },

      async deleteClip(id, name) {
        const error = await get().removeClip(id);
        if (error === null && get().selectedId === id) set({ selectedId: null });
        get().showToast(error === null ? `Removed: ${name}` : `Error: ${error}`);
      },

      renameClip(id, text) {
        const clip = clipById(id);
        const title = text.trim();
        if (!clip || title === '' || title === clip.title) return false;
        void toastOutcome(get().updateClip(id, { title }), 'Title updated');
        return true;
      },

      setTheme: (choice) => set({ theme: choice }),
      savePreferences(changes) {
        preferences.save(changes);
        preferences.flush();
      },
      clearRestoredScrollTop: () => set({ restoredScrollTop: null }),
    };
  });
}

