// The new-clip form against the real program: validation before and by the back end, the
// line-numbered editor, the types, saving, and closing without saving.
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, screenshotPath, startProgram, type Program } from './fixtures';
import { detailPanel, expectToast, row, type Entry } from './helpers';


let program: Program;
let browser: Browser;
let page: Page;

const form = () => page.getByRole('region', { name: 'New Clip' });
const content = () => form().getByRole('textbox', { name: 'Clip content' });
const title = () => form().getByRole('textbox', { name: 'Title' });
const open = async () => {
  await page.getByRole('button', { name: 'New Clip' }).first().click();
  await form().waitFor();
};
const all = () => program.call<Entry[]>('GetAllEntries', '');

beforeAll(async () => {
  program = await startProgram();
  browser = await launchBrowser();
  await program.call('CreateManualEntry', 'already here', 'Existing', 'text');
  page = (await openPage(browser, program, { colorScheme: 'light' })).page;
  await row(page, 'Existing').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('the new-clip form', () => {
  it('opens empty with the content focused and offers the eight types in order', async () => {
    await open();
    expect(await content().evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await form().getByRole('combobox', { name: 'Type' }).locator('option').allTextContents()).toEqual([
      'Text', 'Code', 'SQL', 'JSON', 'URL', 'Command', 'MFA / OTP', 'Secret',
    ]);
    expect(await page.getByRole('listbox').count()).toBe(0);
    expect(await detailPanel(page).count()).toBe(0);
  });

  it('refuses blank content without calling the back end', async () => {
    await content().fill('  \n  ');
    await form().getByRole('button', { name: 'Save Clip' }).click();
    expect(await form().getByRole('alert').textContent()).toBe('Content is required.');
    expect(await all()).toHaveLength(1);
  });

  it('limits and counts the title in bytes, so a title the field takes is one the back end takes', async () => {
    // 27 three-byte characters are 81 bytes: the field keeps 26 of them, 78 bytes, and says so.
    await title().fill('日'.repeat(27));
    expect(await title().inputValue()).toBe('日'.repeat(26));
    expect(await form().getByText('78/80').count()).toBe(1);
    await title().fill('x'.repeat(100));
    expect(await title().inputValue()).toBe('x'.repeat(80));
    await title().fill('日'.repeat(26));
    await content().fill('some content');
    await form().getByRole('button', { name: 'Save Clip' }).click();
    await expect.poll(async () => (await all()).map((e) => e.title)).toContain('日'.repeat(26));
    await open();
  });

  it('numbers lines, indents with Tab and keeps indentation on Enter', async () => {
    await content().fill('');
    await content().focus();
    await page.keyboard.type('if (x) {');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.type('go();');
    await page.keyboard.press('Enter');
    await page.keyboard.type('more();');
    expect(await content().inputValue()).toBe('if (x) {\n  go();\n  more();');
    expect(await content().evaluate((el) => el === document.activeElement)).toBe(true);
    const gutter = form().locator('.numbered-gutter');
    expect(await gutter.textContent()).toBe('123');
    expect(await gutter.evaluate((el) => el.getBoundingClientRect().width)).toBe(38);
    await form().getByRole('combobox', { name: 'Type' }).selectOption('mfa');
    await form().getByText('MFA clips expire automatically after 60 seconds.').waitFor();
    await page.screenshot({ path: screenshotPath('newclip-light') });
  });

  it('saves the trimmed clip with its type, closes, selects it and toasts', async () => {
    await form().getByRole('combobox', { name: 'Type' }).selectOption('code');
    await title().fill('  Loop  ');
    await content().fill('\n  for (;;) {}  \n');
    await form().getByRole('button', { name: 'Save Clip' }).click();
    await expectToast(page, 'Clip created');
    await form().waitFor({ state: 'detached' });
    const created = (await all()).find((e) => e.title === 'Loop');
    expect(created?.type).toBe('code');
    expect(await program.call<string>('GetEntryContent', created!.id)).toBe('for (;;) {}');
    await detailPanel(page).getByRole('heading', { name: 'Loop' }).waitFor();
  });

  it('closes without saving by Escape from any field, by Cancel and by its cross', async () => {
    for (const close of ['escape', 'Cancel', 'Cancel (Esc)']) {
      await open();
      await title().fill('not saved');
      await content().fill('not saved either');
      if (close === 'escape') await title().press('Escape');
      else await form().getByRole('button', { name: close, exact: true }).click();
      await form().waitFor({ state: 'detached' });
    }
    expect((await all()).some((e) => e.title === 'not saved')).toBe(false);
  });
});
