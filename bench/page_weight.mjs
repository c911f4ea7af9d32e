// The page's weight and speed in Chromium against the real program (`brindlemoor --serve`) on
// copies of large vaults: page load to script ready and to first rows painted, keystroke to rows
// for a common word, a rare word, one and two letters (in the day view and in one type over all
// dates), the bytes of each answer, a burst of copies with the page open (list fetches and CPU
// of the page and of the program), and the page's idle CPU and wake-ups. Several runs per vault;
// medians with their spreads. Prints figures only; never fails on a timing.
//
// Run through bench/page_weight.sh, which starts an X server for the copies:
//   node bench/page_weight.mjs --build DIR --vaults DIR [--runs N] [--sizes 5000,100000,1000000]
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const { chromium } = await import(join(root, 'webui/node_modules/playwright-core/index.mjs'));

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith('--') ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []),
);
const build = args.build;
const vaults = args.vaults;
const runs = Number(args.runs ?? 3);
const sizes = (args.sizes ?? '5000,100000,1000000').split(',').map(Number);
if (!build || !vaults) throw new Error('usage: page_weight.mjs --build DIR --vaults DIR [--runs N] [--sizes LIST]');

// Words of the bench vaults (bench_vault_speed's vocabulary): one in nearly every other clip,
// one in a clip of two hundred.
const QUERIES = [
  ['common word', 'server'],
  ['rare word', 'zephyr'],
  ['one letter', 'e'],
  ['two letters', 're'],
];
const VIEWS = [
  ['day view', 'All clips'],
  ['one type, all dates', 'Text'],
];
const TYPING_GAP_MS = 80;
const IDLE_MS = 10_000;
const BURST_COPIES = 50;

const work = mkdtempSync(join(process.env.TMPDIR ?? tmpdir(), 'brindlemoor-page-bench-'));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => {
  if (values.length === 0) return 'n/a';
  const sorted = [...values].sort((a, b) => a - b);
  const f = (v) => (Math.abs(v) >= 100 ? v.toFixed(0) : v.toFixed(1));
  return `${f(median(values))} (${f(sorted[0])}-${f(sorted.at(-1))})`;
};

// ---- vaults: copies only; the 5,000-clip vault is cut from a copy of the 100k one ----

/** A data folder (LOCALAPPDATA) holding a copy of the vault of `size` clips. */
function vaultFor(size) {
  const local = join(work, `local-${size}`);
  const copy = join(local, 'Brindlemoor/Brindlemoor.db');
  if (existsSync(copy)) return local;
  mkdirSync(dirname(copy), { recursive: true });
  const source = join(vaults, `vault-${size}.db`);
  if (existsSync(source)) {
    copyFileSync(source, copy);
    return local;
  }
  const larger = join(vaults, 'vault-100000.db');
  if (!existsSync(larger)) throw new Error(`no vault of ${size} clips and none to cut it from in ${vaults}`);
  copyFileSync(larger, copy);
  // Keep the newest rows and what hangs on them; the triggers keep the search objects in step.
  execFileSync('sqlite3', [
    copy,
    `PRAGMA foreign_keys=ON;
     DELETE FROM clipboard_entries WHERE id NOT IN (SELECT id FROM clipboard_entries ORDER BY created_at DESC LIMIT ${size});
     DELETE FROM clipboard_entries_fts WHERE entry_id NOT IN (SELECT id FROM clipboard_entries);
     VACUUM;`,
  ]);
  return local;
}

// ---- the program ----

