// A list loaded page by page against the real program: scrolling reaches every clip, a copy
// made with the page open costs one small fetch and leaves the rows on screen in place, and a
// page opened with a kept state comes back where the user left it.
import type { Browser, Locator, Page, Request } from 'playwright-core';
import { copyText, launchBrowser, openPage, startProgram, type Program } from './fixtures';

const CLIPS = 200;
let program: Program;
let browser: Browser;
let page: Page;

const recentGroup = (): Locator => page.getByRole('group', { name: 'Recent clips' });
const row = (name: string): Locator => page.getByRole('option', { name, exact: true });
const name = (i: number): string => `Clip ${String(i).padStart(3, '0')}`;
/** The arguments of the list calls the page makes from now on. */
function listCalls(): { args: unknown[][]; stop: () => void } {
  const args: unknown[][] = [];
  const record = (request: Request): void => {
    if (request.url().endsWith('/api/call/GetClipsPage')) args.push(JSON.parse(request.postData() ?? '[]') as unknown[]);
  };
  page.on('request', record);
  return { args, stop: () => page.off('request', record) };
}

beforeAll(async () => {
  program = await startProgram();
  browser = await launchBrowser();
  // Oldest first, so "Clip 000" is the last row of the list.
  for (let i = 0; i < CLIPS; i++) await program.call('CreateManualEntry', `body of clip ${i}`, name(i), 'text');
  ({ page } = await openPage(browser, program));
  await row(name(CLIPS - 1)).waitFor();
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('a list loaded page by page', () => {
  it('is as tall as the whole list at once, and scrolling to its end brings the last clip', async () => {
    // Its height is that of every row, loaded or not.
    await expect.poll(() => recentGroup().evaluate((el) => el.scrollHeight)).toBeGreaterThan(CLIPS * 46);
    const calls = listCalls();
    await recentGroup().evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await row(name(0)).waitFor();
    calls.stop();
    // What was fetched for it followed on from the first page.
    expect(calls.args.length).toBeGreaterThan(0);
    expect(calls.args.every((args) => args[5] !== '')).toBe(true);
    const names = await recentGroup().getByRole('option').evaluateAll((els) => els.map((el) => el.getAttribute('data-name')));
    expect(names.at(-1)).toBe(name(0));
  });

  it('shows a copy made with the page open with one fetch of the loaded rows, the rows on screen kept', async () => {
    await recentGroup().evaluate((el) => el.scrollTo(0, 0));
    const top = row(name(CLIPS - 1));
    await top.evaluate((el) => el.setAttribute('data-kept', 'yes'));
    const calls = listCalls();
    copyText('copied with the page open');
    await expect.poll(() => recentGroup().getByRole('option').first().textContent(), { timeout: 10_000 }).toContain('copied with the page open');
    await page.waitForTimeout(1000); // anything more it would fetch has been asked for by now
    calls.stop();
    expect(calls.args).toHaveLength(1);
    const [, , , , , after, limit] = calls.args[0];
    expect(after).toBe('');
    expect(limit).toBeGreaterThanOrEqual(CLIPS + 1);
    // The row that was on screen is the same element: nothing was built again.
    expect(await top.getAttribute('data-kept')).toBe('yes');
  });

  it('comes back with its search, selection, columns and scroll position from a kept state', async () => {
    await page.getByRole('textbox', { name: 'Search clips' }).fill('Clip 1');
    await row(name(199)).waitFor();
    await recentGroup().evaluate((el) => el.scrollTo(0, 1500));
    // A row in view down there.
    await recentGroup().getByRole('option').nth(8).click();
    const chosenName = (await recentGroup().locator('[aria-selected="true"]').getAttribute('data-name')) ?? '';
    await page.getByRole('menuitem', { name: 'View' }).click();
    await page.getByRole('menuitemcheckbox', { name: 'Show Right Sidebar' }).click();
    await page.keyboard.press('Escape');
    const state = await page.evaluate(() => window.brindlemoorPageState?.() ?? '');
    const kept = JSON.parse(state) as { recentScrollTop: number };
    expect(kept.recentScrollTop).toBe(await recentGroup().evaluate((el) => el.scrollTop));
    expect(kept.recentScrollTop).toBeGreaterThan(500);

    await page.goto('about:blank');
    await page.goto(`${program.url}&state=${encodeURIComponent(state)}`);
    await expect.poll(() => page.getByRole('textbox', { name: 'Search clips' }).inputValue()).toBe('Clip 1');
    await expect.poll(() => row(chosenName).getAttribute('aria-selected')).toBe('true');
    await expect.poll(() => recentGroup().evaluate((el) => el.scrollTop)).toBe(kept.recentScrollTop);
    expect(await page.getByRole('complementary', { name: 'Clip details' }).count()).toBe(0);
    // The fragment, token and state, is gone from the address.
    expect(new URL(page.url()).hash).toBe('');
  });
});
