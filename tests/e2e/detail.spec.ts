// The detail panel against the real program: each kind of clip (text, code, JSON, secret, one-time
// code, captured image), editing content and title, locking and unlocking a secret, pasting and
// deleting from the panel.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, screenshotPath, startProgram, type Program } from './fixtures';
import { clipboardText, copyPng, detailPanel, expectNoToast, expectToast, row, solidPng, type Entry } from './helpers';


let program: Program;
let browser: Browser;
let page: Page;
const entries: Record<string, Entry> = {};

const panel = () => detailPanel(page);
const show = async (name: string | RegExp) => {
  await row(page, name).click();
  await panel().getByRole('heading', { name }).waitFor();
};
const stored = async (id: string) => (await program.call<Entry[]>('GetAllEntries', '')).find((e) => e.id === id);
// Locking and unlocking give a clip a new id (a secret's id begins with its keyed hash): such a clip
// is found by its title.
const titled = async (title: string) => (await program.call<Entry[]>('GetAllEntries', '')).find((e) => e.title === title);

beforeAll(async () => {
  program = await startProgram();
  browser = await launchBrowser();
  const create = async (key: string, content: string, title: string, type: string) => {
    entries[key] = await program.call<Entry>('CreateManualEntry', content, title, type);
  };
  await create('text', 'first line of a note\nsecond line', 'Note', 'text');
  await create('code', 'function add(a, b) {\n  return a + b;\n}', 'Adder', 'code');
  await create('json', '{"name": "brindle", "count": 3}', 'Config', 'json');
  await create('secret', 'hunter2-plaintext', 'Password', 'secret');
  page = (await openPage(browser, program)).page;
  await row(page, 'Note').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('the detail panel', () => {
  it.each([
    ['Note', 'TEXT', 'first line of a note', null],
    ['Adder', 'CODE', 'return a + b;', 'function'],
    ['Config', 'JSON', '"brindle"', '"name"'],
  ])('shows %s with its badge and its highlighted full text', async (name, badge, text, token) => {
    await show(name);
    await panel().getByText(badge, { exact: true }).waitFor();
    const code = panel().locator('pre');
    await expect.poll(() => code.textContent()).toContain(text);
    if (token) {
      // The highlighter wraps tokens in spans of their own colour.
      expect(await code.locator('span.token', { hasText: token }).count()).toBeGreaterThan(0);
    }
    expect(await panel().getByText('Pasted: 0 times').count()).toBe(1);
    await page.screenshot({ path: screenshotPath(`detail-${name.toLowerCase()}-dark`) });
  });

  it('keeps a secret masked, releases it only on paste, and shows it again once unlocked', async () => {
    await show('Password');
    await panel().getByText('********').waitFor();
    await panel().getByText('Encrypted in OS keychain. Content only released on Paste.').waitFor();
    expect(await page.content()).not.toContain('hunter2-plaintext');
    expect(await panel().getByRole('button', { name: 'Edit Content' }).count()).toBe(0);
    await page.screenshot({ path: screenshotPath('detail-secret-dark') });

    await panel().getByRole('button', { name: 'Use for Paste' }).click();
    await expectToast(page, 'Ready to Paste: Password');
    expect(clipboardText()).toBe('hunter2-plaintext');
    await expect.poll(() => panel().getByText('Pasted: 1 time', { exact: false }).count()).toBe(1);

    // A secret made by hand returns to text when its lock is removed, and its content comes back.
    await panel().getByRole('button', { name: 'Text' }).click();
    await expectToast(page, 'Removed Secret lock');
    await expect.poll(async () => (await titled('Password'))?.type).toBe('text');
    await expect.poll(() => panel().locator('pre').textContent(), { timeout: 5000 }).toContain('hunter2-plaintext');

    await panel().getByRole('button', { name: 'Secret' }).click();
    await expectToast(page, 'Locked as Secret');
    await expect.poll(async () => (await titled('Password'))?.type).toBe('secret');
    await expect.poll(() => panel().getByText('********').count()).toBe(1);
  });

  it('locks a code clip, whose lock then returns it to text once the list has reloaded', async () => {
    await expectNoToast(page); // the last test ended with the same toast
    await show('Adder');
    await panel().getByRole('button', { name: 'Secret' }).click();
    await expectToast(page, 'Locked as Secret');
    await expect.poll(async () => (await titled('Adder'))?.type).toBe('secret');
    expect((await titled('Adder'))?.id).not.toBe(entries.code.id);
    // The page remembers the type before the lock only until the next reload.
    await panel().getByRole('button', { name: 'Text' }).click();
    await expectToast(page, 'Removed Secret lock');
    // Unlocked, the clip has its plain id back.
    await expect.poll(async () => (await titled('Adder'))?.type).toBe('text');
    expect((await titled('Adder'))?.id).toBe(entries.code.id);
    expect(await program.call<string>('GetEntryContent', entries.code.id)).toBe('function add(a, b) {\n  return a + b;\n}');
  });

  it('masks a one-time code and counts down without offering an edit', async () => {
    await program.call('CreateManualEntry', '482913', '', 'mfa');
    await row(page, /^Clip-/).waitFor();
    await show(/^Clip-/);
    await panel().getByText('*** ***').waitFor();
    await panel().getByText(/^Auto-deletes in \d+s — copy before it expires\.$/).waitFor();
    expect(await panel().getByRole('button', { name: 'Edit Content' }).count()).toBe(0);
  });

  it('edits the content and the type, refusing a blank text', async () => {
    await show('Note');
    await panel().getByRole('button', { name: 'Edit Content' }).click();
    const area = panel().getByRole('textbox', { name: 'Edit content' });
    expect(await area.evaluate((el) => el === document.activeElement)).toBe(true);
    await area.fill('   ');
    await panel().getByRole('button', { name: 'Save' }).click();
    expect(await panel().getByRole('alert').textContent()).toBe('Content cannot be empty.');
    expect(await program.call<string>('GetEntryContent', entries.text.id)).toBe('first line of a note\nsecond line');

    await area.fill('  SELECT 1;  ');
    await panel().getByRole('combobox').selectOption('sql');
    await page.screenshot({ path: screenshotPath('detail-editor-dark') });
    await panel().getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => panel().locator('pre').textContent()).toBe('SELECT 1;');
    expect(await program.call<string>('GetEntryContent', entries.text.id)).toBe('SELECT 1;');
    await expect.poll(async () => (await stored(entries.text.id))?.type).toBe('sql');
    // The list reload after a save starts the panel afresh (an open editor closes); it has come
    // when the panel shows the new type.
    await panel().getByText('SQL', { exact: true }).waitFor();

    // Cancel keeps what is stored.
    await panel().getByRole('button', { name: 'Edit Content' }).click();
    await panel().getByRole('textbox', { name: 'Edit content' }).fill('never saved');
    await panel().getByRole('button', { name: 'Cancel' }).click();
    expect(await program.call<string>('GetEntryContent', entries.text.id)).toBe('SELECT 1;');
  });

  it('renames by double click, and leaves a blank or unchanged title alone', async () => {
    await show('Config');
    await panel().getByRole('heading', { name: 'Config' }).dblclick();
    const field = panel().getByRole('textbox', { name: 'Clip title' });
    expect(await field.evaluate((el: HTMLInputElement) => el.selectionEnd! - el.selectionStart!)).toBe('Config'.length);
    await field.fill('  Settings file  ');
    await field.press('Enter');
    await expectToast(page, 'Title updated');
    await expect.poll(async () => (await stored(entries.json.id))?.title).toBe('Settings file');
    await row(page, 'Settings file').waitFor();

    await panel().getByRole('heading', { name: 'Settings file' }).dblclick();
    await panel().getByRole('textbox', { name: 'Clip title' }).fill('discarded');
    await panel().getByRole('textbox', { name: 'Clip title' }).press('Escape');
    await panel().getByRole('heading', { name: 'Settings file' }).waitFor();
    expect((await stored(entries.json.id))?.title).toBe('Settings file');
  });

  it('shows a captured image and saves it as a PNG named after the clip', async () => {
    const file = join(program.dataDir, '..', 'copied.png');
    const png = solidPng(40, 30, [200, 40, 90]);
    writeFileSync(file, png);
    copyPng(file);
    const image = row(page, /^Image-[0-9a-f]{8}$/);
    await image.waitFor({ timeout: 15_000 });
    const name = (await image.getAttribute('data-name'))!;
    await image.click();
    const picture = panel().getByRole('img', { name });
    await picture.waitFor();
    const src = (await picture.getAttribute('src'))!;
    expect(src.startsWith('data:image/png;base64,')).toBe(true);
    expect(Buffer.from(src.slice('data:image/png;base64,'.length), 'base64').equals(png)).toBe(true);
    await page.screenshot({ path: screenshotPath('detail-image-dark') });

    const [download] = await Promise.all([page.waitForEvent('download'), panel().getByRole('button', { name: 'Export PNG' }).click()]);
    expect(download.suggestedFilename()).toBe(`${name}.png`);
    await expectToast(page, '↓ Image downloaded');
    expect(await panel().getByRole('button', { name: 'Secret' }).count()).toBe(0);
  });

  it('deletes from the panel, pinned clips included, and clears the selection', async () => {
    const pinned = await program.call<Entry>('CreateManualEntry', 'keep me around', 'Pinned note', 'text');
    await program.call('SetPinned', pinned.id, true);
    // Pinning tells the page nothing; the next capture's refresh shows the pin.
    await program.call('CreateManualEntry', 'a later clip', 'Later', 'text');
    await page.getByRole('group', { name: 'Pinned clips' }).getByRole('option', { name: 'Pinned note' }).waitFor();
    // A click straight on the row: the pinned group that appears after the first load is not
    // always tall enough to show its row whole.
    await row(page, 'Pinned note').dispatchEvent('click');
    await panel().getByRole('heading', { name: 'Pinned note' }).waitFor();
    await panel().getByText('Pinned', { exact: true }).waitFor();
    await panel().getByRole('button', { name: 'Delete' }).click();
    await expectToast(page, 'Removed: Pinned note');
    await expect.poll(async () => stored(pinned.id)).toBeUndefined();
    await expect.poll(() => row(page, 'Pinned note').count()).toBe(0);
  });
});
