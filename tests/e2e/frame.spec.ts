// The window frame against the real program: theme choice kept over a new load, column resize
// bounds, the View menu, the user guide and the footer.
import type { Browser, Locator, Page } from 'playwright-core';
import { launchBrowser, openPage, reopen, startProgram, type Program } from './fixtures';

let program: Program;
let browser: Browser;
let page: Page;

const themeOf = (): Promise<string | null> => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
const widthOf = (locator: Locator): Promise<number> => locator.evaluate((el) => Math.round(el.getBoundingClientRect().width));
const sidebar = (): Locator => page.getByRole('navigation', { name: 'Filters' });

/** Drags a resize handle horizontally by dx pixels. */
async function drag(handle: Locator, dx: number): Promise<void> {
  const box = (await handle.boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y, { steps: 4 });
  await page.mouse.move(x + dx, y, { steps: 4 });
  await page.mouse.up();
}

beforeAll(async () => {
  program = await startProgram();
  browser = await launchBrowser();
  await program.call('CreateManualEntry', 'a note', 'Note', 'text');
  ({ page } = await openPage(browser, program, { colorScheme: 'light' }));
  await page.getByRole('option', { name: 'Note' }).waitFor();
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('the window frame', () => {
  it('follows the OS scheme at first, cycles dark, light, system, and keeps the choice', async () => {
    expect(await themeOf()).toBe('light'); // "system" with a light OS scheme
    const button = page.getByRole('button', { name: 'Toggle theme' });
    await button.click();
    expect(await themeOf()).toBe('dark');
    expect(await page.evaluate(() => localStorage.getItem('brindlemoor-theme'))).toBe('dark');
    await reopen(page, program);
    await page.getByRole('option', { name: 'Note' }).waitFor();
    expect(await themeOf()).toBe('dark');
    await button.click();
    expect(await themeOf()).toBe('light');
    await button.click();
    expect(await page.evaluate(() => localStorage.getItem('brindlemoor-theme'))).toBe('system');
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(themeOf).toBe('dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await expect.poll(themeOf).toBe('light');
  });

  it('keeps the columns within their bounds while resizing', async () => {
    const sidebarHandle = page.getByRole('separator', { name: 'Resize sidebar' });
    const detailHandle = page.getByRole('separator', { name: 'Resize detail panel' });
    expect(await widthOf(sidebar())).toBe(180);
    await drag(sidebarHandle, 600);
    expect(await widthOf(sidebar())).toBe(350);
    await drag(sidebarHandle, -600);
    expect(await widthOf(sidebar())).toBe(140);
    const detail = page.locator('.detail-column');
    expect(await widthOf(detail)).toBe(280);
    await drag(detailHandle, -120);
    expect(await widthOf(detail)).toBe(400);
    await drag(detailHandle, -600);
    expect(await widthOf(detail)).toBe(500);
    await drag(detailHandle, 900);
    expect(await widthOf(detail)).toBe(220);
  });

  it('hides and shows both columns from the View menu, which stays open', async () => {
    await page.getByRole('menuitem', { name: 'View' }).click();
    const left = page.getByRole('menuitemcheckbox', { name: 'Show Left Sidebar' });
    const right = page.getByRole('menuitemcheckbox', { name: 'Show Right Sidebar' });
    expect(await left.getAttribute('aria-checked')).toBe('true');
    await left.click();
    await right.click();
    expect(await left.getAttribute('aria-checked')).toBe('false');
    expect(await right.getAttribute('aria-checked')).toBe('false');
    expect(await sidebar().count()).toBe(0);
    expect(await page.getByRole('separator').count()).toBe(0);
    const list = page.getByRole('region', { name: 'Clip list' });
    expect(await widthOf(list)).toBe(1200);
    await left.click();
    await left.click();
    expect(await sidebar().count()).toBe(0); // twice is as before
    await left.click();
    await right.click();
    await page.getByText('Brindlemoor', { exact: true }).first().click();
    expect(await page.getByRole('menu').count()).toBe(0);
  });

  it('opens the user guide from Help and closes it by its button or the backdrop', async () => {
    await page.getByRole('menuitem', { name: 'Help' }).click();
    await page.getByRole('menuitem', { name: 'User Manual' }).click();
    const guide = page.getByRole('dialog', { name: 'User Guide' });
    await guide.waitFor();
    await guide.getByText('Your clipboard, saved.', { exact: false }).waitFor();
    await guide.getByRole('button', { name: 'Close' }).click();
    expect(await guide.count()).toBe(0);
    await page.getByRole('menuitem', { name: 'Help' }).click();
    await page.getByRole('menuitem', { name: 'User Manual' }).click();
    await guide.waitFor();
    await page.mouse.click(5, 700);
    expect(await guide.count()).toBe(0);
  });

  it('shows the vault counts and the program version in the footer', async () => {
    const version = await program.call<string>('GetAppVersion');
    await page.getByText(`Brindlemoor v${version}`).waitFor();
    await page.getByText('1 items in Vault').waitFor();
    await page.getByText('0 Encrypted').waitFor();
  });

  it('at rest runs no endless animation, while the Listening dot still fades out and in', async () => {
    const endless = await page.evaluate(() =>
      document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations === Infinity).length,
    );
    expect(endless).toBe(0);
    const dot = page.locator('.listening-dot');
    const seen = new Set<string>();
    for (let i = 0; i < 30; i++) {
      seen.add(await dot.evaluate((el) => getComputedStyle(el).getPropertyValue('--pulse-level').trim() || '1'));
      await page.waitForTimeout(100);
    }
    expect(seen).toContain('1');
    expect(seen).toContain('0.3');
  });

  it('shows an uncaught script error in a red banner on the page', async () => {
    await page.evaluate(() => setTimeout(() => {
      throw new Error('something broke in a handler');
    }));
    const banner = page.locator('pre', { hasText: 'something broke in a handler' });
    await banner.waitFor();
    expect(await banner.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(255, 0, 0)');
    await reopen(page, program);
    await page.getByRole('option', { name: 'Note' }).waitFor();
  });

  it('highlights the New Clip button while the form is open and closes it on a second click', async () => {
    const button = page.getByRole('button', { name: 'New Clip' }).first();
    await button.click();
    expect(await button.getAttribute('class')).toContain('active');
    await button.click();
    expect(await button.getAttribute('class')).not.toContain('active');
  });
});
