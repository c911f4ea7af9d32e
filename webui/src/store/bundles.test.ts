// The choice between the window's native dialogs and a browser's downloads and uploads, of which
// the end-to-end tests (a browser on the program) see only one side.
import { describe, expect, it, vi } from 'vitest';
import type { Transfers } from '../bridge';
import type { DownloadFile } from '../lib/records';
import { createAppStore } from './appStore';
import { exportBundles } from './bundles';
import { fakeService } from './fakeBridge';

const files: DownloadFile[] = [
  { id: 'p', name: 'brindlemoor-export.clipbundle' },
  { id: 's', name: 'brindlemoor-export.secrets.clipbundle' },
];

describe('exportBundles', () => {
  it('in the window asks the program to save through its dialog, and downloads nothing', async () => {
    const written = { exported: 2, secrets_count: 0, bundle_path: '/home/u/b.clipbundle', secrets_path: '' };
    const { service, calls } = fakeService({ ExportClips: () => written });
    const download = vi.fn();
    await expect(exportBundles(service, { upload: vi.fn(), download }, 'window', ['text'], true)).resolves.toEqual(written);
    expect(calls).toEqual([['ExportClips', [['text'], true]]]);
    expect(download).not.toHaveBeenCalled();
  });

  it('in a browser downloads every file the program made, in order, and names them in the result', async () => {
    const { service, calls } = fakeService({ ExportForDownload: () => ({ exported: 3, secrets_count: 1, files }) });
    const download = vi.fn(async () => undefined);
    const result = await exportBundles(service, { upload: vi.fn(), download }, 'browser', [], true);
    expect(calls).toEqual([['ExportForDownload', [[], true]]]);
    expect(download.mock.calls).toEqual([[files[0]], [files[1]]]);
    expect(result).toEqual({ exported: 3, secrets_count: 1, bundle_path: files[0].name, secrets_path: files[1].name });
  });

  // The program keeps a file until it is fetched: a failed download must not leave the next unfetched.
  it('in a browser still fetches the rest after a failed download, then fails with the first failure', async () => {
    const { service } = fakeService({ ExportForDownload: () => ({ exported: 1, secrets_count: 1, files }) });
    const download = vi.fn<Transfers['download']>().mockRejectedValueOnce(new Error('no such download')).mockResolvedValueOnce(undefined);
    await expect(exportBundles(service, { upload: vi.fn(), download }, 'browser', [], true)).rejects.toThrow('no such download');
    expect(download).toHaveBeenCalledTimes(2);
  });
});

describe("the store's page host", () => {
  it.each(['browser', 'window'])('is asked for once however many dialogs ask: %s', async (host) => {
    const fake = fakeService({ GetPageHost: () => host });
    const store = createAppStore({ service: fake.service, runtime: null });
    await expect(Promise.all([store.getState().loadPageHost(), store.getState().loadPageHost()])).resolves.toEqual([host, host]);
    await store.getState().loadPageHost();
    expect(store.getState().pageHost).toBe(host);
    expect(fake.named('GetPageHost')).toHaveLength(1);
  });

  it("is the window's while the program cannot say, and asked again next time", async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let calls = 0;
    const fake = fakeService({ GetPageHost: () => (++calls === 1 ? Promise.reject(new Error('connection refused')) : 'browser') });
    const store = createAppStore({ service: fake.service, runtime: null });
    await expect(store.getState().loadPageHost()).resolves.toBe('window');
    expect(store.getState().pageHost).toBeNull();
    await expect(store.getState().loadPageHost()).resolves.toBe('browser');
    expect(store.getState().pageHost).toBe('browser');
  });
});
