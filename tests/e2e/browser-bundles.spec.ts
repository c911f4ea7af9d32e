// Export and import in a browser, against the real program serving the page (--serve, where no
// native dialog is shown): the export dialog downloads the bundles, the import dialog uploads the
// file chosen in the page's file chooser, and the program keeps nothing of either once it is
// done with it.
import { mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Download, Page } from 'playwright-core';
import { launchBrowser, openPage, screenshotPath, startProgram, type Program } from './fixtures';
import { expectToast, row, type Entry } from './helpers';

const MIB = 1024 * 1024;

let browser: Browser;
let source: Program;
let target: Program;
let page: Page;
let folder: string;

const dialog = (title: string) => page.getByRole('dialog', { name: title });
const menu = async (item: 'Export' | 'Import') => {
  await page.getByRole('menuitem', { name: 'File', exact: true }).click();
  await page.getByRole('menuitem', { name: item }).click();
};
/** The files the program keeps for the page: its downloads not yet fetched, its uploads not yet imported. */
const heldFiles = (program: Program): string[] =>
  readdirSync(program.tmpDir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => entry.name);
/** A screenshot of the page in a colour scheme, taken once the page has taken it on. */
const screenshotIn = async (scheme: 'dark' | 'light', name: string): Promise<void> => {
  await page.emulateMedia({ colorScheme: scheme });
  await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(scheme);
  await page.screenshot({ path: screenshotPath(name), animations: 'disabled' });
};
const titles = async (program: Program) => (await program.call<Entry[]>('GetAllEntries', '')).map((e) => e.title).sort();

interface Bundle {
  format: string;
  entry_count: number;
  entries: { title: string; content: string; type: string }[];
}

beforeAll(async () => {
  browser = await launchBrowser();
  source = await startProgram();
  folder = mkdtempSync(join(source.dataDir, '..', 'downloads-'));
  await source.call('CreateManualEntry', 'plain words', 'Note', 'text');
  await source.call('CreateManualEntry', 'SELECT * FROM t', 'Query', 'sql');
  await source.call('CreateManualEntry', 'https://example.org/page', 'Link', 'url');
  await source.call('CreateManualEntry', 'top-secret-value', 'Vault key', 'secret');
  page = (await openPage(browser, source)).page;
  await row(page, 'Note').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await source?.stop();
  await target?.stop();
});

describe('the export dialog in a browser', () => {
  it('downloads the plain bundle and the secrets bundle beside it', async () => {
    await menu('Export');
    const box = dialog('Export Clips');
    await box.getByLabel('Export secrets (separate file)').check();
    await box.getByText(/file will be created containing your secrets as/).waitFor();
    await screenshotIn('light', 'browser-export-light');
    await screenshotIn('dark', 'browser-export-dark');

    const downloads: Download[] = [];
    page.on('download', (download) => downloads.push(download));
    await box.getByRole('button', { name: 'Export', exact: true }).click();
    await expectToast(page, 'Exported 3 clips + 1 secret');
    await box.waitFor({ state: 'detached' });
    await expect.poll(() => downloads.length).toBe(2);
    expect(downloads.map((d) => d.suggestedFilename())).toEqual(['brindlemoor-export.clipbundle', 'brindlemoor-export.secrets.clipbundle']);

    for (const download of downloads) await download.saveAs(join(folder, download.suggestedFilename()));
    const plain = JSON.parse(readFileSync(join(folder, 'brindlemoor-export.clipbundle'), 'utf8')) as Bundle;
    expect(plain.format).toBe('brindlemoor-bundle');
    expect(plain.entries.map((e) => e.title).sort()).toEqual(['Link', 'Note', 'Query']);
    const secrets = JSON.parse(readFileSync(join(folder, 'brindlemoor-export.secrets.clipbundle'), 'utf8')) as Bundle;
    expect(secrets.format).toBe('brindlemoor-secrets');
    expect(secrets.entries.map((e) => [e.title, e.content])).toEqual([['Vault key', 'top-secret-value']]);
    // Each file was fetched once and is gone from the program.
    await expect.poll(() => heldFiles(source)).toEqual([]);
  });
});

