// The page's one theme choice: read from local storage when the page mounts (or kept by the
// program, see store/preferences), applied to the root element (following the OS scheme live
// for "system"), cycled by the title bar's button.
import { useLayoutEffect } from 'react';
import { appStore, useStore } from '../store';
import type { Preferences } from './records';
import { applyTheme, nextThemeChoice, storedThemeChoice, storeThemeChoice } from './theme';

const storage = (): Storage | null => (typeof localStorage === 'undefined' ? null : localStorage);

/**
 * Reads the stored choice once and keeps `data-theme` in step with the store's `theme`, both
 * before the browser paints: the first frame is drawn in the chosen palette, not in the default
 * one and then again.
 */
export function useThemeController(): void {
  const theme = useStore((s) => s.theme);
  useLayoutEffect(() => {
    // Without a stored choice the store's own stands: "system", or the program's kept choice
    // when that arrived before this first render.
    const stored = storedThemeChoice(storage());
    if (stored !== null) appStore.getState().setTheme(stored);
  }, []);
  useLayoutEffect(() => applyTheme(document.documentElement, theme, window.matchMedia?.bind(window) ?? null), [theme]);
}

/** Moves to the next choice and stores it at once, in the page and with the program. */
export function toggleTheme(): void {
  const next = nextThemeChoice(appStore.getState().theme);
  storeThemeChoice(storage(), next);
  appStore.getState().setTheme(next);
  appStore.getState().savePreferences({ theme: next as Preferences['theme'] });
}
