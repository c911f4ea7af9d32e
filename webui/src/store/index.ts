// The page's one store, bound to the bridge of this page load, and the hook that reads it.
import { useStore as useZustandStore } from 'zustand';
import { bridge, keptPageStateText } from '../bridge';
import { pageStateText, parsePageState } from '../lib/pageState';
import { storedThemeChoice } from '../lib/theme';
import { createAppStore, keptPageState, type AppState } from './appStore';

export const appStore = createAppStore({
  service: bridge.service,
  runtime: bridge.runtime,
  transfers: bridge.transfers,
  restore: parsePageState(keptPageStateText),
  localTheme: storedThemeChoice(typeof localStorage === 'undefined' ? null : localStorage),
});

declare global {
  interface Window {
    /** The page's state as JSON text, asked for by the window before it releases its web view. */
    brindlemoorPageState?: () => string;
  }
}

if (typeof window !== 'undefined') {
  window.brindlemoorPageState = () => {
    const recent = document.querySelector<HTMLElement>('.recent-group');
    return pageStateText(keptPageState(appStore.getState(), recent?.scrollTop ?? 0));
  };
}

/** Reads a slice of the store and re-renders when it changes: `useStore((s) => s.clips)`. */
export function useStore<T>(selector: (state: AppState) => T): T {
  return useZustandStore(appStore, selector);
}

export type { AppState } from './appStore';
