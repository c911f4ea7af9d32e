// Keys and bulk actions against the real program: the navigation order, Enter, Delete and
// Escape, keys typed into the search field, the check marks and the bulk bar.
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, screenshotPath, startProgram, type Program } from './fixtures';
import { clipboardText, expectToast, row, rowNames, toast, type Entry } from './helpers';


let program: Program;
let browser: Browser;
let page: Page;

const selectedName = () => page.getByRole('option', { selected: true }).getAttribute('data-name');
const check = (name: string) => row(page, name).getByRole('button', { name: /^(Select|Deselect)$/, includeHidden: true }).click({ force: true });
const bulkBar = () => page.getByRole('toolbar', { name: 'Bulk actions' });
const stored = async () => (await program.call<Entry[]>('GetAllEntries', '')).map((e) => e.title).sort();

beforeAll(async () => {
  program = await startProgram();
  browser = await launchBrowser();
  // Created oldest first; the list shows the newest first, the pinned ones above.
  for (const name of ['Delta', 'Gamma', 'Beta', 'Alpha']) await program.call('CreateManualEntry', `${name} text`, name, 'text');
  for (const name of ['Pin two', 'Pin one']) {
    const entry = await program.call<Entry>('CreateManualEntry', `${name} text`, name, 'text');
    await program.call('SetPinned', entry.id, true);
  }
  page = (await openPage(browser, program)).page;
  await row(page, 'Alpha').waitFor();
  await page.locator('body').click({ position: { x: 600, y: 5 } });
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('keyboard navigation', () => {
  it('walks the list in screen order, pinned first, and stops at both ends', async () => {
    expect(await rowNames(page)).toEqual(['Pin one', 'Pin two', 'Alpha', 'Beta', 'Gamma', 'Delta']);
    await page.keyboard.press('ArrowUp');
    expect(await selectedName()).toBe('Pin one');
    const seen = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('ArrowDown');
      seen.push(await selectedName());
    }
    expect(seen).toEqual(['Pin two', 'Alpha', 'Beta', 'Gamma', 'Delta', 'Delta']);
    for (let i = 0; i < 7; i++) await page.keyboard.press('ArrowUp');
    expect(await selectedName()).toBe('Pin one');
  });

  it('pastes the selected clip with Enter', async () => {
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expectToast(page, 'Ready to Paste: Alpha');
    expect(clipboardText()).toBe('Alpha text');
  });

  it('deletes the selected clip with Delete, but never a pinned one', async () => {
    await page.keyboard.press('Delete');
    await expectToast(page, 'Removed: Alpha');
    await expect.poll(stored).not.toContain('Alpha');
    await page.keyboard.press('ArrowUp'); // the list selected its first clip again
    expect(await selectedName()).toBe('Pin one');
    await page.keyboard.press('Delete');
    await page.waitForTimeout(300);
    expect(await stored()).toContain('Pin one');
  });

  it('leaves Enter, Delete and the arrows to the search field while typing', async () => {
    const search = page.getByRole('textbox', { name: 'Search clips' });
    await search.click();
    await search.fill('text');
    const before = await selectedName();
    await search.press('ArrowDown');
    await search.press('Delete');
    await search.press('Enter');
    expect(await selectedName()).toBe(before);
    expect(await stored()).toHaveLength(5);
    await search.fill('');
    await page.locator('body').click({ position: { x: 600, y: 5 } });
  });
});

describe('check marks and the bulk bar', () => {
  it('ticks clips without changing the selection and shows the bulk bar', async () => {
    await page.keyboard.press('ArrowDown');
    const selected = await selectedName();
    await check('Beta');
    await check('Gamma');
    expect(await selectedName()).toBe(selected);
    expect(await bulkBar().getByRole('button', { name: /2 selected/ }).getAttribute('title')).toBe('Select all on page');
    await page.screenshot({ path: screenshotPath('bulk-dark') });
  });

  it('ticks every unpinned clip from the count, then clears them', async () => {
    const count = bulkBar().getByRole('button', { name: /selected$/ });
    await count.click();
    await expect.poll(() => count.textContent()).toContain('3 selected');
    expect(await count.getAttribute('title')).toBe('Deselect all');
    await count.click();
    expect(await bulkBar().count()).toBe(0);
  });

  it('clears the ticks with Escape and toasts only when there were some', async () => {
    await check('Beta');
    await page.locator('body').click({ position: { x: 600, y: 5 } });
    await page.keyboard.press('Escape');
    await expectToast(page, 'Selection cleared');
    expect(await bulkBar().count()).toBe(0);
    await expect.poll(() => toast(page).textContent(), { timeout: 5000 }).toBe('');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(200);
    expect(await toast(page).textContent()).toBe('');
  });

  it('deletes every ticked clip at once, a hand-ticked pinned one included', async () => {
    await check('Beta');
    await check('Pin two');
    await bulkBar().getByRole('button', { name: 'Delete 2' }).click();
    await expectToast(page, 'Removed 2 items');
    await expect.poll(stored).toEqual(['Delta', 'Gamma', 'Pin one']);
    await expect.poll(() => rowNames(page)).toEqual(['Pin one', 'Gamma', 'Delta']);
    expect(await bulkBar().count()).toBe(0);
  });
});
