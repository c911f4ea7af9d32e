// Export and import against the real program as the window's page does them: a bundle exported
// through the real save dialog and imported into a fresh data folder through the real open
// dialog, cancelled dialogs, bad files and a partly failing import. The dialogs are answered by
// the shell's helper on the test display. (A page in a browser downloads and uploads instead:
// browser-bundles.spec.ts.)
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, screenshotPath, startProgram, type Program } from './fixtures';
import { answerDialog, expectToast, nativeDialogsAvailable, row, toast, type Entry } from './helpers';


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
const titles = async (program: Program) => (await program.call<Entry[]>('GetAllEntries', '')).map((e) => e.title).sort();

beforeAll(async () => {
  browser = await launchBrowser();
  source = await startProgram();
  folder = mkdtempSync(join(source.dataDir, '..', 'bundles-'));
  await source.call('CreateManualEntry', 'plain words', 'Note', 'text');
  await source.call('CreateManualEntry', 'SELECT * FROM t', 'Query', 'sql');
  await source.call('CreateManualEntry', 'https://example.org/page', 'Link', 'url');
  await source.call('CreateManualEntry', 'top-secret-value', 'Vault key', 'secret');
  page = (await openPage(browser, source, { pageHost: 'window' })).page;
  await row(page, 'Note').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await source?.stop();
  await target?.stop();
});

describe.skipIf(!nativeDialogsAvailable)('the export dialog (native save dialog)', () => {
  it('asks for a type when nothing would be exported, and stays open when the save dialog is cancelled', async () => {
    await menu('Export');
    const box = dialog('Export Clips');
    for (const label of ['Text', 'Code', 'SQL', 'JSON', 'URLs', 'Commands']) await box.getByLabel(label, { exact: true }).uncheck();
    await box.getByRole('button', { name: 'Export', exact: true }).click();
    expect(await box.getByRole('alert').textContent()).toBe('Select at least one type to export.');

    await box.getByLabel('Text', { exact: true }).check();
    await Promise.all([answerDialog('Export Clips', 'cancel'), box.getByRole('button', { name: 'Export', exact: true }).click()]);
    await expect.poll(() => box.getByRole('button', { name: 'Export', exact: true }).isEnabled()).toBe(true);
    expect(await box.getByRole('alert').count()).toBe(0);
    expect(await toast(page).textContent()).toBe('');
  });

  it('shows the error of a bundle that cannot be written and keeps the dialog', async () => {
    const box = dialog('Export Clips');
    // A folder the dialog can show but nobody can create files in.
    const unwritable = '/proc/brindlemoor-e2e.clipbundle';
    await Promise.all([answerDialog('Export Clips', unwritable), box.getByRole('button', { name: 'Export', exact: true }).click()]);
    await expect.poll(() => box.getByRole('alert').textContent(), { timeout: 15_000 }).toMatch(/^writing bundle: /);
    expect(existsSync(unwritable)).toBe(false);
  });

  it('exports the chosen types and the secrets to their own file', async () => {
    const box = dialog('Export Clips');
    await box.getByLabel('SQL', { exact: true }).check();
    await box.getByLabel('Export secrets (separate file)').check();
    await box.getByText(/file will be created containing your secrets as/).waitFor();
    await page.screenshot({ path: screenshotPath('export-dark') });
    const path = join(folder, 'backup.clipbundle');
    await Promise.all([answerDialog('Export Clips', path), box.getByRole('button', { name: 'Export', exact: true }).click()]);
    await expectToast(page, 'Exported 2 clips + 1 secret');
    await box.waitFor({ state: 'detached' });
    const plain = JSON.parse(readFileSync(path, 'utf8')) as { entries: Entry[] };
    expect(plain.entries.map((e) => e.title).sort()).toEqual(['Note', 'Query']);
    const secrets = JSON.parse(readFileSync(join(folder, 'backup.secrets.clipbundle'), 'utf8')) as { format: string };
    expect(secrets.format).toBe('brindlemoor-secrets');
  });
});

