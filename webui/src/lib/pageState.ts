// What the page keeps when the window lets go of its web view while hidden: the shell asks the
// page for it (`window.brindlemoorPageState()`) before the view goes, and opens the new view with
// it in the address (`#token=…&state=<json>`). The page then starts where the user left it: the
// same filter, day, search, sort order, selected clip, columns and scroll position of the list.
// A page opened without it starts from its defaults.
import { FILTERS, SORT_ORDERS, type Filter, type SortOrder } from './records';

export interface PageState {
  activeFilter: Filter;
  currentDate: string;
  /** The day the clock was last looked at, so that a view of that day still follows midnight. */
  today: string;
  searchQuery: string;
  sortOrder: SortOrder;
  selectedId: string | null;
  sidebarWidth: number;
  detailWidth: number;
  showSidebar: boolean;
  showDetailPanel: boolean;
  /** How far the list of recent clips was scrolled, in pixels. */
  recentScrollTop: number;
}

const DAY = /^\d{4}-\d{2}-\d{2}$/;

// Each field is taken only when it has its own kind of value: a state written by another version
// of the page, or mangled on its way, restores what it can and leaves the rest at the defaults.
const READERS: { [K in keyof PageState]: (value: unknown) => value is PageState[K] } = {
  activeFilter: (v): v is Filter => (FILTERS as readonly unknown[]).includes(v),
  currentDate: (v): v is string => typeof v === 'string' && DAY.test(v),
  today: (v): v is string => typeof v === 'string' && DAY.test(v),
  searchQuery: (v): v is string => typeof v === 'string',
  sortOrder: (v): v is SortOrder => (SORT_ORDERS as readonly unknown[]).includes(v),
  selectedId: (v): v is string | null => v === null || typeof v === 'string',
  sidebarWidth: (v): v is number => typeof v === 'number' && Number.isFinite(v),
  detailWidth: (v): v is number => typeof v === 'number' && Number.isFinite(v),
  showSidebar: (v): v is boolean => typeof v === 'boolean',
  showDetailPanel: (v): v is boolean => typeof v === 'boolean',
  recentScrollTop: (v): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0,
};

/** The fields of a kept state that are well formed; nothing for a text that is not one. */
export function parsePageState(text: string | null): Partial<PageState> {
  if (text === null) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    console.warn('Ignoring a kept page state that is not JSON');
    return {};
  }
  if (typeof parsed !== 'object' || parsed === null) return {};
  const source = parsed as Record<string, unknown>;
  const state: Partial<Record<keyof PageState, unknown>> = {};
  for (const key of Object.keys(READERS) as (keyof PageState)[]) {
    if (READERS[key](source[key])) state[key] = source[key];
  }
  return state as Partial<PageState>;
}

/** The state as the shell keeps it: a JSON text. */
export function pageStateText(state: PageState): string {
  return JSON.stringify(state);
}
