// The page side of the bridge: message shapes, answers by id, channels and events.
import test from 'node:test';
import assert from 'node:assert/strict';
import { installFakeShell } from './fake-window.mjs';

const backend = installFakeShell();
backend.answer = () => undefined; // every test answers by hand
const { invoke, Channel, listen, storeGet, storeSet, storeSave, stopHolding } = await import('../../ui/bridge.js');
const receive = (msg) => window.__corvane.receive(msg);
const lastSent = () => backend.sent.at(-1);

test('invoke sends one JSON message and settles by its id', async () => {
  const call = invoke('copy_text', { text: '안녕하세요' });
  const msg = lastSent();
  assert.deepEqual(msg, { kind: 'invoke', cmd: 'copy_text', args: { text: '안녕하세요' }, id: msg.id });
  receive({ kind: 'resolve', id: msg.id + 1000, value: 'not ours' }); // unknown id: ignored
  receive({ kind: 'resolve', id: msg.id, value: null });
  assert.equal(await call, null);
});

test('a rejection carries the failure value unchanged', async () => {
  const call = invoke('rewrite', { args: {} });
  receive({ kind: 'reject', id: lastSent().id, error: { code: 'invalid_code', message: '초대 코드가 맞지 않아요.' } });
  await assert.rejects(call, (e) => e.code === 'invalid_code' && e.message === '초대 코드가 맞지 않아요.');
});

test('a channel serialises as {channel}, gets its pieces in order, and is released with its call', async () => {
  const channel = new Channel();
  const pieces = [];
  channel.onmessage = (piece) => pieces.push(piece);
  const call = invoke('rewrite', { args: { text: 'x' }, onChunk: channel });
  const msg = lastSent();
  assert.deepEqual(msg.args.onChunk, { channel: channel.id });
  receive({ kind: 'channel', channel: channel.id, message: '첫 ' });
  receive({ kind: 'channel', channel: channel.id, message: '조각' });
  receive({ kind: 'resolve', id: msg.id, value: null });
  await call;
  receive({ kind: 'channel', channel: channel.id, message: '늦은 조각' });
  assert.deepEqual(pieces, ['첫 ', '조각']);
});

test('events reach their listeners until they unsubscribe', () => {
  const seen = [];
  const stop = listen('popup:open', (payload) => seen.push(payload));
  receive({ kind: 'event', event: 'popup:open', payload: { text: 'a', reason: 'grabbed' } });
  receive({ kind: 'event', event: 'other', payload: 1 });
  stop();
  receive({ kind: 'event', event: 'popup:open', payload: { text: 'b', reason: 'manual' } });
  assert.deepEqual(seen, [{ text: 'a', reason: 'grabbed' }]);
});

test('store operations have their own message shapes', async () => {
  const get = storeGet('slots');
  assert.deepEqual(lastSent(), { kind: 'store', op: 'get', key: 'slots', id: lastSent().id });
  receive({ kind: 'resolve', id: lastSent().id, value: { exists: false, value: null } });
  assert.deepEqual(await get, { exists: false, value: null });
  storeSet('lastSlotId', 'peer');
  assert.deepEqual(lastSent(), { kind: 'store', op: 'set', key: 'lastSlotId', value: 'peer', id: lastSent().id });
  storeSave();
  assert.deepEqual(lastSent(), { kind: 'store', op: 'save', id: lastSent().id });
});

test('malformed messages are dropped without throwing', () => {
  const warn = console.warn;
  const error = console.error;
  console.warn = () => {};
  console.error = () => {};
  try {
    for (const bad of [
      null,
      42,
      'not json',
      '{"kind":"nope"}',
      {},
      { kind: 'resolve' },
      { kind: 'resolve', id: 'x' },
      { kind: 'channel', channel: 99999, message: 'x' },
      { kind: 'event' },
      [1, 2],
    ]) {
      assert.doesNotThrow(() => receive(bad), JSON.stringify(bad));
    }
    // A listener that throws does not break the bridge for the next message.
    const stop = listen('boom', () => {
      throw new Error('listener failed');
    });
    assert.doesNotThrow(() => receive({ kind: 'event', event: 'boom', payload: null }));
    stop();
  } finally {
    console.warn = warn;
    console.error = error;
  }
});

test('without a transport a call fails instead of hanging', async () => {
  const saved = window.webkit;
  delete window.webkit;
  try {
    await assert.rejects(invoke('hide_popup'), (e) => typeof e === 'string');
  } finally {
    window.webkit = saved;
  }
});

// Last in the file: it ends the holding for the rest of this module's life.
test('events that come before their listener are handed over in arrival order; once the screen is up they are dropped', async () => {
  const seen = [];
  receive({ kind: 'event', event: 'early:open', payload: 1 });
  receive({ kind: 'event', event: 'early:failed', payload: 2 });
  receive({ kind: 'event', event: 'early:open', payload: 3 });
  listen('early:open', (payload) => seen.push(['open', payload]));
  listen('early:failed', (payload) => seen.push(['failed', payload]));
  assert.deepEqual(seen, [], 'handed over once the subscribing code has run');
  await null;
  assert.deepEqual(seen, [
    ['open', 1],
    ['failed', 2],
    ['open', 3],
  ]);
  receive({ kind: 'event', event: 'early:open', payload: 4 });
  assert.deepEqual(seen.at(-1), ['open', 4], 'later events go straight through');

  // A screen that never subscribes does not collect events without end.
  for (let i = 0; i < 100; i++) receive({ kind: 'event', event: 'early:flood', payload: i });
  const flood = [];
  listen('early:flood', (payload) => flood.push(payload));
  await null;
  assert.ok(flood.length > 0 && flood.length < 100 && flood.at(-1) === 99, `kept ${flood.length}`);

  receive({ kind: 'event', event: 'early:other-screen', payload: 5 });
  stopHolding();
  receive({ kind: 'event', event: 'early:after', payload: 6 });
  const dropped = [];
  listen('early:other-screen', (payload) => dropped.push(payload));
  listen('early:after', (payload) => dropped.push(payload));
  await null;
  assert.deepEqual(dropped, []);
});