describe.skipIf(!nativeDialogsAvailable)('the import dialog (native open dialog)', () => {
  beforeAll(async () => {
    target = await startProgram();
    await target.call('CreateManualEntry', 'plain words', 'Already here', 'text');
    page = (await openPage(browser, target, { colorScheme: 'light', pageHost: 'window' })).page;
    await row(page, 'Already here').waitFor();
  });

  it('stays empty when the file picker is cancelled', async () => {
    await menu('Import');
    const box = dialog('Import Clips');
    await Promise.all([answerDialog('Import Clips', 'cancel'), box.getByRole('button', { name: 'Select .clipbundle file' }).click()]);
    await expect.poll(() => box.getByRole('button', { name: 'Select .clipbundle file' }).isEnabled()).toBe(true);
    expect(await box.getByRole('alert').count()).toBe(0);
    expect(await box.getByRole('button', { name: /^Import / }).count()).toBe(0);
  });

  it.each([
    ['not JSON at all', /^invalid bundle file: /],
    ['{"format": "something-else", "entries": []}', /^not a valid Brindlemoor bundle file$/],
  ])('shows why %j is not a bundle', async (text, message) => {
    const path = join(folder, `bad-${Math.random().toString(16).slice(2)}.clipbundle`);
    writeFileSync(path, text);
    const box = dialog('Import Clips');
    await Promise.all([answerDialog('Import Clips', path), box.getByRole('button', { name: 'Select .clipbundle file' }).click()]);
    await expect.poll(() => box.getByRole('alert').textContent(), { timeout: 15_000 }).toMatch(message);
    expect(await box.getByRole('button', { name: /^Import / }).count()).toBe(0);
  });

  it('previews a bundle and imports it, skipping what is already in the vault', async () => {
    const box = dialog('Import Clips');
    await Promise.all([answerDialog('Import Clips', join(folder, 'backup.clipbundle')), box.getByRole('button', { name: 'Select .clipbundle file' }).click()]);
    await box.getByText('2 entries found').waitFor({ timeout: 15_000 });
    await box.getByText('📦 backup.clipbundle').waitFor();
    await box.getByText(/^(text: 1, sql: 1|sql: 1, text: 1)$/).waitFor();
    await page.screenshot({ path: screenshotPath('import-light') });
    await box.getByRole('button', { name: 'Import 2 entries' }).click();
    await expectToast(page, 'Imported 1 clip, 1 already existed');
    await box.waitFor({ state: 'detached' });
    expect(await titles(target)).toEqual(['Already here', 'Query']);
    await row(page, 'Query').waitFor();
  });

  it('imports a secrets bundle, encrypting it with this vault key', async () => {
    await menu('Import');
    const box = dialog('Import Clips');
    await Promise.all([answerDialog('Import Clips', join(folder, 'backup.secrets.clipbundle')), box.getByRole('button', { name: 'Select .clipbundle file' }).click()]);
    await box.getByText('1 entry found').waitFor({ timeout: 15_000 });
    await box.getByText(/Secrets bundle/).waitFor();
    await box.getByRole('button', { name: 'Import 1 entries' }).click();
    await expectToast(page, 'Imported 1 clip');
    const secret = (await target.call<Entry[]>('GetAllEntries', 'secret'))[0];
    expect(secret.title).toBe('Vault key');
    expect(await target.call<string>('GetEntryContent', secret.id)).toBe('top-secret-value');
  });

  it('reports entries that fail and keeps the others', async () => {
    const path = join(folder, 'mixed.clipbundle');
    const entry = (type: string, content: string) => ({ type, title: content, content, content_preview: content, is_pinned: false, created_at: '2025-01-01T00:00:00Z', usage_count: 0 });
    writeFileSync(path, JSON.stringify({ version: '1', format: 'brindlemoor-bundle', entry_count: 3, entries: [entry('text', 'kept one'), entry('bogus', 'rejected one'), entry('mfa', 'skipped one')] }));
    await menu('Import');
    const box = dialog('Import Clips');
    await Promise.all([answerDialog('Import Clips', path), box.getByRole('button', { name: 'Select .clipbundle file' }).click()]);
    await box.getByText('text: 1, bogus: 1, mfa: 1').waitFor({ timeout: 15_000 });
    await box.getByRole('button', { name: 'Import 3 entries' }).click();
    await expectToast(page, 'Imported 1 clip, 1 already existed, 1 failed');
    expect(await titles(target)).toContain('kept one');
    expect(await titles(target)).not.toContain('rejected one');
  });

  it('shows the progress of a large import while it runs', async () => {
    const path = join(folder, 'large.clipbundle');
    const count = 30_000;
    const entries = Array.from({ length: count }, (_, i) => {
      const content = `bulk clip ${i} ${'x'.repeat(200)}`;
      return { type: 'text', title: `Bulk ${i}`, content, content_preview: content.slice(0, 100), is_pinned: false, created_at: '2025-01-01T00:00:00Z', usage_count: 0 };
    });
    writeFileSync(path, JSON.stringify({ version: '1', format: 'brindlemoor-bundle', entry_count: count, entries }));
    await menu('Import');
    const box = dialog('Import Clips');
    await Promise.all([answerDialog('Import Clips', path), box.getByRole('button', { name: 'Select .clipbundle file' }).click()]);
    await box.getByText(`${count} entries found`).waitFor({ timeout: 30_000 });
    await box.getByRole('button', { name: `Import ${count} entries` }).click();
    const bar = box.getByRole('progressbar');
    await bar.waitFor({ timeout: 30_000 });
    await box.getByText(/^Imported [\d,]+ of 30,000$/).waitFor();
    await page.screenshot({ path: screenshotPath('import-progress') });
    await expect.poll(() => toast(page).textContent(), { timeout: 120_000 }).toBe(`Imported ${count} clips`);
    await box.waitFor({ state: 'detached' });
  });
});
