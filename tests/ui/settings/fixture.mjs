// The settings page in real Chromium, with a fake backend behind the bridge transport: the page
// posts its JSON messages to window.webkit.messageHandlers.corvane exactly as under WebKitGTK,
// and the fake answers through window.__corvane.receive as the desktop shell does.
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const uiDir = process.env.H7_UI_DIR ?? path.join(repo, 'ui'); // TEMP

export const DEFAULT_ACCELERATOR = 'shift+control+Space';
export const MODIFIER_MESSAGE = '⌘, Ctrl, ⌥(Alt) 중 하나를 함께 눌러 주세요.';
export const MAC_USER_AGENT =
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml' };

/** Serves ui/ on loopback, as the shell serves its embedded assets. */
export async function startStaticServer(root = uiDir) {
  const server = http.createServer(async (req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(root, name === '/' ? 'index.html' : name);
    if (!file.startsWith(root + path.sep)) { res.writeHead(403).end(); return; }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

/**
 * The backend as the page sees it: a shared key-value store with a "file" that only changes on
 * save, and the four shortcut commands with the backend's own refusal for a missing modifier.
 */
export class FakeBackend {
  constructor({ store = {}, shortcut = DEFAULT_ACCELERATOR } = {}) {
    this.store = structuredClone(store); // the in-memory store
    this.file = structuredClone(store); // what the last save wrote
    this.shortcut = shortcut;
    this.log = []; // every message from the page, in order of arrival
    this.holds = new Map(); // message name → promise the answer waits for
    this.page = null;
  }

  get commands() { return this.log.filter((m) => m.kind === 'invoke').map(({ cmd, args }) => ({ cmd, args })); }
  get storeOps() { return this.log.filter((m) => m.kind === 'store').map(({ op, key, value }) => ({ op, key, value })); }
  lastSet(key) { return this.storeOps.filter((m) => m.op === 'set' && m.key === key).at(-1)?.value; }

  /** Makes answers to `name` (a command, or "store:get") wait until the returned release is called. */
  hold(name) {
    let release;
    this.holds.set(name, new Promise((resolve) => { release = resolve; }));
    return () => { this.holds.delete(name); release(); };
  }

  async attach(page) {
    this.page = page;
    await page.exposeBinding('__fakeBackendPost', (_source, text) => { this.receive(JSON.parse(text)); });
    await page.addInitScript(() => {
      window.__corvane = { label: 'settings' };
      window.webkit = { messageHandlers: { corvane: { postMessage: (text) => window.__fakeBackendPost(text) } } };
    });
  }

  async receive(message) {
    this.log.push(message);
    const name = message.kind === 'store' ? `store:${message.op}` : message.cmd;
    await this.holds.get(name);
    let answer;
    try {
      answer = { kind: 'resolve', id: message.id, value: this.answer(message) };
    } catch (error) {
      answer = { kind: 'reject', id: message.id, error: error.message };
    }
    await this.page.evaluate((m) => window.__corvane.receive(m), answer).catch(() => {});
  }

  answer(message) {
    if (message.kind === 'store') {
      const { op, key, value } = message;
      if (op === 'get') return Object.hasOwn(this.store, key) ? { exists: true, value: this.store[key] } : { exists: false, value: null };
      if (op === 'set') { this.store[key] = structuredClone(value); return null; }
      if (op === 'save') { this.file = structuredClone(this.store); return null; }
    }
    const { cmd, args } = message;
    switch (cmd) {
      case 'get_shortcut': return this.shortcut;
      case 'pause_shortcut': return null;
      case 'reset_shortcut': this.shortcut = DEFAULT_ACCELERATOR; return this.shortcut;
      case 'set_shortcut': {
        const tokens = args.accelerator.split('+');
        if (!tokens.slice(0, -1).some((t) => ['control', 'alt', 'super'].includes(t))) throw new Error(MODIFIER_MESSAGE);
        this.shortcut = args.accelerator;
        return this.shortcut;
      }
      case 'accessibility_status': return true;
      case 'open_accessibility_settings': return null;
      default: throw new Error(`unknown command ${cmd}`);
    }
  }
}

/**
 * Opens the settings page in a 540×720 window. Options: backend settings, userAgent,
 * colorScheme, clock (install Playwright's clock before the page loads), waitForScreen.
 */
export async function openSettings(browser, baseUrl, options = {}) {
  const context = await browser.newContext({
    viewport: { width: 540, height: 720 },
    userAgent: options.userAgent,
    colorScheme: options.colorScheme ?? 'light',
    locale: 'ko-KR',
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  const backend = options.backend ?? new FakeBackend();
  await backend.attach(page);
  const start = new Date('2026-03-02T09:00:00+09:00');
  if (options.clock) await page.clock.install({ time: start });
  await page.goto(baseUrl);
  if (options.waitForScreen !== false) await page.locator('.settings-screen').waitFor();
  // From here on page time moves only when the test says so, however slow the machine is.
  if (options.clock) await page.clock.pauseAt(new Date(start.getTime() + 3_600_000));
  return { page, backend, errors, close: () => context.close() };
}

/** Waits until the backend has seen a message matching the predicate. */
export async function until(predicate, what = 'condition', timeoutMs = 5000) {
  // Answers travel over a real browser round trip; 10 ms polls keep the tests quick, the bound
  // keeps a broken page from hanging the suite.
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}
