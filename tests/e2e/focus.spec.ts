// The page from the keyboard alone, against the real program: the list box and its keys (the
// arrows, F2 to rename, Space to tick), the menus on the arrow keys, and a dialog that takes the
// focus, keeps it and gives it back.
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, startProgram, type Program } from './fixtures';
import { expectToast, row, type Entry } from './helpers';

let program: Program;
let browser: Browser;
let page: Page;

const listBox = () => page.getByRole('listbox', { name: 'Clips' });
const focused = () => page.evaluate(() => {
  const el = document.activeElement;
  return el ? `${el.getAttribute('role') ?? el.tagName.toLowerCase()}:${el.getAttribute('aria-label') ?? el.textContent?.trim() ?? ''}` : '';
});
const focusInside = (selector: string) => page.evaluate((s) => document.querySelector(s)?.contains(document.activeElement) ?? false, selector);

beforeAll(async () => {
  program = await startProgram();
  browser = await launchBrowser();
  for (const name of ['Third', 'Second', 'First']) await program.call('CreateManualEntry', `${name} text`, name, 'text');
  page = (await openPage(browser, program)).page;
  await row(page, 'First').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('the list box from the keyboard', () => {
  it('is one stop of the tab order whose active row follows the arrows', async () => {
    await listBox().focus();
    await page.keyboard.press('ArrowDown');
    const selected = page.getByRole('option', { selected: true });
    expect(await selected.getAttribute('data-name')).toBe('Second');
    expect(await listBox().getAttribute('aria-activedescendant')).toBe(await selected.getAttribute('id'));
    // The row reads as its title, then its type and preview.
    expect(await selected.evaluate((el) => document.getElementById(el.getAttribute('aria-describedby')!)?.textContent)).toBe('TEXT, Second text');
  });

  it('renames the selected clip with F2 and ticks it with Space', async () => {
    await page.keyboard.press('F2');
    const field = page.getByRole('textbox', { name: 'Clip title' });
    await field.waitFor();
    await field.fill('Renamed');
    await field.press('Enter');
    await expectToast(page, 'Title updated');
    await expect
      .poll(async () => (await program.call<Entry[]>('GetAllEntries', '')).map((e) => e.title).sort())
      .toEqual(['First', 'Renamed', 'Third']);

    await listBox().focus();
    await page.keyboard.press('Space');
    await page.getByRole('toolbar', { name: 'Bulk actions' }).getByText('1 selected').waitFor();
    await page.keyboard.press('Escape');
    await expectToast(page, 'Selection cleared');
  });
});

describe('menus and dialogs from the keyboard', () => {
  it('opens a menu with the down arrow, walks its items and the menus beside it, and closes with Escape', async () => {
    await page.getByRole('menuitem', { name: 'File' }).focus();
    await page.keyboard.press('ArrowDown');
    expect(await focused()).toBe('menuitem:Import');
    await page.keyboard.press('ArrowDown');
    expect(await focused()).toBe('menuitem:Export');
    await page.keyboard.press('ArrowDown');
    expect(await focused()).toBe('menuitem:Settings…');
    await page.keyboard.press('ArrowDown'); // round to the first again
    expect(await focused()).toBe('menuitem:Import');
    await page.keyboard.press('ArrowRight');
    expect(await focused()).toBe('menuitem:New Clip');
    await page.keyboard.press('Escape');
    expect(await page.getByRole('menu').count()).toBe(0);
    expect(await focused()).toBe('menuitem:Edit');
  });

  it('moves the focus into a dialog, keeps it there, and gives it back when the dialog closes', async () => {
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight'); // Help
    await page.keyboard.press('Enter');
    expect(await focused()).toBe('menuitem:User Manual');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'User Guide' }).waitFor();
    expect(await focusInside('[role="dialog"]')).toBe(true);
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('Tab');
      expect(await focusInside('[role="dialog"]')).toBe(true);
    }
    await page.keyboard.press('Shift+Tab');
    expect(await focusInside('[role="dialog"]')).toBe(true);
    await page.keyboard.press('Escape');
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await focused()).toBe('menuitem:Help');
  });

  it('takes the focus into the auto-clean popover and gives it back to its entry', async () => {
    const entry = page.getByRole('button', { name: /^Auto-clean/ });
    await entry.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Retention Policy' }).waitFor();
    expect(await focusInside('[role="dialog"]')).toBe(true);
    await page.keyboard.press('Escape');
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await entry.evaluate((el) => el === document.activeElement)).toBe(true);
  });
});
