// The state a released web view keeps: what the page gives the shell comes back as the same
// page, a mangled state restores only its well-formed fields, and no state means the defaults.
import { describe, expect, it } from 'vitest';
import { pageStateFromHash } from '../bridge';
import { createAppStore, initialFields, keptPageState } from '../store/appStore';
import { pageStateText, parsePageState } from './pageState';

const NOW = new Date('2025-03-07T12:00:00Z');
const KEPT = [
  'activeFilter', 'currentDate', 'today', 'searchQuery', 'sortOrder', 'selectedId',
  'sidebarWidth', 'detailWidth', 'showSidebar', 'showDetailPanel',
] as const;

describe('the kept page state', () => {
  it('brings a new page back to where the old one was', () => {
    const before = createAppStore({ service: null, runtime: null, now: NOW });
    before.setState({
      activeFilter: 'code', currentDate: '2025-03-01', today: '2025-03-06', searchQuery: ' a&b=%25 ', sortOrder: 'mostUsed',
      selectedId: 'abc', sidebarWidth: 222, detailWidth: 333, showSidebar: false, showDetailPanel: false,
    });
    const text = pageStateText(keptPageState(before.getState(), 1234));
    // The shell puts the text in the address, URI-encoded, beside the token.
    const hash = `#token=${'ab'.repeat(32)}&state=${encodeURIComponent(text)}`;
    const after = createAppStore({ service: null, runtime: null, now: NOW, restore: parsePageState(pageStateFromHash(hash)) });
    for (const key of KEPT) expect(after.getState()[key]).toEqual(before.getState()[key]);
    expect(after.getState().restoredScrollTop).toBe(1234);
    // A state asked for again before the list has scrolled keeps the position it was given.
    expect(keptPageState(after.getState(), 0).recentScrollTop).toBe(1234);
  });

  it.each([
    ['no state', `#token=${'ab'.repeat(32)}`],
    ['a text that is not JSON', '#token=ab&state=%7Bnot'],
    ['a bad escape', '#state=%E0%A4%A'],
    ['JSON that is not an object', `#state=${encodeURIComponent('[1,2]')}`],
  ])('with %s the page starts from its defaults', (_name, hash) => {
    const store = createAppStore({ service: null, runtime: null, now: NOW, restore: parsePageState(pageStateFromHash(hash)) });
    // (Without a bridge the list and the tags count as loaded, the list as whole, from the start.)
    const { clipsLoaded: _loaded, listComplete: _whole, tagsLoaded: _tags, ...defaults } = initialFields(NOW);
    expect(store.getState()).toMatchObject(defaults);
  });

  it('restores the well-formed fields of a mangled state and holds widths to their bounds', () => {
    const restored = parsePageState(
      JSON.stringify({
        activeFilter: 'everything', currentDate: '7 March', today: '2025-03-07', searchQuery: 42, sortOrder: 'oldest',
        selectedId: null, sidebarWidth: 9999, detailWidth: 'wide', showSidebar: 'yes', showDetailPanel: false, recentScrollTop: -5,
      }),
    );
    expect(restored).toEqual({ today: '2025-03-07', selectedId: null, sidebarWidth: 9999, showDetailPanel: false });
    const store = createAppStore({ service: null, runtime: null, now: NOW, restore: restored });
    expect(store.getState()).toMatchObject({ activeFilter: 'all', sidebarWidth: 350, detailWidth: 280, showDetailPanel: false, restoredScrollTop: null });
  });

  it('is offered to the window as a JSON text', async () => {
    const { appStore } = await import('../store');
    appStore.setState({ searchQuery: 'kept' });
    const offered = JSON.parse(window.brindlemoorPageState?.() ?? 'null') as Record<string, unknown>;
    expect(offered).toMatchObject({ searchQuery: 'kept', activeFilter: 'all', recentScrollTop: 0 });
    appStore.setState({ searchQuery: '' });
  });
});
