// A stand-in for the desktop shell's message handler, for node tests of the bridge and the
// settings store. Installs window.webkit.messageHandlers.corvane before the page modules load;
// `backend.answer(msg)` decides each reply (return undefined to leave a call unanswered).
export function installFakeShell() {
  const backend = {
    sent: [],
    store: {},
    answer(msg) {
      if (msg.kind !== 'store') return undefined;
      if (msg.op === 'get') {
        const exists = Object.hasOwn(this.store, msg.key);
        return { kind: 'resolve', id: msg.id, value: { exists, value: exists ? this.store[msg.key] : null } };
      }
      if (msg.op === 'set') this.store[msg.key] = msg.value;
      return { kind: 'resolve', id: msg.id, value: null };
    },
  };
  globalThis.window = globalThis;
  window.__corvane = { label: 'popup' };
  window.webkit = {
    messageHandlers: {
      corvane: {
        postMessage(text) {
          const msg = JSON.parse(text);
          backend.sent.push(msg);
          const reply = backend.answer(msg);
          // Answers arrive later, as they do from the shell's evaluate.
          if (reply) setTimeout(() => window.__corvane.receive(reply), 0);
        },
      },
    },
  };
  return backend;
}
