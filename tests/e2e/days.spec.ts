// The day views against the real program, in the zone of TZ (run east and west of UTC): the
// list opens on the local today with today's clips, steps back a day and forward again, never
// steps past today, and moves on to the new day at midnight while it shows today.
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, localDate, openPage, startProgram, type Program } from './fixtures';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const dayMonth = (at: Date): string => `${String(at.getDate()).padStart(2, '0')}-${MONTHS[at.getMonth()]}`;
const addDays = (at: Date, days: number): Date => new Date(at.getFullYear(), at.getMonth(), at.getDate() + days, 12);

let program: Program;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  program = await startProgram();
  browser = await launchBrowser();
  await program.call('CreateManualEntry', 'made today', 'Today note', 'text');
  ({ page } = await openPage(browser, program));
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe(`the day views in ${process.env.TZ ?? 'the local zone'}`, () => {
  it('open on today with what was made today, and step back and forward a day', async ({ skip }) => {
    const now = new Date();
    // Skipped, and counted as skipped, rather than passed without looking.
    skip(localDate(now) !== localDate(new Date(Date.now() + 120_000)), 'too close to midnight to judge');
    await page.getByRole('option', { name: 'Today note' }).waitFor();
    const previous = page.getByTitle('Previous Date');
    const next = page.getByTitle('Next Date');
    await page.getByText('Today', { exact: true }).waitFor();
    expect((await previous.textContent())?.trim()).toBe(dayMonth(addDays(now, -1)));
    expect((await next.textContent())?.trim()).toBe(dayMonth(addDays(now, 1)));
    expect(await next.isDisabled()).toBe(true);

    await previous.click();
    await page.getByText('Yesterday', { exact: true }).waitFor();
    // the back end's window for a day also holds the day before it, never the day after
    await page.getByText('No clips found').waitFor();
    expect(await next.isDisabled()).toBe(false);
    expect((await next.textContent())?.trim()).toBe(dayMonth(now));

    await previous.click();
    const twoBack = addDays(now, -2);
    const label = `${dayMonth(twoBack)}-${String(twoBack.getFullYear()).slice(-2)}`;
    await page.getByText(label, { exact: true }).waitFor();

    await next.click();
    await next.click();
    await page.getByRole('option', { name: 'Today note' }).waitFor();
    expect(await next.isDisabled()).toBe(true);
  });

  it('follows the clock past midnight while it shows today, and leaves an earlier day where it is', async ({ skip }) => {
    const now = new Date();
    skip(localDate(now) !== localDate(new Date(Date.now() + 120_000)), 'too close to midnight to judge');
    const context = await browser.newContext({ viewport: { width: 1200, height: 760 }, timezoneId: process.env.TZ });
    try {
      // The page believes it is five seconds before today's midnight, on the evening before. The
      // clock is set on the context before the page exists, so the page never sees the real time.
      const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
      await context.clock.install({ time: new Date(midnight.getTime() - 5000) });
      const clockPage = await context.newPage();
      await clockPage.goto(program.url);
      const label = clockPage.locator('.date-label');
      const previous = clockPage.getByTitle('Previous Date');
      const next = clockPage.getByTitle('Next Date');
      await expect.poll(() => label.textContent()).toBe('Today');
      expect((await previous.textContent())?.trim()).toBe(dayMonth(addDays(now, -2)));
      await clockPage.getByText('No clips found').waitFor();

      // Midnight passes while the page stays open: the view moves on to the new day by itself.
      await context.clock.fastForward(10_000);
      await clockPage.getByRole('option', { name: 'Today note' }).waitFor();
      expect(await label.textContent()).toBe('Today');
      expect((await previous.textContent())?.trim()).toBe(dayMonth(addDays(now, -1)));
      expect(await next.isDisabled()).toBe(true);

      // A day the user stepped back to stays; only its name follows the clock.
      await previous.click();
      await expect.poll(() => label.textContent()).toBe('Yesterday');
      await context.clock.fastForward('24:00:00');
      const dayBefore = addDays(now, -1);
      await expect.poll(() => label.textContent()).toBe(`${dayMonth(dayBefore)}-${String(dayBefore.getFullYear()).slice(-2)}`);

      // Back on today, a window shown again after a night without timers finds the new day.
      await next.click();
      await next.click();
      await expect.poll(() => label.textContent()).toBe('Today');
      await context.clock.setSystemTime(new Date(addDays(now, 2).setHours(0, 0, 30)));
      await clockPage.evaluate(() => window.dispatchEvent(new Event('focus')));
      await expect.poll(() => label.textContent()).toBe('Today');
      expect((await previous.textContent())?.trim()).toBe(dayMonth(addDays(now, 1)));
      expect(await next.isDisabled()).toBe(true);
    } finally {
      await context.close();
    }
  });

  it('shows "All dates" in place of the day steps under a type filter', async () => {
    await page.getByRole('navigation', { name: 'Filters' }).getByRole('button', { name: /^Text/ }).click();
    await page.getByText('All dates', { exact: true }).waitFor();
    expect(await page.getByTitle('Previous Date').count()).toBe(0);
  });
});
