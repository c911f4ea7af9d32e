// A stand-in for the program's loopback bridge, for measuring the page alone: serves the built
// page from ../dist and answers the page's operations from synthetic entries held in memory.
// Benchmarks only; the end-to-end tests drive the real program.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { randomBytes } from 'node:crypto';

const TYPES = ['text', 'code', 'sql', 'json', 'url', 'cmd', 'text', 'text'];
const PREVIEWS = {
  text: 'Meeting notes: ship the release on Thursday, then write the changelog',
  code: 'function add(a, b) { return a + b; } // small helper',
  sql: 'SELECT id, title FROM clipboard_entries WHERE is_pinned = 1 ORDER BY created_at DESC',
  json: '{"id": 42, "name": "brindlemoor", "tags": ["a", "b"], "ok": true}',
  url: 'https://example.invalid/path/to/some/page?query=1',
  cmd: 'git log --oneline -5 | grep -i page && npm run build',
};
const TAGS = [
  ['code', 'CODE', 'code', 'Code2'], ['secret', 'SECRET', 'sec', 'Lock'], ['sql', 'SQL', 'sql', 'Database'],
  ['json', 'JSON', 'json', 'Braces'], ['url', 'URL', 'url', 'Link'], ['cmd', 'CMD', 'cmd', 'Terminal'],
  ['text', 'TEXT', 'txt', 'FileText'], ['mfa', 'MFA', 'mfa', 'ShieldAlert'], ['image', 'IMAGE', 'img', 'Image'],
].map(([name, label, v, icon]) => ({ id: name, name, label, color: `var(--${v})`, bg_color: `var(--${v}-b)`, icon }));
const MIME = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.woff2': 'font/woff2', '.woff': 'font/woff' };

export function makeEntries(count, now = Date.now()) {
  const entries = [];
  for (let i = 0; i < count; i++) {
    const type = TYPES[i % TYPES.length];
    const id = `${randomBytes(32).toString('hex')}-${i}`;
    entries.push({
      id,
      content_preview: `${PREVIEWS[type]} #${i}`,
      type,
      title: i % 5 === 0 ? `Clip number ${i}` : '',
      created_at: new Date(now - i * 1000).toISOString(),
      is_pinned: i < 3,
      usage_count: i % 7,
      last_used_at: '',
    });
  }
  return entries;
}

export async function startStubBridge({ entries, distDir }) {
  const token = randomBytes(32).toString('hex');
  const answer = (op, args) => {
    switch (op) {
      case 'GetEntriesByDate':
      case 'SearchEntriesByDate':
        return entries;
      case 'GetAllEntries':
      case 'SearchAllEntries':
        // The service returns only entries of the asked type.
        return entries.map((e) => ({ ...e, type: args.at(-1) || e.type }));
      case 'GetVaultStats':
        return { total: entries.length, pinned: 3, secret: 0, text: entries.length };
      case 'GetAppVersion':
        return 'bench';
      case 'GetAvailableTags':
        return TAGS;
      case 'GetSettings':
        return { autoCleanEnabled: false, autoCleanDays: 7, autoCleanUsage: 0 };
      default:
        return null;
    }
  };
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname.startsWith('/api/')) {
      if (req.headers['x-brindlemoor-token'] !== token) return res.writeHead(403).end();
      if (url.pathname === '/api/events') {
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        res.write(': hello\n\n');
        return undefined;
      }
      if (url.pathname.startsWith('/api/window/')) return res.writeHead(409).end();
      const op = url.pathname.slice('/api/call/'.length);
      let body = '';
      req.on('data', (chunk) => (body += chunk));
      return req.on('end', () => {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(answer(op, JSON.parse(body || '[]'))));
      });
    }
    const path = normalize(join(distDir, url.pathname === '/' ? 'index.html' : url.pathname));
    if (!path.startsWith(distDir)) return res.writeHead(404).end();
    try {
      const body = await readFile(path);
      res.writeHead(200, { 'Content-Type': MIME[extname(path)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
    return undefined;
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/#token=${token}`, close: () => server.close() };
}
