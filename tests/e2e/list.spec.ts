// The clip list against the real program: order and groups, live capture, filters and counts,
// search, sort orders, row actions with their toasts, hostile titles, and no outside requests.
import type { Browser, Locator, Page } from 'playwright-core';
import { expectToast } from './helpers';
import { copyText, launchBrowser, openPage, reopen, screenshotPath, startProgram, type OpenedPage, type Program } from './fixtures';

interface Entry {
  id: string;
  title: string;
}

let program: Program;
let browser: Browser;
let opened: OpenedPage;
let page: Page;
let pinnedNote: Entry;

const recentRows = (): Locator => page.getByRole('group', { name: 'Recent clips' }).getByRole('option');
const pinnedRows = (): Locator => page.getByRole('group', { name: 'Pinned clips' }).getByRole('option');
const row = (name: string): Locator => page.getByRole('option', { name, exact: true });
const toast = (): Locator => page.getByRole('status');
const rowNames = async (rows: Locator): Promise<string[]> =>
  rows.evaluateAll((els) => els.map((el) => el.getAttribute('data-name') ?? ''));
const sidebar = (label: string): Locator => page.getByRole('navigation', { name: 'Filters' }).getByRole('button', { name: new RegExp(`^${label}`) });

beforeAll(async () => {
  program = await startProgram();
  browser = await launchBrowser();
  await program.call('CreateManualEntry', 'SELECT name FROM users WHERE id = 1', 'Users query', 'sql');
  await program.call('CreateManualEntry', 'echo hello && ls -la', 'List files', 'cmd');
  pinnedNote = await program.call<Entry>('CreateManualEntry', 'remember the milk', 'Shopping', 'text');
  await program.call('SetPinned', pinnedNote.id, true);
  await program.call('CreateManualEntry', '{"a": 1}', '', 'json');
  opened = await openPage(browser, program);
  page = opened.page;
  await row('Users query').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('the clip list', () => {
  it('shows pinned clips first and the others newest first', async () => {
    expect(await rowNames(pinnedRows())).toEqual(['Shopping']);
    const recent = await rowNames(recentRows());
    expect(recent).toHaveLength(3);
    expect(recent[0]).toMatch(/^Clip-[0-9a-f]{8}$/);
    expect(recent.slice(1)).toEqual(['List files', 'Users query']);
    expect(await page.getByText('Pinned', { exact: true }).count()).toBeGreaterThan(0);
    expect(await page.getByText('Recent', { exact: true }).count()).toBe(1);
  });

  it('puts a copied text at the top of the list as soon as it is captured', async () => {
    copyText('copied from another application');
    await expect.poll(async () => (await rowNames(recentRows())).length, { timeout: 10_000 }).toBe(4);
    await expect.poll(() => recentRows().first().textContent()).toContain('copied from another application');
  });

  it('filters by type with counts from the vault, over all dates', async () => {
    await expect.poll(() => sidebar('All clips').textContent()).toContain('5');
    expect(await sidebar('SQL').textContent()).toContain('1');
    expect(await sidebar('Secrets').textContent()).toContain('0');
    await sidebar('SQL').click();
    await expect.poll(() => rowNames(recentRows())).toEqual(['Users query']);
    await page.getByText('All dates', { exact: true }).waitFor();
    await sidebar('Pinned').click();
    await expect.poll(() => rowNames(pinnedRows())).toEqual(['Shopping']);
    expect(await recentRows().count()).toBe(0);
    await sidebar('All clips').click();
    await expect.poll(() => recentRows().count()).toBe(4);
  });

  it('searches as the user types, marking matches literally, and shows the empty state', async () => {
    const search = page.getByRole('textbox', { name: 'Search clips' });
    await search.fill('sel');
    await expect.poll(() => rowNames(recentRows())).toEqual(['Users query']);
    expect(await recentRows().first().locator('mark').first().textContent()).toBe('SEL');
    await search.fill('no such text anywhere');
    await page.getByText('No clips found').waitFor();
    await page.getByText('Try a different filter or search').waitFor();
    await search.fill('   ');
    await expect.poll(() => recentRows().count()).toBe(4);
    await search.fill('');
  });

  it('orders by use when asked', async () => {
    await program.call('SelectForPaste', (await program.call<Entry[]>('GetAllEntries', 'sql'))[0].id);
    await sidebar('Most Used').click();
    await expect.poll(async () => (await rowNames(recentRows()))[0]).toBe('Users query');
    await sidebar('Least Used').click();
    await expect.poll(async () => (await rowNames(recentRows())).at(-1)).toBe('Users query');
    await sidebar('Newest').click();
    await expect.poll(async () => (await rowNames(recentRows()))[0]).toMatch(/^Clip-/);
  });

  it('renames in place: Enter saves, blanks and the same title do nothing', async () => {
    await row('List files').getByTitle('Double click to edit title').dblclick();
    const field = page.getByRole('textbox', { name: 'Clip title' });
    await field.fill('Listing');
    await field.press('Enter');
    await row('Listing').waitFor();
    await expectToast(page, 'Title updated');
    await page.waitForTimeout(2600);
    await row('Listing').getByTitle('Double click to edit title').dblclick();
    await page.getByRole('textbox', { name: 'Clip title' }).fill('   ');
    await page.getByRole('textbox', { name: 'Clip title' }).press('Enter');
    expect(await toast().count()).toBe(0); // an empty toast is hidden
    await row('Listing').waitFor();
    const saved = await program.call<{ title: string }[]>('GetAllEntries', 'cmd');
    expect(saved[0].title).toBe('Listing');
  });

  it('pins and unpins from a row, and a pinned row has no delete button', async () => {
    await row('Users query').hover();
    await row('Users query').getByRole('button', { name: 'Pin', exact: true, includeHidden: true }).click();
    await expectToast(page, 'Pinned');
    await expect.poll(() => rowNames(pinnedRows())).toContain('Users query');
    await row('Users query').hover();
    expect(await row('Users query').getByRole('button', { name: 'Delete', includeHidden: true }).count()).toBe(0);
    await row('Users query').getByRole('button', { name: 'Unpin', includeHidden: true }).click();
    await expectToast(page, 'Unpinned');
    await expect.poll(() => rowNames(pinnedRows())).toEqual(['Shopping']);
  });

  it('locks a clip as a secret and converts it back to text', async () => {
    await row('Listing').hover();
    await row('Listing').getByRole('button', { name: 'Mark Secret', includeHidden: true }).click();
    await expectToast(page, 'Locked as Secret');
    await expect.poll(() => row('Listing').textContent()).toContain('********');
    await expect.poll(async () => (await program.call<{ type: string }[]>('GetAllEntries', 'secret')).length, { timeout: 5000 }).toBe(1);
    // The reload after the type change knows the secret only as a secret: it unlocks to text.
    await row('Listing').hover();
    await row('Listing').getByRole('button', { name: 'Convert to Text', includeHidden: true }).click();
    await expectToast(page, 'Removed Secret lock');
    await expect.poll(() => row('Listing').textContent()).toContain('echo hello');
  });

  it('pastes from a row and counts the use', async () => {
    await row('Listing').hover();
    await row('Listing').getByRole('button', { name: 'Use for Paste', includeHidden: true }).click();
    await expectToast(page, 'Ready to Paste: Listing');
    await row('Listing').getByTitle('Pasted 1 time').waitFor();
  });

  it('deletes from a row with a toast', async () => {
    const name = (await rowNames(recentRows())).find((n) => n.startsWith('Clip-'))!;
    await row(name).hover();
    await row(name).getByRole('button', { name: 'Delete', includeHidden: true }).click();
    await expectToast(page, `Removed: ${name}`);
    await expect.poll(() => row(name).count()).toBe(0);
  });

  it('shows hostile, right-to-left and emoji titles as plain text', async () => {
    const title = '<img src=x onerror=alert(1)> مرحبا 🎉';
    const dialogs: string[] = [];
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    await program.call('CreateManualEntry', '<b>bold?</b> <script>alert(2)</script>', title, 'text');
    await program.call('CreateManualEntry', 'x'.repeat(5 * 1024 * 1024), '', 'text');
    await page.getByRole('textbox', { name: 'Search clips' }).fill('');
    await sidebar('Text').click();
    await row(title).waitFor();
    expect(await row(title).getByTitle('Double click to edit title').textContent()).toBe(title);
    expect(await page.locator('.clip-list img, .clip-list script, .clip-list b').count()).toBe(0);
    expect(dialogs).toEqual([]);
    await sidebar('All clips').click();
  });

  it('saves the main window in both themes', async () => {
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => localStorage.setItem('brindlemoor-theme', t), theme);
      await reopen(page, program);
      await row('Shopping').waitFor();
      await page.waitForTimeout(500);
      await page.screenshot({ path: screenshotPath(`main-${theme}`) });
    }
  });

  it('sends no request anywhere but to the program, and raises no script error', () => {
    expect(opened.foreignRequests).toEqual([]);
    expect(opened.pageErrors).toEqual([]);
  });
});
