// The page store: every piece of interface state and every action that changes it. Components
// read fields and call actions; service calls go through the bridge handed in at creation, so
// tests can build a store over a fake bridge.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { EVENTS, type Runtime, type Service } from '../bridge';
import { counted, displayTitle, isDayView, isSearching, keepForFilter, sortClips, toClipRecord, typeFilterFor } from '../lib/clips';
import { localDateString, shiftDate } from '../lib/dates';
import { errorText } from '../lib/errorText';
import type { BundleProgress, ClipChanges, ClipRecord, Entry, Filter, SortOrder, Tag, VaultStats } from '../lib/records';

export const SIDEBAR_WIDTH_MIN = 140;
export const SIDEBAR_WIDTH_MAX = 350;
export const DETAIL_WIDTH_MIN = 220;
export const DETAIL_WIDTH_MAX = 500;
export const TOAST_MS = 2500;

export interface AppFields {
  clips: ClipRecord[];
  tags: Tag[];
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
  /** Why secret clips cannot be used ("keyring_locked"), as the program said at start; null when they can. */
  secretModeUnavailable: string | null;
}

export interface AppActions {
  /** Loads the list for the current filter, search, day and sort order. */
  fetchClips(): Promise<void>;
  /** Deletes on the back end, then drops the record; the selection is left to the caller. */
  removeClip(id: string): Promise<void>;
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
  /** Start-up with the bridge: events, settings, version, tags, then the list. */
  initBridge(): Promise<void>;

  // Shared by the rows, the detail panel and the keyboard, which all offer the same actions.
  /** "Use for Paste": puts the clip on the clipboard, counts the use and toasts the outcome. */
  pasteClip(id: string): Promise<void>;
  /** Locks a clip as a secret, or returns a secret to the type it had. */
  toggleSecretLock(id: string): void;
  /** Retitles a clip when the trimmed text is non-blank and new; returns whether it did. */
  renameClip(id: string, text: string): boolean;
  /** Keeps `theme` equal to the theme controller's choice. */
  setTheme(choice: string): void;
}

export type AppState = AppFields & AppActions;
export type AppStore = StoreApi<AppState>;

export interface StoreDeps {
  service: Service | null;
  runtime: Runtime | null;
  /** The moment the page loaded; sets the first day shown. */
  now?: Date;
}

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

export function initialFields(now: Date): AppFields {
  return {
    clips: [],
    tags: [],
    selectedId: null,
    vaultStats: { total: 0, secret: 0 },
    appVersion: '',
    activeFilter: 'all',
    searchQuery: '',
    toastMessage: '',
    currentDate: localDateString(now),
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
    secretModeUnavailable: null,
  };
}

/** The reason in a "secretModeAvailable" event that says secrets cannot be used; null otherwise. */
export function secretModeUnavailableOf(payload: unknown): string | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { available, reason } = payload as Record<string, unknown>;
  if (available !== false) return null;
  return typeof reason === 'string' && reason !== '' ? reason : 'unavailable';
}

/** The payload of a "bundle:progress" event, or null when it is not one. */
export function bundleProgressOf(payload: unknown): BundleProgress | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { operation, done, total } = payload as Record<string, unknown>;
  if (operation !== 'import' && operation !== 'export') return null;
  if (typeof done !== 'number' || typeof total !== 'number' || !(total > 0) || done < 0) return null;
  return { operation, done: Math.min(done, total), total };
}

