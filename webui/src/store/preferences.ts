// The page's choices that outlive a restart of the program: the theme, the two column widths and
// whether the detail panel shows. The program keeps them (preferences.json), because the page's
// own storage belongs to an address whose port changes at every start. They are read once when
// the bridge starts, and each change is saved once it settles: a drag of a column edge sends its
// last width, not every width on the way.
import type { Preferences } from '../lib/records';

/** The page's fields that the preferences set, each present only when the program holds it. */
export interface PagePreferences {
  theme?: string;
  sidebarWidth?: number;
  detailWidth?: number;
  showDetailPanel?: boolean;
}

const THEMES = new Set(['dark', 'light', 'system']);
const isWidth = (value: unknown): value is number => typeof value === 'number' && Number.isInteger(value) && value >= 0;

/** What of an answer of GetPreferences the page can use; a key of the wrong kind is left out. */
export function pagePreferencesOf(value: unknown): PagePreferences {
  if (typeof value !== 'object' || value === null) return {};
  const prefs = value as Partial<Record<keyof Preferences, unknown>>;
  const out: PagePreferences = {};
  if (typeof prefs.theme === 'string' && THEMES.has(prefs.theme)) out.theme = prefs.theme;
  if (isWidth(prefs.sidebarWidth)) out.sidebarWidth = prefs.sidebarWidth;
  if (isWidth(prefs.detailWidth)) out.detailWidth = prefs.detailWidth;
  if (typeof prefs.showDetailPanel === 'boolean') out.showDetailPanel = prefs.showDetailPanel;
  return out;
}

/** The waiting time after a change before it is saved; later changes in it are saved with it. */
export const PREFERENCE_SAVE_DELAY_MS = 400;

export interface PreferenceSaver {
  /** Saves these keys once the changes settle, merged with others waiting. */
  save(changes: Partial<Preferences>): void;
  /** Sends what is waiting now (a single choice such as a click, or the page going away). */
  flush(): void;
  /** The keys saved during this page load: choices made here, newer than the program's. */
  chosen(): ReadonlySet<string>;
}

/** Coalesces changes and sends them through `send`; a failed save is told on the console. */
export function createPreferenceSaver(send: (changes: Partial<Preferences>) => Promise<void>, delayMs = PREFERENCE_SAVE_DELAY_MS): PreferenceSaver {
  let waiting: Partial<Preferences> = {};
  let timer: ReturnType<typeof setTimeout> | undefined;
  const chosen = new Set<string>();
  const flush = (): void => {
    clearTimeout(timer);
    timer = undefined;
    const changes = waiting;
    waiting = {};
    if (Object.keys(changes).length === 0) return;
    send(changes).catch((error: unknown) => console.error('Could not save the preferences:', error));
  };
  return {
    save(changes) {
      for (const key of Object.keys(changes)) chosen.add(key);
      waiting = { ...waiting, ...changes };
      clearTimeout(timer);
      timer = setTimeout(flush, delayMs);
    },
    flush,
    chosen: () => chosen,
  };
}
