// The page's one store, bound to the bridge of this page load, and the hook that reads it.
import { useStore as useZustandStore } from 'zustand';
import { bridge } from '../bridge';
import { createAppStore, type AppState } from './appStore';

export const appStore = createAppStore({ service: bridge.service, runtime: bridge.runtime });

/** Reads a slice of the store and re-renders when it changes: `useStore((s) => s.clips)`. */
export function useStore<T>(selector: (state: AppState) => T): T {
  return useZustandStore(appStore, selector);
}

export type { AppState } from './appStore';