export function createAppStore(deps: StoreDeps): AppStore {
  const { service, runtime } = deps;

  // The list operations are called without checking for the bridge, so a missing bridge shows
  // up as a logged failure of the load.
  const requireService = (): Service => {
    if (!service) throw new Error('the service bridge is not available');
    return service;
  };
  const later = (ms: number, run: () => unknown): void => {
    setTimeout(() => void run(), ms);
  };

  return createStore<AppState>()((set, get) => {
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
    // The row and panel actions toast at once; a save that then fails (a locked keyring, a
    // title over the limit) replaces that toast with the back end's message.
    const reportFailure = (saved: Promise<string | null>): void => {
      void saved.then((error) => error !== null && get().showToast(`Error: ${error}`));
    };

    const loadEntries = (): Promise<Entry[] | null> => {
      const { activeFilter, searchQuery, currentDate } = get();
      const typeFilter = typeFilterFor(activeFilter);
      const svc = requireService();
      const searching = isSearching(searchQuery);
      if (isDayView(activeFilter)) {
        return searching
          ? svc.SearchEntriesByDate(searchQuery, currentDate, typeFilter)
          : svc.GetEntriesByDate(currentDate, typeFilter);
      }
      return searching ? svc.SearchAllEntries(searchQuery, typeFilter) : svc.GetAllEntries(typeFilter);
    };

    return {
      ...initialFields(deps.now ?? new Date()),

      async fetchClips() {
        let entries: Entry[] | null;
        try {
          entries = await loadEntries();
        } catch (error) {
          console.error('Failed to load clips:', error);
          return;
        }
        const { activeFilter, sortOrder, selectedId } = get();
        const clips = sortClips(keepForFilter((entries ?? []).map(toClipRecord), activeFilter), sortOrder);
        let nextSelected = selectedId;
        if (clips.length === 0) nextSelected = null;
        else if (!clips.some((c) => c.id === selectedId)) nextSelected = clips[0].id;
        set({ clips, selectedId: nextSelected });
        later(50, () => get().fetchVaultStats());
      },

      async removeClip(id) {
        try {
          await requireService().DeleteEntry(id);
        } catch (error) {
          console.error('Failed to delete clip:', error);
          return;
        }
        set({ clips: get().clips.filter((c) => c.id !== id) });
        statsNowAndLater();
      },

      async updateClip(id, changes) {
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
          void get().fetchClips();
          return errorText(error);
        }
        if (changes.pinned === undefined && changes.type === undefined) return null;
        set({ clips: sortClips(get().clips, get().sortOrder) });
        statsNowAndLater();
        if (changes.type !== undefined) later(150, () => get().fetchClips());
        return null;
      },

      async createManualClip(content, title, type) {
        const created = await requireService().CreateManualEntry(content, title, type);
        await get().fetchClips();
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
        void get().fetchClips();
      },

      setSidebarWidth: (width) => set({ sidebarWidth: clamp(width, SIDEBAR_WIDTH_MIN, SIDEBAR_WIDTH_MAX) }),
      setDetailWidth: (width) => set({ detailWidth: clamp(width, DETAIL_WIDTH_MIN, DETAIL_WIDTH_MAX) }),
      toggleSidebar: () => set({ showSidebar: !get().showSidebar }),
      toggleDetailPanel: () => set({ showDetailPanel: !get().showDetailPanel }),

      showToast(message) {
        set({ toastMessage: message });
        // Never cancelled: each toast empties whatever is showing when its time is up.
        later(TOAST_MS, () => set({ toastMessage: '' }));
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
        await Promise.all(
          ticked.map(async (id) => {
            try {
              await requireService().DeleteEntry(id);
            } catch (error) {
              console.error('Delete failed:', id, error);
            }
          }),
        );
        const gone = new Set(ticked);
        const { clips, selectedId } = get();
        set({
          clips: clips.filter((c) => !gone.has(c.id)),
          selectedIds: new Set(),
          selectedId: selectedId !== null && gone.has(selectedId) ? null : selectedId,
        });
        statsNowAndLater();
        get().showToast(`Removed ${counted(ticked.length, 'item')}`);
      },

      async fetchVaultStats() {
        if (!service?.GetVaultStats) return;
        try {
          const stats = await service.GetVaultStats();
          if (stats && Object.keys(stats).length > 0) set({ vaultStats: { ...stats } });
        } catch (error) {
          console.error('Failed fetching vault stats:', error);
        }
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
        if (!service?.GetAvailableTags) return;
        try {
          set({ tags: (await service.GetAvailableTags()) ?? [] });
        } catch (error) {
          console.error('Failed to fetch available tags:', error);
        }
      },

      clearBundleProgress() {
        set({ bundleProgress: null });
      },

      async initBridge() {
        runtime?.EventsOn(EVENTS.refresh, () => void get().fetchClips());
        runtime?.EventsOn(EVENTS.secretModeAvailable, (payload) => {
          set({ secretModeUnavailable: secretModeUnavailableOf(payload) });
        });
        runtime?.EventsOn(EVENTS.bundleProgress, (payload) => {
          const progress = bundleProgressOf(payload);
          if (progress) set({ bundleProgress: progress });
        });
        if (service?.GetSettings) {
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
        }
        await get().fetchAppVersion();
        await get().fetchAvailableTags();
        void get().fetchClips();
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

      toggleSecretLock(id) {
        const clip = clipById(id);
        if (!clip) return;
        if (clip.type === 'secret') {
          reportFailure(get().updateClip(id, { type: clip.originalType || 'text' }));
          get().showToast('Removed Secret lock');
        } else {
          reportFailure(get().updateClip(id, { originalType: clip.type, type: 'secret' }));
          get().showToast('Locked as Secret');
        }
      },

      renameClip(id, text) {
        const clip = clipById(id);
        const title = text.trim();
        if (!clip || title === '' || title === clip.title) return false;
        reportFailure(get().updateClip(id, { title }));
        get().showToast('Title updated');
        return true;
      },

      setTheme: (choice) => set({ theme: choice }),
    };
  });
}

