// The theme choice: "dark", "light" or "system" (follow the OS), kept in local storage.

export const THEME_STORAGE_KEY = 'brindlemoor-theme';
export const LIGHT_QUERY = '(prefers-color-scheme: light)';

/** The stored choice, or "system" when nothing (or nothing readable) is stored. */
export function readThemeChoice(storage: Pick<Storage, 'getItem'> | null): string {
  return storedThemeChoice(storage) ?? 'system';
}

/** The palette a choice shows; an unknown choice shows dark. */
export function resolveTheme(choice: string, prefersLight: boolean): 'light' | 'dark' {
  if (choice === 'light') return 'light';
  if (choice === 'system') return prefersLight ? 'light' : 'dark';
  return 'dark';
}

/** The theme button's cycle: dark → light → system → dark; anything unknown goes to dark. */
export function nextThemeChoice(choice: string): string {
  if (choice === 'dark') return 'light';
  if (choice === 'light') return 'system';
  return 'dark';
}

/** The choice this page's storage holds, or null when it holds none (or cannot be read). */
export function storedThemeChoice(storage: Pick<Storage, 'getItem'> | null): string | null {
  try {
    return storage?.getItem(THEME_STORAGE_KEY) || null;
  } catch {
    return null;
  }
}

export function storeThemeChoice(storage: Pick<Storage, 'setItem'> | null, choice: string): void {
  try {
    storage?.setItem(THEME_STORAGE_KEY, choice);
  } catch (error) {
    console.warn('Could not store the theme choice', error);
  }
}

/**
 * Keeps `data-theme` of the root element in step with a choice; for "system" it follows the OS
 * scheme live. Returns a function that stops following.
 */
export function applyTheme(root: HTMLElement, choice: string, matchMedia: ((query: string) => MediaQueryList) | null): () => void {
  const query = matchMedia ? matchMedia(LIGHT_QUERY) : null;
  const apply = (): void => root.setAttribute('data-theme', resolveTheme(choice, query?.matches ?? false));
  apply();
  if (choice !== 'system' || !query) return () => undefined;
  query.addEventListener('change', apply);
  return () => query.removeEventListener('change', apply);
}
