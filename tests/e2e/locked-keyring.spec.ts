// The page with the program's keyring locked: secrets can be neither made nor read, every such
// attempt shows the back end's message, and nothing in the vault changes.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, screenshotPath, startProgram, type Program } from './fixtures';
import { answerDialog, detailPanel, expectToast, nativeDialogsAvailable, row, type Entry } from './helpers';


let program: Program;
let browser: Browser;
let page: Page;
let note: Entry;

/** Starts the program through the wrapper that gives it a locked login keyring. */
async function startLocked(): Promise<Program> {
  const real = process.env.BRINDLEMOOR_BIN ?? join(__dirname, '../../build/brindlemoor');
  const saved = { bin: process.env.BRINDLEMOOR_BIN, real: process.env.BRINDLEMOOR_REAL_BIN };
  process.env.BRINDLEMOOR_REAL_BIN = real;
  process.env.BRINDLEMOOR_BIN = join(__dirname, 'locked-keyring.sh');
  try {
    return await startProgram();
  } finally {
    if (saved.bin === undefined) delete process.env.BRINDLEMOOR_BIN;
    else process.env.BRINDLEMOOR_BIN = saved.bin;
    if (saved.real === undefined) delete process.env.BRINDLEMOOR_REAL_BIN;
    else process.env.BRINDLEMOOR_REAL_BIN = saved.real;
  }
}

const stored = async () => program.call<Entry[]>('GetAllEntries', '');

beforeAll(async () => {
  program = await startLocked();
  browser = await launchBrowser();
  note = await program.call<Entry>('CreateManualEntry', 'not so secret', 'Note', 'text');
  // As in the window: its export and import use the program's native dialogs.
  page = (await openPage(browser, program, { pageHost: 'window' })).page;
  await row(page, 'Note').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('with the keyring locked', () => {
  it('says so in the footer, from the event the program sent at start, in both themes', async () => {
    await expect.poll(() => page.locator('footer').getByText('Keyring locked').isVisible()).toBe(true);
    await page.screenshot({ path: screenshotPath('keyring-locked-dark') });
    const light = (await openPage(browser, program, { colorScheme: 'light' })).page;
    await expect.poll(() => light.locator('footer').getByText('Keyring locked').isVisible()).toBe(true);
    await light.screenshot({ path: screenshotPath('keyring-locked-light') });
    await light.close();
  });

  it('cannot lock a clip as secret, and the clip stays as it was', async () => {
    await row(page, 'Note').click();
    await detailPanel(page).getByRole('button', { name: 'Secret' }).click();
    await expectToast(page, 'Error: secret session is locked');
    await expect.poll(() => row(page, 'Note').textContent()).toContain('not so secret');
    expect((await stored()).map((e) => e.type)).toEqual(['text']);
    expect(await program.call<string>('GetEntryContent', note.id)).toBe('not so secret');
  });

  it('shows the back end message when a secret is created by hand, and keeps the form', async () => {
    await page.getByRole('button', { name: 'New Clip' }).first().click();
    const form = page.getByRole('region', { name: 'New Clip' });
    await form.getByRole('textbox', { name: 'Clip content' }).fill('a password');
    await form.getByRole('combobox', { name: 'Type' }).selectOption('secret');
    await form.getByRole('button', { name: 'Save Clip' }).click();
    await expect.poll(() => form.getByRole('alert').textContent()).toBe('secret session is locked');
    expect(await stored()).toHaveLength(1);
    await form.getByRole('button', { name: 'Cancel', exact: true }).click();
  });

  it.skipIf(!nativeDialogsAvailable)('exports the plain bundle without secrets (native save dialog)', async () => {
    await page.getByRole('menuitem', { name: 'File', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Export' }).click();
    const box = page.getByRole('dialog', { name: 'Export Clips' });
    await box.getByLabel('Export secrets (separate file)').check();
    const path = join(program.dataDir, '..', 'locked.clipbundle');
    await Promise.all([answerDialog('Export Clips', path), box.getByRole('button', { name: 'Export', exact: true }).click()]);
    await expectToast(page, 'Exported 1 clip');
    expect((JSON.parse(readFileSync(path, 'utf8')) as { entry_count: number }).entry_count).toBe(1);
  });

  it.skipIf(!nativeDialogsAvailable)('imports no secrets and says how many failed (native open dialog)', async () => {
    const path = join(program.dataDir, '..', 'incoming.secrets.clipbundle');
    writeFileSync(
      path,
      JSON.stringify({
        version: '1',
        format: 'brindlemoor-secrets',
        entry_count: 1,
        entries: [{ type: 'secret', title: 'Key', content: 's3cr3t', content_preview: '••••••••', is_pinned: false, created_at: '2025-01-01T00:00:00Z', usage_count: 0 }],
      }),
    );
    await page.getByRole('menuitem', { name: 'File', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Import' }).click();
    const box = page.getByRole('dialog', { name: 'Import Clips' });
    await Promise.all([answerDialog('Import Clips', path), box.getByRole('button', { name: 'Select .clipbundle file' }).click()]);
    await box.getByRole('button', { name: 'Import 1 entries' }).click();
    await expectToast(page, 'Imported 0 clips, 1 failed');
    expect(await stored()).toHaveLength(1);
  });
});