describe('the import dialog in a browser', () => {
  beforeAll(async () => {
    target = await startProgram();
    await target.call('CreateManualEntry', 'plain words', 'Already here', 'text');
    page = (await openPage(browser, target, { colorScheme: 'light' })).page;
    await row(page, 'Already here').waitFor();
  });

  it('previews the file chosen in the file chooser and imports it', async () => {
    await menu('Import');
    const box = dialog('Import Clips');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), box.getByRole('button', { name: 'Select .clipbundle file' }).click()]);
    expect(chooser.isMultiple()).toBe(false);
    await chooser.setFiles(join(folder, 'brindlemoor-export.clipbundle'));
    await box.getByText('3 entries found').waitFor({ timeout: 15_000 });
    await box.getByText('📦 brindlemoor-export.clipbundle').waitFor();
    expect(heldFiles(target)).toHaveLength(1); // the upload, until it is imported
    await screenshotIn('dark', 'browser-import-dark');
    await screenshotIn('light', 'browser-import-light');

    await box.getByRole('button', { name: 'Import 3 entries' }).click();
    await expectToast(page, 'Imported 2 clips, 1 already existed');
    await box.waitFor({ state: 'detached' });
    expect(await titles(target)).toEqual(['Already here', 'Link', 'Query']);
    await row(page, 'Query').waitFor();
    expect(heldFiles(target)).toEqual([]);
  });

  it('imports a secrets bundle given to the file input, encrypting it with this vault key', async () => {
    await menu('Import');
    const box = dialog('Import Clips');
    await box.locator('input[type=file]').setInputFiles(join(folder, 'brindlemoor-export.secrets.clipbundle'));
    await box.getByText('1 entry found').waitFor({ timeout: 15_000 });
    await box.getByText(/Secrets bundle/).waitFor();
    await box.getByRole('button', { name: 'Import 1 entries' }).click();
    await expectToast(page, 'Imported 1 clip');
    const secret = (await target.call<Entry[]>('GetAllEntries', 'secret'))[0];
    expect(secret.title).toBe('Vault key');
    expect(await target.call<string>('GetEntryContent', secret.id)).toBe('top-secret-value');
    expect(heldFiles(target)).toEqual([]);
  });

  it('keeps no upload once the dialog is cancelled or another file is chosen', async () => {
    await menu('Import');
    const box = dialog('Import Clips');
    const input = box.locator('input[type=file]');
    await input.setInputFiles(join(folder, 'brindlemoor-export.clipbundle'));
    await box.getByText('3 entries found').waitFor({ timeout: 15_000 });
    await input.setInputFiles(join(folder, 'brindlemoor-export.secrets.clipbundle'));
    await box.getByText('1 entry found').waitFor({ timeout: 15_000 });
    await expect.poll(() => heldFiles(target)).toHaveLength(1);
    await box.getByRole('button', { name: 'Cancel', exact: true }).click();
    await box.waitFor({ state: 'detached' });
    await expect.poll(() => heldFiles(target)).toEqual([]);
  });

  it.each([
    ['not JSON at all', /^invalid bundle file: /],
    ['{"format": "something-else", "entries": []}', /^not a valid Brindlemoor bundle file$/],
  ])('shows why %j is not a bundle and keeps nothing of it', async (text, message) => {
    await menu('Import');
    const box = dialog('Import Clips');
    await box.locator('input[type=file]').setInputFiles({ name: 'bad.clipbundle', mimeType: 'application/octet-stream', buffer: Buffer.from(text) });
    await expect.poll(() => box.getByRole('alert').textContent(), { timeout: 15_000 }).toMatch(message);
    expect(await box.getByRole('button', { name: /^Import / }).count()).toBe(0);
    expect(heldFiles(target)).toEqual([]);
    await box.getByRole('button', { name: 'Cancel', exact: true }).click();
  });

  // The page refuses it unsent; the program's own refusal of such a body, as it reads it, is
  // tested with the bridge (tests/unit/bridge_transfer_test.cpp).
  it('refuses a file over 16 MiB with a clear message and imports nothing', async () => {
    const before = await titles(target);
    await menu('Import');
    const box = dialog('Import Clips');
    const huge = Buffer.alloc(16 * MIB + 1, ' ');
    await box.locator('input[type=file]').setInputFiles({ name: 'huge.clipbundle', mimeType: 'application/octet-stream', buffer: huge });
    await expect.poll(() => box.getByRole('alert').textContent(), { timeout: 15_000 }).toBe('the import file is larger than 16 MiB');
    expect(await box.getByRole('button', { name: /^Import / }).count()).toBe(0);
    await box.getByRole('button', { name: 'Cancel', exact: true }).click();
    expect(heldFiles(target)).toEqual([]);
    expect(await titles(target)).toEqual(before);
  });
});
