import { describe, expect, it } from 'vitest';
import { appStore } from '../store';
import { THEME_STORAGE_KEY } from './theme';
import { toggleTheme } from './themeController';

describe('toggleTheme', () => {
  it.each([
    ['system', 'dark'],
    ['purple', 'dark'],
    ['dark', 'light'],
    ['light', 'system'],
  ])('moves %s to %s and stores it at once', (from, to) => {
    appStore.getState().setTheme(from);
    toggleTheme();
    expect(appStore.getState().theme).toBe(to);
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe(to);
  });
});
