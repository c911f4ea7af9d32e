import { describe, expect, it } from 'vitest';
import { applyTheme, nextThemeChoice, readThemeChoice, resolveTheme, THEME_STORAGE_KEY } from './theme';

describe('theme rules', () => {
  it.each([
    ['dark', false, 'dark', 'light'],
    ['light', false, 'light', 'system'],
    ['system', true, 'light', 'dark'],
    ['system', false, 'dark', 'dark'],
    ['purple', true, 'dark', 'dark'],
  ])('choice %s (OS light %s) shows %s, toggles to %s', (choice, prefersLight, shown, next) => {
    expect(resolveTheme(choice, prefersLight)).toBe(shown);
    expect(nextThemeChoice(choice)).toBe(next);
  });

  it.each([
    [null, 'system'],
    ['', 'system'],
    ['light', 'light'],
    ['purple', 'purple'],
  ])('stored %o reads as %o', (stored, choice) => {
    const storage = { getItem: (key: string) => (key === THEME_STORAGE_KEY ? stored : null) };
    expect(readThemeChoice(storage)).toBe(choice);
  });
});

describe('applyTheme', () => {
  const fakeMedia = (initial: boolean) => {
    const listeners = new Set<() => void>();
    const query = {
      matches: initial,
      addEventListener: (_: string, l: () => void) => listeners.add(l),
      removeEventListener: (_: string, l: () => void) => listeners.delete(l),
    };
    const flip = (matches: boolean): void => {
      query.matches = matches;
      listeners.forEach((l) => l());
    };
    return { matchMedia: () => query as unknown as MediaQueryList, flip, listeners };
  };

  it('follows the OS scheme live while "system" is chosen, and stops when released', () => {
    const root = document.createElement('html');
    const media = fakeMedia(false);
    const stop = applyTheme(root, 'system', media.matchMedia);
    expect(root.dataset.theme).toBe('dark');
    media.flip(true);
    expect(root.dataset.theme).toBe('light');
    stop();
    expect(media.listeners.size).toBe(0);
  });

  it('ignores the OS scheme for a fixed choice', () => {
    const root = document.createElement('html');
    const media = fakeMedia(true);
    applyTheme(root, 'dark', media.matchMedia);
    media.flip(true);
    expect(root.dataset.theme).toBe('dark');
    expect(media.listeners.size).toBe(0);
  });
});
