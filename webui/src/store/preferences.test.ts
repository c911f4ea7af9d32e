import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppStore } from './appStore';
import { entry, fakeRuntime, fakeService, paged } from './fakeBridge';
import { createPreferenceSaver, pagePreferencesOf, PREFERENCE_SAVE_DELAY_MS } from './preferences';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('preferences from the program', () => {
  it.each([
    ['every key', { theme: 'light', sidebarWidth: 200, detailWidth: 300, showDetailPanel: false }, { theme: 'light', sidebarWidth: 200, detailWidth: 300, showDetailPanel: false }],
    ['keys of the wrong kind left out', { theme: 'purple', sidebarWidth: 20.5, detailWidth: '300', showDetailPanel: 1 }, {}],
    ['keys of a newer version ignored', { theme: 'dark', fromLater: true }, { theme: 'dark' }],
    ['no object', null, {}],
  ])('%s', (_name, answer, expected) => {
    expect(pagePreferencesOf(answer)).toEqual(expected);
  });
});

describe('saving preferences', () => {
  it('sends the settled changes once, merged', async () => {
    const send = vi.fn(() => Promise.resolve());
    const saver = createPreferenceSaver(send);
    saver.save({ sidebarWidth: 150 });
    vi.advanceTimersByTime(PREFERENCE_SAVE_DELAY_MS - 1);
    saver.save({ sidebarWidth: 190 });
    saver.save({ theme: 'dark' });
    expect(send).not.toHaveBeenCalled();
    vi.advanceTimersByTime(PREFERENCE_SAVE_DELAY_MS);
    expect(send).toHaveBeenCalledTimes(1);
    expect(send).toHaveBeenCalledWith({ sidebarWidth: 190, theme: 'dark' });
  });

  it('are read at start, held to the bounds, and changed widths and panel are saved', async () => {
    const fake = fakeService({
      GetPreferences: () => ({ theme: 'light', sidebarWidth: 9999, detailWidth: 300, showDetailPanel: false }),
      GetClipsPage: paged(() => [entry('a')]),
    });
    const store = createAppStore({ service: fake.service, runtime: fakeRuntime().runtime, now: new Date('2025-03-07T12:00:00Z') });
    await store.getState().initBridge();
    expect(store.getState()).toMatchObject({ theme: 'light', sidebarWidth: 350, detailWidth: 300, showDetailPanel: false });

    store.getState().setSidebarWidth(201.4);
    store.getState().setSidebarWidth(222.6);
    store.getState().toggleDetailPanel();
    vi.advanceTimersByTime(PREFERENCE_SAVE_DELAY_MS);
    expect(fake.named('SetPreferences')).toEqual([[{ sidebarWidth: 223, showDetailPanel: true }]]);
  });

  it('yield to a kept state, to choices made in this load and to the theme this page stored', async () => {
    const fake = fakeService({
      GetPreferences: () => ({ theme: 'light', sidebarWidth: 300, detailWidth: 300, showDetailPanel: true }),
      GetClipsPage: paged(() => [entry('a')]),
    });
    const store = createAppStore({
      service: fake.service, runtime: fakeRuntime().runtime, now: new Date('2025-03-07T12:00:00Z'),
      restore: { showDetailPanel: false }, localTheme: 'dark',
    });
    store.getState().setDetailWidth(250);
    await store.getState().initBridge();
    expect(store.getState()).toMatchObject({ sidebarWidth: 300, detailWidth: 250, showDetailPanel: false });
    vi.advanceTimersByTime(PREFERENCE_SAVE_DELAY_MS);
    // The page's stored theme is the newer: the program is told, not the page.
    expect(fake.named('SetPreferences')).toEqual([[{ detailWidth: 250, theme: 'dark' }]]);
  });
});
