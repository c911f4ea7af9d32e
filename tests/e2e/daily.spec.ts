// The page in daily use against the real program: list answers that arrive out of order, keys
// on focused controls, editors that outlive refreshes caused elsewhere, failures shown as such,
// a clip of megabytes, and titles limited in bytes.
import type { Browser, Page, Route } from 'playwright-core';
import { launchBrowser, openPage, screenshotPath, startProgram, type Program } from './fixtures';
import { detailPanel, expectToast, row, rowNames, toast, type Entry } from './helpers';

let program: Program;
let browser: Browser;
let page: Page;
const entries: Record<string, Entry> = {};

const search = () => page.getByRole('textbox', { name: 'Search clips' });
const shownToasts = () => page.evaluate(() => [...(window as unknown as { shownToasts: string[] }).shownToasts]);
const rowButton = async (name: string, button: string) => {
  await row(page, name).hover();
  return row(page, name).getByRole('button', { name: button, exact: true, includeHidden: true });
};
/** Makes the next calls of an operation fail with this message, as the back end reports failures. */
const failing = (operation: string, message: string) =>
  page.route(`**/api/call/${operation}`, (route) =>
    route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ error: message }) }),
  );
/** Something captured elsewhere: the program saves it and tells the page to reload its list. */
let captures = 0;
const captureElsewhere = async () => {
  const title = `Capture ${++captures}`;
  await program.call('CreateManualEntry', `captured text ${captures}`, title, 'text');
  await row(page, title).waitFor();
};

beforeAll(async () => {
  program = await startProgram();
  browser = await launchBrowser();
  for (const [key, content, title] of [
    ['apple', 'apple pie recipe', 'Apple pie'],
    ['apricot', 'apricot jam recipe', 'Apricot jam'],
    ['banana', 'banana bread recipe', 'Banana bread'],
    ['notes', 'meeting notes', 'Notes'],
  ]) {
    entries[key] = await program.call<Entry>('CreateManualEntry', content, title, 'text');
  }
  page = (await openPage(browser, program)).page;
  await row(page, 'Apple pie').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('list loads that overlap', () => {
  it('a search typed letter by letter ends on the rows of its final text, whatever order the answers come in', async () => {
    // The shorter the text, the later its answer: the answer for "a" arrives last of all (if the
    // page has not dropped the call by then).
    await page.route('**/api/call/GetClipsPage', async (route: Route) => {
      const [query] = JSON.parse(route.request().postData() ?? '[]') as string[];
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, 3 - query.length) * 700));
      await route.continue().catch(() => undefined); // dropped by the page meanwhile
    });
    await search().click();
    await page.keyboard.type('apr');
    await expect.poll(() => rowNames(page)).toEqual(['Apricot jam']);
    await page.waitForTimeout(1800); // every late answer has come in by now
    expect(await rowNames(page)).toEqual(['Apricot jam']);
    await page.unroute('**/api/call/GetClipsPage');
    await search().fill('');
    await row(page, 'Banana bread').waitFor();
  });
});

describe('keys on focused controls', () => {
  it('Enter on a focused filter chooses that filter and pastes nothing', async () => {
    await row(page, 'Apple pie').click();
    const filters = page.getByRole('navigation', { name: 'Filters' });
    await filters.getByRole('button', { name: /^Code/ }).focus();
    await page.keyboard.press('Enter');
    await page.getByText('All dates', { exact: true }).waitFor();
    await filters.getByRole('button', { name: /^All clips/ }).focus();
    await page.keyboard.press('Space');
    await row(page, 'Apple pie').waitFor();
    expect((await shownToasts()).filter((t) => t.startsWith('Ready to Paste'))).toEqual([]);
  });

  it('Escape closes the open menu first, then the dialog, and only then clears the ticks', async () => {
    await row(page, 'Notes').getByRole('button', { name: 'Select', includeHidden: true }).click({ force: true });
    const bulkBar = page.getByRole('toolbar', { name: 'Bulk actions' });
    await bulkBar.waitFor();
    await page.getByRole('menuitem', { name: 'Help' }).click();
    await page.keyboard.press('Escape');
    expect(await page.getByRole('menu').count()).toBe(0);
    expect(await bulkBar.count()).toBe(1);

    await page.getByRole('menuitem', { name: 'Help' }).click();
    await page.getByRole('menuitem', { name: 'User Manual' }).click();
    await page.getByRole('dialog', { name: 'User Guide' }).waitFor();
    await page.keyboard.press('Escape');
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await bulkBar.count()).toBe(1);

    await page.keyboard.press('Escape');
    await expectToast(page, 'Selection cleared');
    expect(await bulkBar.count()).toBe(0);
  });
});

