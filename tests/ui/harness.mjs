// Shared harness for the page tests: a static server for ui/, Debian's Chromium through
// playwright-core, and a fake backend that sits behind the page's bridge transport.
//
//   const pages = sharedPages();                     // one server and one Chromium for the file
//   const { page, backend } = await pages.open(t, { label: 'popup' });  // closed after test t
//   backend.store = { slots: [...] };                // what the settings store holds
//   await backend.emit('popup:open', { text: '안녕', reason: 'grabbed' });
//   const call = await backend.nextCall('rewrite');  // the page's invoke, as the backend saw it
//   await call.chunk('조각'); await call.resolve(null);
//
// The page code is the real one: only the transport (window.webkit.messageHandlers.corvane)
// is replaced, and answers go back through window.__corvane.receive exactly as the desktop
// shell sends them.
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { isDeepStrictEqual } from 'node:util';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const uiRoot = path.join(repoRoot, 'ui');

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

/** Serves `root` (default ui/) on an ephemeral loopback port. Only files inside root. */
export async function startServer(root = uiRoot) {
  const base = path.resolve(root);
  const server = http.createServer(async (req, res) => {
    try {
      const url = new URL(req.url, 'http://127.0.0.1');
      const rel = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
      const file = path.resolve(base, '.' + rel);
      if (file !== base && !file.startsWith(base + path.sep)) {
        res.writeHead(403).end();
        return;
      }
      const body = await fs.readFile(file);
      res.writeHead(200, {
        'content-type': MIME[path.extname(file)] ?? 'application/octet-stream',
        'cache-control': 'no-store',
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Debian's Chromium; never a downloaded browser. */
export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

/** One page call as the backend received it, with the means to answer it. */
class Call {
  constructor(backend, msg) {
    this.backend = backend;
    this.msg = msg;
    this.id = msg.id;
    this.cmd = msg.cmd;
    this.args = msg.args;
  }
  /** Sends one piece over the call's `onChunk` channel. */
  chunk(piece) {
    const channel = this.args?.onChunk?.channel;
    return this.backend.send({ kind: 'channel', channel, message: piece });
  }
  resolve(value = null) {
    return this.backend.send({ kind: 'resolve', id: this.id, value });
  }
  reject(error) {
    return this.backend.send({ kind: 'reject', id: this.id, error });
  }
}

/**
 * The backend as the page sees it through the bridge. The settings store is answered
 * automatically from `store`; `hide_popup`, `open_settings`, `copy_text` and
 * `replace_selection` resolve null unless `answers[cmd]` says otherwise; every other
 * command waits for the test (see nextCall).
 */
export class FakeBackend {
  constructor() {
    this.page = null;
    this.store = {};
    this.saves = 0;
    this.calls = []; // every invoke, in order
    this.storeOps = []; // every store message, in order
    this.answers = {
      hide_popup: (call) => call.resolve(null),
      open_settings: (call) => call.resolve(null),
      copy_text: (call) => call.resolve(null),
      replace_selection: (call) => call.resolve(null),
    };
    this.waiters = [];
    this.pending = []; // calls nobody has taken with nextCall yet
  }

  send(msg) {
    return this.page.evaluate((m) => window.__corvane.receive(m), msg);
  }

  emit(event, payload) {
    return this.send({ kind: 'event', event, payload });
  }

  async handle(text) {
    const msg = JSON.parse(text);
    if (msg.kind === 'store') {
      this.storeOps.push(msg);
      return this.answerStore(msg);
    }
    if (msg.kind !== 'invoke') return undefined;
    const call = new Call(this, msg);
    this.calls.push(call);
    const answer = this.answers[msg.cmd];
    if (answer) return answer(call);
    const i = this.waiters.findIndex((w) => w.cmd === msg.cmd);
    if (i >= 0) this.waiters.splice(i, 1)[0].resolve(call);
    else this.pending.push(call);
    return undefined;
  }

  answerStore(msg) {
    const reply = (value) => this.send({ kind: 'resolve', id: msg.id, value });
    switch (msg.op) {
      case 'get': {
        const exists = Object.hasOwn(this.store, msg.key);
        return reply({ exists, value: exists ? this.store[msg.key] : null });
      }
      case 'set':
        this.store[msg.key] = msg.value;
        return reply(null);
      case 'save':
        this.saves += 1;
        return reply(null);
      default:
        return this.send({ kind: 'reject', id: msg.id, error: `unknown store op ${msg.op}` });
    }
  }

  /** The next (or an already waiting) call of `cmd` that no answer handled. */
  nextCall(cmd, timeoutMs = 5000) {
    const i = this.pending.findIndex((c) => c.cmd === cmd);
    if (i >= 0) return Promise.resolve(this.pending.splice(i, 1)[0]);
    return new Promise((resolve, reject) => {
      const waiter = { cmd, resolve };
      this.waiters.push(waiter);
      // Bounded so a page that never calls fails the test instead of hanging it.
      setTimeout(() => {
        const j = this.waiters.indexOf(waiter);
        if (j >= 0) {
          this.waiters.splice(j, 1);
          reject(new Error(`no ${cmd} call within ${timeoutMs} ms`));
        }
      }, timeoutMs);
    });
  }

  callsOf(cmd) {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  /** Waits until `count` calls of `cmd` have arrived; returns them. */
  async waitForCalls(cmd, count = 1, timeoutMs = 5000) {
    const start = Date.now();
    while (this.callsOf(cmd).length < count) {
      if (Date.now() - start > timeoutMs)
        throw new Error(`expected ${count} ${cmd} call(s), got ${this.callsOf(cmd).length}`);
      await new Promise((r) => setTimeout(r, 10));
    }
    return this.callsOf(cmd);
  }

  /**
   * Waits until the page has stored `value` under `key`. The page sends its store writes
   * and its calls as separate messages, so a call's arrival says nothing about a write
   * made just before it.
   */
  async storeHolds(key, value, timeoutMs = 5000) {
    const start = Date.now();
    while (!isDeepStrictEqual(this.store[key], value)) {
      if (Date.now() - start > timeoutMs) {
        throw new Error(`store ${key} is ${JSON.stringify(this.store[key])}, expected ${JSON.stringify(value)}`);
      }
      await new Promise((r) => setTimeout(r, 10));
    }
  }

  /**
   * Gives the page time to send whatever it was going to send, for checks that something
   * did NOT happen: a round trip, then a pause long enough for a binding call to land.
   */
  async quiesce(ms = 150) {
    await this.page.evaluate(() => 0);
    await new Promise((r) => setTimeout(r, ms));
  }
}

/**
 * A fresh context and page showing ui/index.html in the window `label`, with a fake
 * backend behind the bridge. Options: colorScheme, viewport, clock (install Playwright's
 * clock before the page loads), store (initial settings), userAgent, initScripts (functions
 * run in the page before its own scripts).
 */
export async function openPage(browser, server, options = {}) {
  const {
    label = 'popup',
    colorScheme = 'light',
    viewport = { width: 460, height: 300 },
    clock = false,
    store = {},
    userAgent,
    initScripts = [],
  } = options;
  const context = await browser.newContext({ colorScheme, viewport, userAgent, locale: 'ko-KR' });
  const page = await context.newPage();
  const backend = new FakeBackend();
  backend.page = page;
  backend.store = structuredClone(store);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(new Error(m.text()));
  });
  await page.exposeBinding('__corvaneTestTransport', (_source, text) => {
    backend.handle(text).catch((e) => errors.push(e));
  });
  await page.addInitScript((windowLabel) => {
    window.__corvane = { label: windowLabel };
    window.webkit = {
      messageHandlers: {
        corvane: { postMessage: (text) => window.__corvaneTestTransport(text) },
      },
    };
  }, label);
  for (const script of initScripts) await page.addInitScript(script);
  if (clock) await page.clock.install();
  await page.goto(server.url);
  // app.js marks the body once the screen for the label is mounted and listening.
  await page.waitForFunction(() => document.body?.dataset.screen !== undefined);
  return { context, page, backend, errors };
}

/**
 * One static server and one Chromium for every test in the calling file: started before its
 * first test and closed after its last, so each test pays only for a fresh context. Call it
 * at the top level of a test file; `server` and `browser` are set once the tests run.
 * `open(t, options)` is openPage on them, with the context closed when test `t` ends.
 */
export function sharedPages() {
  const pages = {
    server: null,
    browser: null,
    async open(t, options) {
      const opened = await openPage(pages.browser, pages.server, options);
      t.after(() => opened.context.close());
      return opened;
    },
  };
  before(async () => {
    pages.server = await startServer();
    pages.browser = await launchBrowser();
  });
  after(async () => {
    await pages.browser?.close();
    await pages.server?.close();
  });
  return pages;
}

/** Polls `fn` in the page (from node, so a paused page clock cannot stall it) until truthy. */
export async function until(page, fn, arg, { timeoutMs = 5000, message } = {}) {
  const start = Date.now();
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    if (Date.now() - start > timeoutMs) throw new Error(message ?? `timed out waiting for ${fn}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** Waits until the popup's status is `status`. */
export const statusIs = (page, status) =>
  until(page, (s) => document.querySelector('.popup')?.dataset.status === s, status, {
    message: `status never became ${status}`,
  });

/** An editor-mode opening, the focus in its text box. */
export async function openEditor(page, backend) {
  await backend.emit('popup:open', { text: '', reason: 'manual' });
  await until(page, () => document.activeElement?.classList.contains('source-input'));
}

/** An editor-mode opening with `typed` rewritten by Enter into `result`, the popup done. */
export async function rewrittenInEditor(page, backend, typed, result) {
  await openEditor(page, backend);
  await page.keyboard.insertText(typed);
  await page.keyboard.press('Enter');
  const call = await backend.nextCall('rewrite');
  await call.chunk(result);
  await call.resolve(null);
  await statusIs(page, 'done');
}

/** What the popup shows, read from the DOM the way a person would read it. */
export function popupState(page) {
  return page.evaluate(() => {
    const q = (s) => document.querySelector(s);
    const all = (s) => [...document.querySelectorAll(s)];
    const shown = (node) => !!node && !node.hidden && node.isConnected && node.getClientRects().length > 0;
    return {
      status: q('.popup')?.dataset.status,
      chips: all('.chips .chip').map((c) => ({
        num: c.querySelector('.chip-num')?.textContent,
        label: c.querySelector('.chip-label')?.textContent,
        active: c.classList.contains('active'),
        selected: c.getAttribute('aria-selected') === 'true',
        title: c.title,
      })),
      notice: shown(q('.notice')) ? q('.notice').textContent : null,
      textBox: shown(q('.source-input'))
        ? { value: q('.source-input').value, focused: document.activeElement === q('.source-input') }
        : null,
      placeholder: q('.result .placeholder')?.textContent ?? null,
      resultText: q('.result .result-text')?.textContent ?? null,
      caret: !!q('.result .caret'),
      added: all('.result-text .added').map((n) => n.textContent),
      removed: all('.original-text .removed').map((n) => n.textContent),
      error: q('.result .error')
        ? { message: q('.result .error').textContent, code: q('.result .error').dataset.code }
        : null,
      links: all('.popup .link')
        .filter(shown)
        .map((n) => n.textContent),
      original: shown(q('.original'))
        ? {
            toggle: q('.original-toggle').textContent,
            open: q('.original').classList.contains('open'),
            text: q('.original-text').textContent,
          }
        : null,
      flash: q('.actions .flash')?.textContent ?? null,
      actions: all('.actions .action').map((b) => ({
        cap: b.querySelector('.key')?.textContent,
        label: b.querySelector('.action-label')?.textContent,
        disabled: b.disabled,
        primary: b.classList.contains('primary'),
      })),
    };
  });
}
