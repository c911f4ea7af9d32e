// How long the page takes from a list result arriving to its rows being painted, for a day of
// 5,000 clips. Prints figures; never fails on a timing. Needs `npm run build` first.
//   node bench/list-render.mjs [count] [runs]
import { chromium } from 'playwright-core';
import { fileURLToPath } from 'node:url';
import { makeEntries, startStubBridge } from './stub-bridge.mjs';

const count = Number(process.argv[2] ?? 5000);
const runs = Number(process.argv[3] ?? 5);
const distDir = fileURLToPath(new URL('../dist', import.meta.url));

// Marks the moment a list operation's body has been read, and the first frame painted after
// clip rows are in the page.
const INSTRUMENT = () => {
  const marks = {};
  window.__listMarks = marks;
  const text = Response.prototype.text;
  Response.prototype.text = async function read() {
    const body = await text.call(this);
    const op = /\/api\/call\/(\w+)/.exec(this.url)?.[1];
    if (op === 'GetEntriesByDate' || op === 'GetAllEntries') marks[`${op}:resolved`] = performance.now();
    return body;
  };
  new MutationObserver(() => {
    const rows = document.querySelectorAll('.clip-row').length;
    if (rows && marks.rowsPending === undefined && marks['GetEntriesByDate:resolved'] !== undefined) {
      marks.rowsPending = true;
      requestAnimationFrame(() => requestAnimationFrame(() => {
        marks.painted = performance.now();
        marks.rows = document.querySelectorAll('.clip-row').length;
      }));
    }
  }).observe(document, { subtree: true, childList: true });
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const stub = await startStubBridge({ entries: makeEntries(count), distDir });
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
  const dayView = [];
  const allDates = [];
  let rendered = 0;
  for (let run = 0; run < runs; run++) {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.addInitScript(INSTRUMENT);
    await page.goto(stub.url);
    await page.waitForFunction(() => window.__listMarks?.painted !== undefined, null, { timeout: 60_000 });
    const marks = await page.evaluate(() => window.__listMarks);
    dayView.push(marks.painted - marks['GetEntriesByDate:resolved']);
    rendered = marks.rows;

    // The "Text" filter covers all dates: GetAllEntries, then the first frame with the new rows.
    const elapsed = await page.evaluate(async () => {
      const marks = window.__listMarks;
      delete marks['GetAllEntries:resolved'];
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent?.startsWith('Text'));
      button.click();
      while (marks['GetAllEntries:resolved'] === undefined) await new Promise((r) => setTimeout(r, 1));
      const start = marks['GetAllEntries:resolved'];
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return performance.now() - start;
    });
    allDates.push(elapsed);
    await page.close();
  }
  console.log(`list render, ${count} clips, ${runs} runs, ${rendered} rows in the page`);
  console.log(`  GetEntriesByDate resolved -> rows painted (first load): median ${median(dayView).toFixed(1)} ms, all ${dayView.map((v) => v.toFixed(0)).join(' ')}`);
  console.log(`  GetAllEntries resolved -> rows painted (filter change): median ${median(allDates).toFixed(1)} ms, all ${allDates.map((v) => v.toFixed(0)).join(' ')}`);
} finally {
  await browser.close();
  stub.close();
}