describe('editors and refreshes caused elsewhere', () => {
  const editor = () => detailPanel(page).getByRole('textbox', { name: 'Edit content' });
  const note = () => page.getByText('This clip changed elsewhere');

  it('keeps the content editor and what was typed through captures, and says when its clip changed elsewhere', async () => {
    await row(page, 'Banana bread').click();
    await detailPanel(page).getByRole('button', { name: 'Edit Content' }).click();
    await editor().fill('half typed');
    await captureElsewhere();
    expect(await editor().inputValue()).toBe('half typed');
    expect(await note().count()).toBe(0);

    await program.call('UpdateEntryContent', entries.banana.id, 'banana bread, edited in another window');
    await captureElsewhere();
    await note().waitFor();
    expect(await editor().inputValue()).toBe('half typed');
    await page.screenshot({ path: screenshotPath('editor-changed-elsewhere-dark') });
    await detailPanel(page).getByRole('button', { name: 'Cancel' }).click();
  });

  it('keeps a title being typed when its clip is deleted elsewhere, and lets the clip go once the editor closes', async () => {
    await row(page, 'Notes').getByTitle('Double click to edit title').dblclick();
    const field = page.getByRole('textbox', { name: 'Clip title' });
    await field.fill('Half a new ti');
    await program.call('DeleteEntry', entries.notes.id);
    await captureElsewhere();
    await note().waitFor();
    expect(await field.inputValue()).toBe('Half a new ti');
    await field.press('Escape');
    await expect.poll(() => row(page, 'Notes').count()).toBe(0);
  });
});

describe('outcomes, not hopes', () => {
  afterEach(() => page.unrouteAll());

  it('a pin the back end refuses shows its error, never "Pinned", and the row stays unpinned', async () => {
    await failing('SetPinned', 'database is locked');
    await (await rowButton('Apple pie', 'Pin')).click();
    await expectToast(page, 'Error: database is locked');
    expect(await shownToasts()).not.toContain('Pinned');
    await row(page, 'Apple pie').hover();
    expect(await row(page, 'Apple pie').getByRole('button', { name: 'Pin', exact: true, includeHidden: true }).count()).toBe(1);
  });

  it('a delete the back end refuses keeps the row and says why', async () => {
    await failing('DeleteEntry', 'disk I/O error');
    await (await rowButton('Apricot jam', 'Delete')).click();
    await expectToast(page, 'Error: disk I/O error');
    expect((await shownToasts()).some((t) => t.startsWith('Removed'))).toBe(false);
    expect(await row(page, 'Apricot jam').count()).toBe(1);
  });

  it('a lock that fails shows only the error, which stays long enough to read and wraps inside the window', async () => {
    const message = `secret session is locked: ${'the keyring at /run/user/1000/keyring/login could not be opened '.repeat(4)}`;
    await failing('UpdateEntryType', message);
    await (await rowButton('Apple pie', 'Mark Secret')).click();
    await expectToast(page, `Error: ${message}`);
    expect(await shownToasts()).not.toContain('Locked as Secret');
    await expect.poll(() => row(page, 'Apple pie').textContent()).toContain('apple pie recipe');
    const box = (await toast(page).boundingBox())!;
    const viewport = page.viewportSize()!;
    expect(box.x + box.width).toBeLessThanOrEqual(viewport.width);
    expect(box.height).toBeGreaterThan(40); // more than one line
    await page.screenshot({ path: screenshotPath('toast-error-dark') });
    await page.waitForTimeout(4000); // past a success toast's 2.5 s
    expect(await toast(page).textContent()).toBe(`Error: ${message}`);
  });
});

describe('a clip of megabytes', () => {
  it('opens with its start highlighted and only the pieces in view rendered, and a refresh downloads nothing again', async () => {
    const lines = Array.from({ length: 90_000 }, (_, i) => `const value${i} = compute(${i}, "text"); // line ${i}`);
    const text = lines.join('\n');
    expect(text.length).toBeGreaterThan(4_000_000);
    await program.call('CreateManualEntry', text, 'Huge code', 'code');
    const downloads: string[] = [];
    page.on('request', (request) => request.url().includes('/api/call/GetEntryContent') && downloads.push(request.url()));
    await row(page, 'Huge code').click();
    const view = detailPanel(page).locator('.code-view');
    await view.locator('span.token', { hasText: 'const' }).first().waitFor();
    expect(await view.locator('.code-view-piece').count()).toBeLessThan(10);

    await view.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect.poll(() => view.textContent(), { timeout: 10_000 }).toContain('// line 89999');
    expect(await view.locator('.code-view-piece').count()).toBeLessThan(10);
    // The window still answers: typing into the search field shows at once.
    await search().fill('Huge');
    await expect.poll(() => rowNames(page)).toEqual(['Huge code']);
    await search().fill('');

    await captureElsewhere();
    await page.waitForTimeout(500);
    expect(downloads).toHaveLength(1);
  });
});

describe('titles in bytes', () => {
  it('stops a title at 80 bytes between characters, and Enter that ends a composition does not save', async () => {
    await row(page, 'Banana bread').getByTitle('Double click to edit title').dblclick();
    const field = page.getByRole('textbox', { name: 'Clip title' });
    await field.press('End');
    await field.pressSequentially('あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ');
    // "Banana bread" takes 12 bytes; 22 three-byte characters fill 66 more, and the next would pass 80.
    expect(await field.inputValue()).toBe('Banana breadあいうえおかきくけこさしすせそたちつてとなに');
    await field.dispatchEvent('keydown', { key: 'Enter', keyCode: 229, isComposing: true, bubbles: true });
    expect(await field.count()).toBe(1);
    await field.press('Enter');
    await expectToast(page, 'Title updated');
    await expect
      .poll(async () => (await program.call<Entry[]>('GetAllEntries', '')).find((e) => e.id === entries.banana.id)?.title)
      .toBe('Banana breadあいうえおかきくけこさしすせそたちつてとなに');
  });
});
