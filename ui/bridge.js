// The page's only contact with the backend. Everything here is transport: the desktop shell
// hands us a message handler (WebKitGTK) or chrome.webview (WebView2); messages out are
// JSON strings, answers come back through window.__corvane.receive(object).

const corvane = (window.__corvane ??= {});

// Each load of the page counts its calls and channels from a random point, not from 1: a page
// host restarted under a running call loads a fresh page, and the answers still on their way
// to the old one (the backend cannot tell the two apart) must find no call or channel of the
// new page under their numbers. 2^40 keeps every id an exact integer for years of calls.
const firstId = () => Math.floor(Math.random() * 2 ** 40) + 1;

let nextId = firstId();
const pendingCalls = new Map(); // id -> { resolve, reject, channels }

let nextChannelId = firstId();
const channels = new Map(); // channel id -> Channel

const listeners = new Map(); // event name -> Set of handlers

// The shell sends events as soon as the page has loaded, but a screen subscribes only once
// its module is in, which can be later. Until the screen says it is up (stopHolding), an
// event nobody listens for yet is held and handed to the first listener for it, in arrival
// order; after that such an event is dropped, as it belongs to the other screen.
let holding = true;
const held = []; // event messages, oldest first
// Only the openings before the screen is up are ever held: a handful. The bound keeps a
// screen that never comes up from collecting events for the rest of the run.
const HELD_LIMIT = 16;
let handOverQueued = false;

function transport() {
  const webkitHandler = window.webkit?.messageHandlers?.corvane;
  if (webkitHandler) return (text) => webkitHandler.postMessage(text);
  const webview = window.chrome?.webview;
  if (webview) return (text) => webview.postMessage(text);
  return null;
}

function post(message, channelsInCall = []) {
  const send = transport();
  if (!send) return Promise.reject('백엔드에 연결되어 있지 않아요.');
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pendingCalls.set(id, { resolve, reject, channels: channelsInCall });
    try {
      send(JSON.stringify({ ...message, id }));
    } catch (error) {
      settle(id);
      reject(String(error?.message ?? error));
    }
  });
}

/** A per-call stream of messages from the backend; serialised as {"channel": id}. */
export class Channel {
  constructor() {
    this.id = nextChannelId++;
    this.onmessage = null;
    channels.set(this.id, this);
  }

  toJSON() {
    return { channel: this.id };
  }
}

function findChannels(value, found = []) {
  if (value instanceof Channel) {
    found.push(value);
  } else if (value && typeof value === 'object') {
    for (const member of Object.values(value)) findChannels(member, found);
  }
  return found;
}

/** Calls a backend command; resolves with its value, rejects with its failure value. */
export function invoke(cmd, args = {}) {
  return post({ kind: 'invoke', cmd, args }, findChannels(args));
}

/** Subscribes to a backend event; returns the function that unsubscribes. */
export function listen(event, handler) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(handler);
  if (held.some((msg) => msg.event === event)) queueHandOver();
  return () => listeners.get(event)?.delete(handler);
}

// Held events go to their listeners after the subscribing code has run to its end (a screen
// subscribes to several events in one go), and in the order they arrived across all names.
function queueHandOver() {
  if (handOverQueued) return;
  handOverQueued = true;
  queueMicrotask(() => {
    handOverQueued = false;
    const ready = held.filter((msg) => listeners.get(msg.event)?.size);
    for (const msg of ready) held.splice(held.indexOf(msg), 1);
    for (const msg of ready) {
      try {
        deliverEvent(msg);
      } catch (error) {
        console.error('bridge: handling a held event failed', error);
      }
    }
  });
}

/** Called once the page's screen has subscribed: from now on an unheard event is dropped. */
export function stopHolding() {
  holding = false;
  // One a listener is already waiting for is still handed over; the rest are let go.
  for (let i = held.length - 1; i >= 0; i--) {
    if (!listeners.get(held[i].event)?.size) held.splice(i, 1);
  }
}

/** Resolves {exists, value} for one key of the shared settings store. */
export function storeGet(key) {
  return post({ kind: 'store', op: 'get', key });
}

export function storeSet(key, value) {
  return post({ kind: 'store', op: 'set', key, value });
}

export function storeSave() {
  return post({ kind: 'store', op: 'save' });
}

// A call's channels live exactly as long as the call: the backend sends every piece
// before it resolves, so nothing can arrive for them afterwards.
function settle(id) {
  const call = pendingCalls.get(id);
  pendingCalls.delete(id);
  for (const channel of call?.channels ?? []) channels.delete(channel.id);
  return call;
}

function deliverChannel(msg) {
  const channel = channels.get(msg.channel);
  if (typeof channel?.onmessage === 'function') channel.onmessage(msg.message);
}

function deliverEvent(msg) {
  const handlers = listeners.get(msg.event);
  if (!handlers?.size) {
    if (!holding) return;
    held.push(msg);
    if (held.length > HELD_LIMIT) held.shift();
    return;
  }
  for (const handler of [...handlers]) handler(msg.payload);
}

function report(problem, msg) {
  console.warn(`bridge: ${problem}`, msg);
}

/** Entry point for the backend's messages. Never throws: a bad message is reported and dropped. */
corvane.receive = (msg) => {
  try {
    if (typeof msg === 'string') msg = JSON.parse(msg);
    if (!msg || typeof msg !== 'object') return report('message is not an object', msg);
    switch (msg.kind) {
      case 'resolve':
      case 'reject': {
        // An answer to an id we never issued (or already settled) is ignored.
        if (!Number.isInteger(msg.id) || !pendingCalls.has(msg.id)) return undefined;
        const call = settle(msg.id);
        if (msg.kind === 'resolve') call.resolve(msg.value ?? null);
        else call.reject(msg.error);
        return undefined;
      }
      case 'channel':
        return deliverChannel(msg);
      case 'event':
        if (typeof msg.event !== 'string') return report('event without a name', msg);
        return deliverEvent(msg);
      default:
        return report('unknown message kind', msg);
    }
  } catch (error) {
    // A handler's own failure must not reach the backend's evaluate call.
    console.error('bridge: handling a message failed', error);
    return undefined;
  }
};

// What the shell sent before this module ran waits in `early`, in the order it came (see the
// shell's receive script); it is taken now, before anything sent later can arrive.
const early = Array.isArray(corvane.early) ? corvane.early : [];
delete corvane.early;
for (const msg of early) corvane.receive(msg);

/** The label of this page's window, given by the shell before any script ran. */
export function windowLabel() {
  return corvane.label;
}
