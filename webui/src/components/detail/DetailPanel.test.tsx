// The panel's life cycle over a stand-in bridge: what is loaded for which kind, the secret never
// shown, an empty text that stays "Loading...", and open editors that outlive list reloads.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ClipRecord } from '../../lib/records';
import { appStore } from '../../store';
import { DetailPanel } from './DetailPanel';

const service = vi.hoisted(() => ({
  GetEntryContent: vi.fn<(id: string) => Promise<string>>(),
  GetImageDataURL: vi.fn<(id: string) => Promise<string>>(),
}));
vi.mock('../../bridge', async (original) => ({
  ...(await original<typeof import('../../bridge')>()),
  service,
  runtime: null,
  bridge: { service, runtime: null },
}));

const clip = (over: Partial<ClipRecord>): ClipRecord => ({
  id: 'c1c1c1c1c1',
  type: 'text',
  originalType: 'text',
  title: 'Shown',
  prev: '',
  time: '2025-03-07T10:00:00Z',
  pinned: false,
  uses: 0,
  ...over,
});

/** Shows the record and lets its content arrive. */
async function showClip(record: ClipRecord): Promise<void> {
  await act(async () => appStore.setState({ clips: [record], selectedId: record.id }));
}

beforeEach(() => {
  service.GetEntryContent.mockReset().mockResolvedValue('full text');
  service.GetImageDataURL.mockReset().mockResolvedValue('data:image/png;base64,AAAA');
});
afterEach(() => act(() => appStore.setState({ clips: [], selectedId: null })));

it('loads the text kinds and secrets by id, images as data URLs, and one-time codes not at all', async () => {
  render(<DetailPanel />);
  for (const type of ['code', 'secret', 'image', 'mfa']) await showClip(clip({ id: `${type}-id`, type }));
  expect(service.GetEntryContent.mock.calls.map(([id]) => id)).toEqual(['code-id', 'secret-id']);
  expect(service.GetImageDataURL.mock.calls.map(([id]) => id)).toEqual(['image-id']);
});

it('never shows the text of a secret', async () => {
  service.GetEntryContent.mockResolvedValue('the plaintext');
  render(<DetailPanel />);
  await showClip(clip({ type: 'secret' }));
  await screen.findByText('Encrypted in OS keychain. Content only released on Paste.');
  expect(document.body.textContent).not.toContain('the plaintext');
  expect(screen.queryByRole('button', { name: 'Edit Content' })).toBeNull();
});

it('keeps "Loading..." for an empty text while offering to edit it', async () => {
  service.GetEntryContent.mockResolvedValue('');
  render(<DetailPanel />);
  await showClip(clip({}));
  await screen.findByRole('button', { name: 'Edit Content' });
  expect(screen.getByText('Loading...')).toBeInTheDocument();
});

it.each([
  ['image', () => service.GetImageDataURL],
  ['code', () => service.GetEntryContent],
])('downloads an unchanged %s once, however often the list reloads it', async (type, download) => {
  render(<DetailPanel />);
  const record = clip({ type, prev: type === 'image' ? '[Image]' : 'let x = 1;' });
  await showClip(record);
  await showClip({ ...record, uses: 1 });
  await showClip({ ...record, uses: 2 });
  expect(download()).toHaveBeenCalledTimes(1);
  await showClip({ ...record, prev: 'let x = 2;' }); // changed elsewhere: fetched again
  expect(download()).toHaveBeenCalledTimes(2);
});

describe('an open editor and a list reload', () => {
  const openEditor = async (record: ClipRecord) => {
    render(<DetailPanel />);
    await showClip(record);
    fireEvent.click(await screen.findByRole('button', { name: 'Edit Content' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Edit content' }), { target: { value: 'unsaved' } });
  };
  const editorText = () => (screen.getByRole('textbox', { name: 'Edit content' }) as HTMLTextAreaElement).value;

  it('keeps the editor and its text, and downloads nothing again, when the clip comes back unchanged', async () => {
    const record = clip({});
    await openEditor(record);
    await showClip({ ...record, uses: 3 });
    expect(editorText()).toBe('unsaved');
    expect(screen.queryByText('This clip changed elsewhere')).toBeNull();
    expect(service.GetEntryContent).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['changed', (record: ClipRecord) => ({ ...record, prev: 'edited in another window' })],
    ['retyped', (record: ClipRecord) => ({ ...record, type: 'code' })],
    ['deleted', (record: ClipRecord) => ({ ...record, removedElsewhere: true })],
  ])('keeps the text and says so when the clip was %s elsewhere', async (_name, change) => {
    const record = clip({});
    await openEditor(record);
    await showClip(change(record));
    expect(editorText()).toBe('unsaved');
    expect(screen.getByText('This clip changed elsewhere')).toBeInTheDocument();
  });

  it('keeps an open title editor with its text through a reload', async () => {
    render(<DetailPanel />);
    const record = clip({});
    await showClip(record);
    fireEvent.doubleClick(screen.getByRole('heading', { name: 'Shown' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Clip title' }), { target: { value: 'Half typed' } });
    await showClip({ ...record, title: 'Renamed elsewhere' });
    expect((screen.getByRole('textbox', { name: 'Clip title' }) as HTMLInputElement).value).toBe('Half typed');
    expect(screen.getByText('This clip changed elsewhere')).toBeInTheDocument();
  });
});
