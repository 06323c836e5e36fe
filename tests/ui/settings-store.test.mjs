// Normalise slots and Load settings, against a fake shell transport.
import test from 'node:test';
import assert from 'node:assert/strict';
import { installFakeShell } from './fake-window.mjs';

const backend = installFakeShell();
const { normaliseSlots, defaultSlots, loadSettings, setSetting, saveSettings, PRESETS } =
  await import('../../ui/settings-store.js');

const DEFAULTS = [
  { id: 'report', label: '보고', base: 'report', note: '' },
  { id: 'request', label: '요청', base: 'request', note: '' },
  { id: 'notice', label: '공지', base: 'notice', note: '' },
  { id: 'peer', label: '동료에게', base: 'peer', note: '' },
  { id: 'client', label: '거래처', base: 'client', note: '' },
];

const custom = () => [
  { id: 'boss', label: '팀장님', base: 'report', note: '두괄식으로' },
  { id: 'b', label: '', base: 'request', note: '' },
  { id: 'c', label: 'C', base: 'notice', note: '' },
  { id: 'd', label: 'D', base: 'peer', note: '' },
  { id: 'e', label: 'E', base: 'client', note: '' },
];

test('the defaults are one slot per preset, in table order', () => {
  assert.deepEqual(defaultSlots(), DEFAULTS);
  assert.deepEqual(
    PRESETS.map((p) => [p.id, p.label]),
    DEFAULTS.map((s) => [s.id, s.label]),
  );
});

test('normalise slots', () => {
  const withBase = (base) => custom().map((s, i) => (i === 2 ? { ...s, base } : s));
  const cases = [
    ['absent', undefined, DEFAULTS],
    ['null', null, DEFAULTS],
    ['an object', { 0: custom()[0] }, DEFAULTS],
    ['four elements', custom().slice(0, 4), DEFAULTS],
    ['six elements', [...custom(), custom()[0]], DEFAULTS],
    ['one base not a preset', withBase('boss'), DEFAULTS],
    ['one base missing', withBase(undefined), DEFAULTS],
    ['an id that is a number', custom().map((s, i) => (i === 0 ? { ...s, id: 1 } : s)), DEFAULTS],
    ['a label that is null', custom().map((s, i) => (i === 4 ? { ...s, label: null } : s)), DEFAULTS],
    ['an element that is an array', custom().map((s, i) => (i === 1 ? [] : s)), DEFAULTS],
    ['an element that is null', custom().map((s, i) => (i === 1 ? null : s)), DEFAULTS],
    ['valid', custom(), custom()],
    [
      'a note that is a number',
      custom().map((s, i) => (i === 0 ? { ...s, note: 7 } : s)),
      custom().map((s, i) => (i === 0 ? { ...s, note: '' } : s)),
    ],
    [
      'a note that is missing',
      custom().map((s, i) => {
        if (i !== 3) return s;
        const { note, ...rest } = s;
        return rest;
      }),
      custom(),
    ],
    [
      'an extra member',
      custom().map((s, i) => (i === 1 ? { ...s, colour: 'blue', extra: { a: 1 } } : s)),
      custom().map((s, i) => (i === 1 ? { ...s, colour: 'blue', extra: { a: 1 } } : s)),
    ],
    [
      'duplicate ids and empty labels (not checked)',
      custom().map((s) => ({ ...s, id: 'x', label: '' })),
      custom().map((s) => ({ ...s, id: 'x', label: '' })),
    ],
  ];
  for (const [name, stored, expected] of cases) {
    assert.deepEqual(normaliseSlots(stored), expected, name);
  }
});

test('normalising never edits the stored value', () => {
  const stored = custom().map((s, i) => (i === 0 ? { ...s, note: 7 } : s));
  const before = structuredClone(stored);
  normaliseSlots(stored);
  assert.deepEqual(stored, before);
});

test('load settings: defaults, lastSlotId and connection rules', async () => {
  const SERVICE = { kind: 'service', baseUrl: '', model: '' };
  const cases = [
    ['empty store', {}, { connection: SERVICE, slots: DEFAULTS, lastSlotId: 'report' }],
    [
      'client with default slots',
      { lastSlotId: 'client' },
      { connection: SERVICE, slots: DEFAULTS, lastSlotId: 'client' },
    ],
    [
      'lastSlotId naming no slot',
      { lastSlotId: 'boss' },
      { connection: SERVICE, slots: DEFAULTS, lastSlotId: 'report' },
    ],
    ['lastSlotId empty', { lastSlotId: '' }, { connection: SERVICE, slots: DEFAULTS, lastSlotId: 'report' }],
    ['lastSlotId a number', { lastSlotId: 3 }, { connection: SERVICE, slots: DEFAULTS, lastSlotId: 'report' }],
    ['custom slots', { slots: custom(), lastSlotId: 'c' }, { connection: SERVICE, slots: custom(), lastSlotId: 'c' }],
    [
      'custom slots, stale id',
      { slots: custom(), lastSlotId: 'report' },
      { connection: SERVICE, slots: custom(), lastSlotId: 'boss' },
    ],
    [
      'a stored invite code is no business of the page',
      { inviteCode: 'abc-123' },
      { connection: SERVICE, slots: DEFAULTS, lastSlotId: 'report' },
    ],
    ['connection null', { connection: null }, { connection: SERVICE, slots: DEFAULTS, lastSlotId: 'report' }],
    ['connection a string', { connection: 'openai' }, { connection: SERVICE, slots: DEFAULTS, lastSlotId: 'report' }],
    [
      'unknown kind, address kept',
      { connection: { kind: 'ollama', baseUrl: 'http://127.0.0.1:11434/v1' } },
      {
        connection: { kind: 'service', baseUrl: 'http://127.0.0.1:11434/v1', model: '' },
        slots: DEFAULTS,
        lastSlotId: 'report',
      },
    ],
    [
      'openai with odd members',
      { connection: { kind: 'openai', baseUrl: 7, model: 'qwen3:8b', extra: [1] } },
      {
        connection: { kind: 'openai', baseUrl: '', model: 'qwen3:8b', extra: [1] },
        slots: DEFAULTS,
        lastSlotId: 'report',
      },
    ],
  ];
  for (const [name, store, expected] of cases) {
    backend.store = structuredClone(store);
    assert.deepEqual(await loadSettings(), expected, name);
  }
});

test('load settings reads the three keys concurrently', async () => {
  backend.store = {};
  backend.sent = [];
  const held = [];
  const answer = backend.answer;
  backend.answer = (msg) => {
    held.push(msg);
    return undefined;
  };
  const loading = loadSettings();
  await new Promise((r) => setTimeout(r, 10));
  // All three reads were sent before any of them was answered.
  assert.deepEqual(held.map((m) => [m.op, m.key]).sort(), [
    ['get', 'connection'],
    ['get', 'lastSlotId'],
    ['get', 'slots'],
  ]);
  backend.answer = answer;
  for (const msg of held) window.__corvane.receive(answer.call(backend, msg));
  assert.equal((await loading).lastSlotId, 'report');
});

test('set and save go to the shared store', async () => {
  backend.store = {};
  backend.sent = [];
  await setSetting('lastSlotId', 'peer');
  await saveSettings();
  assert.equal(backend.store.lastSlotId, 'peer');
  assert.deepEqual(
    backend.sent.map((m) => [m.kind, m.op, m.key, m.value]),
    [
      ['store', 'set', 'lastSlotId', 'peer'],
      ['store', 'save', undefined, undefined],
    ],
  );
});
