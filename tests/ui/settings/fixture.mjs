// The settings window on top of the shared page harness: the same static server, Chromium and
// fake bridge transport, plus a backend that answers the shortcut commands the way the desktop
// backend does, a "file" that only changes on save, and the means to hold an answer back.
import assert from 'node:assert/strict';
import { FakeBackend, startServer, launchBrowser, sharedPages } from '../harness.mjs';

export { startServer, launchBrowser };

export const DEFAULT_ACCELERATOR = 'shift+control+Space';
export const MODIFIER_MESSAGE = '⌘, Ctrl, ⌥(Alt) 중 하나를 함께 눌러 주세요.';
export const MAC_USER_AGENT =
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)';

export class SettingsBackend extends FakeBackend {
  constructor({
    store = {},
    shortcut = DEFAULT_ACCELERATOR,
    secrets = {},
    policy = { allowDirect: true, reason: null },
  } = {}) {
    super();
    this.secrets = { ...secrets }; // the system's credential store, by name
    this.policy = policy;
    this.failSecret = null; // a Korean refusal for set_secret, as a failing store gives
    this.store = structuredClone(store); // the in-memory store shared by pages and backend
    this.file = structuredClone(store); // settings.json as the last save wrote it
    this.shortcut = shortcut;
    this.failSave = false;
    this.failGet = false;
    this.log = []; // every message from the page in order of arrival, answered or not
    this.holds = new Map(); // "store:get", "get_shortcut", … → promise the answer waits for
    this.inflight = new Set(); // answers on their way into the page
    const answer = (fn) => (call) => {
      let result;
      try {
        result = fn(call.args);
      } catch (error) {
        return call.reject(error.message);
      }
      return call.resolve(result);
    };
    Object.assign(this.answers, {
      get_shortcut: answer(() => this.shortcut),
      pause_shortcut: answer(() => null),
      reset_shortcut: answer(() => {
        this.shortcut = DEFAULT_ACCELERATOR;
        return this.shortcut;
      }),
      // The backend's own refusal of a combination without Ctrl, Alt or the Windows key.
      set_shortcut: answer(({ accelerator }) => {
        const modifiers = accelerator.split('+').slice(0, -1);
        if (!modifiers.some((m) => ['control', 'alt', 'super'].includes(m))) throw new Error(MODIFIER_MESSAGE);
        this.shortcut = accelerator;
        return this.shortcut;
      }),
      set_secret: answer(({ name, value }) => {
        if (this.failSecret) throw new Error(this.failSecret);
        if (value === '') delete this.secrets[name];
        else this.secrets[name] = value;
        return null;
      }),
      secret_state: answer(({ name }) => ({ stored: Object.hasOwn(this.secrets, name) })),
      reveal_secret: answer(({ name }) => this.secrets[name] ?? null),
      connection_policy: answer(() => this.policy),
      accessibility_status: answer(() => true),
      open_accessibility_settings: answer(() => null),
    });
  }

  send(msg) {
    const sending = super.send(msg);
    this.inflight.add(sending);
    const done = () => this.inflight.delete(sending);
    sending.then(done, done);
    return sending;
  }

  /** Resolves once every answer sent so far has been handled by the page. */
  async settled() {
    while (this.inflight.size) await Promise.allSettled([...this.inflight]);
  }

  get commands() {
    return this.calls.map(({ cmd, args }) => ({ cmd, args }));
  }
  lastSet(key) {
    return this.storeOps.filter((m) => m.op === 'set' && m.key === key).at(-1)?.value;
  }
  secretWrites() {
    return this.commands.filter((c) => c.cmd === 'set_secret').map((c) => c.args);
  }
  writes() {
    return this.storeOps.filter((m) => m.op !== 'get').map(({ op, key, value }) => ({ op, key, value }));
  }

  /** Makes answers to `name` wait until the returned function is called. */
  hold(name) {
    let release;
    this.holds.set(
      name,
      new Promise((resolve) => {
        release = resolve;
      }),
    );
    return () => {
      this.holds.delete(name);
      release();
    };
  }

  async handle(text) {
    const msg = JSON.parse(text);
    this.log.push(msg);
    await this.holds.get(msg.kind === 'store' ? `store:${msg.op}` : msg.cmd);
    return super.handle(text);
  }

  answerStore(msg) {
    if (msg.op === 'get' && this.failGet)
      return this.send({ kind: 'reject', id: msg.id, error: 'settings.json: permission denied' });
    if (msg.op === 'save') {
      if (this.failSave) return this.send({ kind: 'reject', id: msg.id, error: '저장하지 못했어요: disk full' });
      this.file = structuredClone(this.store);
    }
    return super.answerStore(msg);
  }
}

/**
 * The settings window (540×720) with a SettingsBackend behind the bridge. Options: backend,
 * userAgent, colorScheme, clock (Playwright's clock, paused once the page is up),
 * waitForScreen (false to look at the page before the snapshot arrives).
 */
export async function openSettings(browser, server, options = {}) {
  const context = await browser.newContext({
    viewport: { width: 540, height: 720 },
    userAgent: options.userAgent,
    colorScheme: options.colorScheme ?? 'light',
    locale: 'ko-KR',
  });
  const page = await context.newPage();
  const backend = options.backend ?? new SettingsBackend();
  backend.page = page;
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('console', (m) => {
    // Chromium asks for a favicon the page never declares; that miss is not the page's fault.
    if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) errors.push(new Error(m.text()));
  });
  await page.exposeBinding('__corvaneTestTransport', (_source, text) => {
    backend.handle(text).catch((e) => errors.push(e));
  });
  await page.addInitScript(() => {
    window.__corvane = { label: 'settings' };
    window.webkit = { messageHandlers: { corvane: { postMessage: (text) => window.__corvaneTestTransport(text) } } };
  });
  const start = new Date('2026-03-02T09:00:00+09:00');
  if (options.clock) await page.clock.install({ time: start });
  await page.goto(server.url);
  if (options.waitForScreen !== false) await page.locator('.settings-screen').waitFor();
  // From here on page time moves only when the test says so, however slow the machine is.
  if (options.clock) await page.clock.pauseAt(new Date(start.getTime() + 3_600_000));
  return { page, backend, errors, close: () => context.close() };
}

/**
 * The settings window for every test in the calling file, on one shared server and Chromium
 * (see sharedPages). `withSettings(options, body)` opens it with openSettings' options, runs
 * `body` on the session, checks that the page threw nothing, and closes it whatever happened.
 */
export function sharedSettings() {
  const pages = sharedPages();
  return async function withSettings(options, body) {
    const session = await openSettings(pages.browser, pages.server, options);
    try {
      await body(session);
      assert.deepEqual(session.errors, [], 'the page threw');
    } finally {
      await session.close();
    }
  };
}

/** Waits for something the backend should see; polled every 10 ms, bounded so a broken page fails. */
export async function until(predicate, what = 'condition', timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}