// Each run starts on the same copy of a vault (a run's own copies stay in it).
async function startProgram(local) {
  const dir = mkdtempSync(join(work, 'run-'));
  mkdirSync(join(dir, 'home'));
  mkdirSync(join(dir, 'xdg'), { mode: 0o700 });
  const child = spawn(join(build, 'brindlemoor'), ['--serve'], {
    env: {
      PATH: process.env.PATH,
      HOME: join(dir, 'home'),
      XDG_RUNTIME_DIR: join(dir, 'xdg'),
      LOCALAPPDATA: local,
      DISPLAY: process.env.DISPLAY ?? '',
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(dir, 'no-bus')}`,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const line = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no page line within 120 s')), 120_000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /Brindlemoor page: (http:\/\/127\.0\.0\.1:\d+)\/#token=([0-9a-f]+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match);
      }
    });
    child.on('exit', (code) => reject(new Error(`the program ended (${code})`)));
  });
  const [, origin, token] = line;
  return {
    pid: child.pid,
    url: `${origin}/#token=${token}`,
    async call(operation, ...callArgs) {
      const response = await fetch(`${origin}/api/call/${operation}`, {
        method: 'POST',
        headers: { 'X-Brindlemoor-Token': token, 'Content-Type': 'application/json' },
        body: JSON.stringify(callArgs),
      });
      if (!response.ok) throw new Error(`${operation}: ${response.status} ${await response.text()}`);
      return response.json();
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// ---- processes: CPU time and wake-ups from /proc ----

const TICKS = 100;
function processSample(pid) {
  let cpu = 0;
  let switches = 0;
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    cpu = (Number(stat[11]) + Number(stat[12])) / TICKS;
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      try {
        const status = readFileSync(`/proc/${pid}/task/${task}/status`, 'utf8');
        switches += Number(/\nvoluntary_ctxt_switches:\s+(\d+)/.exec(status)[1]) + Number(/nonvoluntary_ctxt_switches:\s+(\d+)/.exec(status)[1]);
      } catch {
        // a thread that ended between the listing and the read
      }
    }
  } catch {
    // the process has ended
  }
  return { cpu, switches };
}
const sample = (pids) => pids.map(processSample).reduce((a, b) => ({ cpu: a.cpu + b.cpu, switches: a.switches + b.switches }), { cpu: 0, switches: 0 });

/** The page's own processes: its renderer, and the compositor's GPU process. */
async function pageProcesses(browser) {
  const session = await browser.newBrowserCDPSession();
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  await session.detach();
  return {
    renderer: processInfo.filter((p) => p.type === 'renderer').map((p) => p.id),
    gpu: processInfo.filter((p) => p.type === 'GPU').map((p) => p.id),
  };
}

// ---- the page ----

// Marks, in the page's own clock (ms since navigation start): the script has rendered the frame,
// the first rows have been painted; and the time of the last key press.
function instrument() {
  const marks = {};
  window.__bench = marks;
  new MutationObserver(() => {
    if (marks.scriptReady === undefined && document.querySelector('.titlebar')) marks.scriptReady = performance.now();
    if (marks.rowsSeen === undefined && document.querySelector('.clip-row')) {
      marks.rowsSeen = performance.now();
      requestAnimationFrame(() => requestAnimationFrame(() => (marks.rowsPainted = performance.now())));
    }
  }).observe(document, { subtree: true, childList: true });
  window.addEventListener('keydown', (event) => (marks.lastKey = event.timeStamp), true);
}

/** The ids of the rows on screen, in order (pinned group, then recent). */
const shownIds = (page) => page.evaluate(() => [...document.querySelectorAll('[data-clip-id]')].map((el) => el.dataset.clipId));

async function typeAndWait(page, program, view, query) {
  const search = page.getByRole('textbox', { name: 'Search clips' });
  // The rows the final text must bring: the list's own first rows.
  const expected = (await program.call('GetClipsPage', query, view.date, view.typeFilter, false, 'newest', '', 20)).entries.map((e) => e.id);
  const bytes = [];
  let screenful = 0;
  const onResponse = async (response) => {
    if (!response.url().includes('/api/call/GetClipsPage')) return;
    try {
      const size = (await response.body()).length;
      bytes.push(size);
      const [asked, , , , , after] = JSON.parse(response.request().postData() ?? '[]');
      if (asked === query && after === '') screenful = size;
    } catch {
      // dropped (superseded): no body
    }
  };
  page.on('response', onResponse);
  let calls = 0;
  const onRequest = (request) => request.url().includes('/api/call/') && (calls += 1);
  page.on('request', onRequest);
  await search.click();
  // Watched on every frame in the page: the first frame after the last key that holds the final
  // rows is the one painted next, and its time is taken there, not after a round trip to this
  // script.
  await page.evaluate(
    ({ want, keys }) => {
      const bench = window.__bench;
      delete bench.shownAt;
      delete bench.finalKeyAt;
      let pressed = 0;
      const onKey = (event) => {
        pressed += 1;
        if (pressed === keys) bench.finalKeyAt = event.timeStamp;
      };
      window.addEventListener('keydown', onKey, true);
      const shown = () => {
        if (want.length === 0) return document.querySelector('.empty-state') !== null;
        const ids = [...document.querySelectorAll('[data-clip-id]')].map((el) => el.dataset.clipId);
        return want.slice(0, Math.min(want.length, 8)).every((id, i) => ids[i] === id);
      };
      const frame = () => {
        if (bench.finalKeyAt !== undefined && shown()) {
          bench.shownAt = performance.now();
          window.removeEventListener('keydown', onKey, true);
          return;
        }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    },
    { want: expected, keys: query.length },
  );
  for (const letter of query) {
    await page.keyboard.type(letter);
    await sleep(TYPING_GAP_MS);
  }
  await page.waitForFunction(() => window.__bench.shownAt !== undefined, null, { timeout: 60_000 });
  const elapsed = await page.evaluate(() => window.__bench.shownAt - window.__bench.finalKeyAt);
  const check = (want) => {
    if (want.length === 0) return document.querySelector('.empty-state') !== null;
    const ids = [...document.querySelectorAll('[data-clip-id]')].map((el) => el.dataset.clipId);
    return want.slice(0, Math.min(want.length, 8)).every((id, i) => ids[i] === id);
  };
  // Never stale: the final rows stay.
  await sleep(600);
  const stale = !(await page.evaluate(check, expected));
  page.off('response', onResponse);
  page.off('request', onRequest);
  await search.fill('');
  await page.waitForFunction(() => !document.querySelector('.clip-listbox[aria-busy]'), null, { timeout: 60_000 });
  await sleep(300);
  return { elapsed, stale, screenful, largest: Math.max(0, ...bytes), calls };
}

function copy(text) {
  spawnSync('xclip', ['-selection', 'clipboard', '-i'], { input: text, stdio: ['pipe', 'ignore', 'ignore'], timeout: 5000 });
}

async function oneRun(browser, size, vault) {
  const program = await startProgram(vault);
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, colorScheme: 'dark' });
  await context.addInitScript(instrument);
  const page = await context.newPage();
  const result = { keys: {} };
  try {
    await page.goto(program.url);
    await page.waitForFunction(() => window.__bench?.rowsPainted !== undefined, null, { timeout: 120_000 });
    const marks = await page.evaluate(() => window.__bench);
    result.scriptReady = marks.scriptReady;
    result.rowsPainted = marks.rowsPainted;
    await sleep(1000);

    // Idle, shown, at rest on the day view.
    const processes = await pageProcesses(browser);
    const before = { renderer: sample(processes.renderer), both: sample([...processes.renderer, ...processes.gpu]) };
    await sleep(IDLE_MS);
    const after = { renderer: sample(processes.renderer), both: sample([...processes.renderer, ...processes.gpu]) };
    result.idleCpu = ((after.renderer.cpu - before.renderer.cpu) / (IDLE_MS / 1000)) * 100;
    result.idleWakeups = (after.renderer.switches - before.renderer.switches) / (IDLE_MS / 1000);
    result.idleCpuWithGpu = ((after.both.cpu - before.both.cpu) / (IDLE_MS / 1000)) * 100;
    result.idleWakeupsWithGpu = (after.both.switches - before.both.switches) / (IDLE_MS / 1000);

    // Keystroke to rows.
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    for (const [viewName, button] of VIEWS) {
      await page.getByRole('navigation', { name: 'Filters' }).getByRole('button', { name: new RegExp(`^${button}`) }).click();
      await sleep(800);
      const view = button === 'Text' ? { date: '', typeFilter: 'text' } : { date: today, typeFilter: '' };
      for (const [queryName, query] of QUERIES) {
        result.keys[`${viewName}: ${queryName}`] = await typeAndWait(page, program, view, query);
      }
    }
    await page.getByRole('navigation', { name: 'Filters' }).getByRole('button', { name: /^All clips/ }).click();
    await sleep(1000);

    // A burst of copies with the page open: the list's own fetches, apart from the counts and
    // the one-time codes asked for beside them.
    let listCalls = 0;
    const others = {};
    const onRequest = (request) => {
      const operation = /\/api\/call\/(\w+)/.exec(request.url())?.[1];
      if (!operation) return;
      if (operation === 'GetClipsPage' && JSON.parse(request.postData() ?? '[]')[2] !== 'mfa') listCalls += 1;
      else others[operation] = (others[operation] ?? 0) + 1;
    };
    page.on('request', onRequest);
    const pageBefore = sample(processes.renderer);
    const programBefore = sample([program.pid]);
    const stamp = `${size}-${Date.now()}`;
    for (let i = 0; i < BURST_COPIES; i++) {
      copy(`burst ${stamp} copy ${i}`);
      await sleep(20);
    }
    const last = `burst ${stamp} copy ${BURST_COPIES - 1}`;
    await page
      .waitForFunction((text) => document.querySelector('[data-clip-id]')?.textContent?.includes(text), last, { timeout: 60_000 })
      .catch(() => undefined);
    await sleep(2000);
    page.off('request', onRequest);
    const pageAfter = sample(processes.renderer);
    const programAfter = sample([program.pid]);
    result.burstFetches = listCalls;
    result.burstCounts = others.CountClips ?? 0;
    result.burstStats = others.GetVaultStats ?? 0;
    result.burstPageCpu = pageAfter.cpu - pageBefore.cpu;
    result.burstProgramCpu = programAfter.cpu - programBefore.cpu;
  } finally {
    await context.close();
    await program.stop();
  }
  return result;
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
  for (const size of sizes) {
    let vault;
    try {
      vault = vaultFor(size);
    } catch (error) {
      console.log(`${size} clips: skipped (${error.message})`);
      continue;
    }
    const results = [];
    for (let run = 0; run < runs; run++) results.push(await oneRun(browser, size, vault));
    const of = (pick) => spread(results.map(pick).filter((v) => typeof v === 'number' && Number.isFinite(v)));
    console.log(`\n== ${size.toLocaleString('en')} clips, ${runs} runs: median (min-max)`);
    console.log(`page load -> script ready, ms            ${of((r) => r.scriptReady)}   goal <= 200`);
    console.log(`page load -> first rows painted, ms      ${of((r) => r.rowsPainted)}   goal <= 300`);
    console.log(`idle shown, page CPU %                   ${of((r) => r.idleCpu)}   goal <= 1`);
    console.log(`idle shown, page wake-ups/s              ${of((r) => r.idleWakeups)}   goal <= 20`);
    console.log(`idle shown, page + GPU CPU %             ${of((r) => r.idleCpuWithGpu)}`);
    console.log(`idle shown, page + GPU wake-ups/s        ${of((r) => r.idleWakeupsWithGpu)}`);
    for (const key of Object.keys(results[0].keys)) {
      const goal = /letter/.test(key) ? 150 : 50;
      const stale = results.filter((r) => r.keys[key].stale).length;
      console.log(
        `keystroke -> rows, ${key.padEnd(38)} ${of((r) => r.keys[key].elapsed)} ms (goal <= ${goal}); answer on screen ${of((r) => r.keys[key].screenful / 1024)} kB, largest ${of((r) => r.keys[key].largest / 1024)} kB; calls ${of((r) => r.keys[key].calls)}; stale ${stale}/${runs}`,
      );
    }
    console.log(`burst of ${BURST_COPIES} copies: list fetches            ${of((r) => r.burstFetches)}`);
    console.log(`burst of ${BURST_COPIES} copies: row counts, vault counts ${of((r) => r.burstCounts)}, ${of((r) => r.burstStats)}`);
    console.log(`burst of ${BURST_COPIES} copies: page CPU s              ${of((r) => r.burstPageCpu)}`);
    console.log(`burst of ${BURST_COPIES} copies: program CPU s           ${of((r) => r.burstProgramCpu)}`);
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
