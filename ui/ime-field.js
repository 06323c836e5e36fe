// Text fields whose value is stored while the user types, made safe for input methods.
//
// A syllable still being composed is not text yet: storing on every input event stores half
// syllables. Worse, when the focus leaves during a composition, the ibus engine and WebKitGTK
// (a plain GTK entry and fcitx5 do not) hand the page the syllable in ways that damage the text:
//
// - switching to another window or closing this one: the syllable is committed twice in a row
//   ("이모지 금지" became "이모지 금지지");
// - clicking another field: the composition is first deleted from the field it was typed in
//   and then committed into the field that now has the focus ("짧게" became "짧" and "게").
//
// Each commit is an insertFromComposition input; a genuine one always follows the removal of
// the composition text it replaces (deleteCompositionText). So a commit with no removal before
// it, of the text just committed, is the second one and is dropped; and a commit that lands in
// another field than its composition's is put back where the composition was. A field reports
// its text only when no composition of its own is under way or awaiting its commit.

// The engine's second commit comes right behind the first (a few milliseconds); this bound
// keeps a later, deliberate commit of the same syllable from being taken for it.
const SECOND_COMMIT_MS = 500;
// A composition removed for a commit that never comes (the engine dropped it) must not hold
// the field's saves back: past this the field's text is taken as it stands.
const LOST_COMMIT_MS = 300;

const now = () => performance.now();

const bindings = new WeakMap(); // field -> { report() }

// One composition at a time on a page, whichever field it is in.
const ime = {
  state: 'idle', // 'composing' | 'awaiting' (removed, its commit due) | 'committed'
  field: null, // the field the composition was typed in
  start: 0, // where in that field the composition began
  text: '', // the composition's latest text, then the committed text
  at: 0, // when it was committed
  lostTimer: null,
};

function settle(field) {
  bindings.get(field)?.report();
}

function awaitCommit() {
  ime.state = 'awaiting';
  clearTimeout(ime.lostTimer);
  const field = ime.field;
  ime.lostTimer = setTimeout(() => {
    if (ime.state !== 'awaiting' || ime.field !== field) return;
    ime.state = 'idle';
    settle(field);
  }, LOST_COMMIT_MS);
}

/** What to do with a commit arriving in `target`: 'keep', 'drop' or 'move'. */
function judgeCommit(target, data) {
  if (ime.state === 'awaiting') {
    clearTimeout(ime.lostTimer);
    const from = ime.field;
    ime.state = 'committed';
    ime.text = data;
    ime.at = now();
    return from !== target && from?.isConnected && bindings.has(from) ? 'move' : 'keep';
  }
  if (ime.state === 'committed' && data === ime.text && now() - ime.at <= SECOND_COMMIT_MS) return 'drop';
  return 'keep';
}

function insertAt(field, position, text) {
  const value = field.value;
  const at = Math.min(position, value.length);
  field.value = value.slice(0, at) + text + value.slice(at);
  field.setSelectionRange?.(at + text.length, at + text.length);
}

let undoNext = null; // { target, before, caret, action, from, start, data }: a commit to undo at its input

function carryOut(step) {
  if (step.action === 'move') {
    insertAt(step.from, step.start, step.data);
    settle(step.from);
  }
}

document.addEventListener(
  'compositionstart',
  (event) => {
    if (!bindings.has(event.target)) return;
    clearTimeout(ime.lostTimer);
    ime.state = 'composing';
    ime.field = event.target;
    ime.start = event.target.selectionStart ?? event.target.value.length;
    ime.text = '';
  },
  true,
);

document.addEventListener(
  'compositionupdate',
  (event) => {
    if (ime.state === 'composing' && event.target === ime.field) ime.text = event.data ?? '';
  },
  true,
);

document.addEventListener(
  'compositionend',
  (event) => {
    if (event.target !== ime.field) return;
    // A web view that commits through the composition's own end (Chromium) has nothing due.
    if (ime.state === 'composing') {
      ime.state = event.data ? 'committed' : 'idle';
      ime.text = event.data ?? '';
      ime.at = now();
    }
  },
  true,
);

document.addEventListener(
  'beforeinput',
  (event) => {
    const target = event.target;
    if (!bindings.has(target)) return;
    if (event.inputType === 'deleteCompositionText') {
      if (ime.state === 'composing' && target === ime.field) awaitCommit();
      return;
    }
    if (event.inputType !== 'insertFromComposition') {
      if (ime.state === 'committed' && !event.isComposing) ime.state = 'idle';
      return;
    }
    const from = ime.field;
    const start = ime.start;
    const action = judgeCommit(target, event.data ?? '');
    if (action === 'keep') return;
    const step = {
      target,
      before: target.value,
      caret: target.selectionStart,
      action,
      from,
      start,
      data: event.data ?? '',
    };
    if (event.cancelable) {
      event.preventDefault();
      carryOut(step);
    } else {
      undoNext = step; // taken back out when its input event says it is in
    }
  },
  true,
);

document.addEventListener(
  'input',
  (event) => {
    if (!undoNext || event.target !== undoNext.target) return;
    const step = undoNext;
    undoNext = null;
    step.target.value = step.before;
    step.target.setSelectionRange?.(step.caret, step.caret);
    event.stopImmediatePropagation();
    carryOut(step);
  },
  true,
);

/**
 * Calls onCommit(text) whenever the field's text has changed and it has no composition under
 * way or awaiting its commit: after plain typing, once a syllable is committed, on change and
 * on focus-out; never twice for the same text. Returns { composing(), reset(text) }.
 */
export function bindStoredField(field, onCommit) {
  let reported = field.value;
  const busy = () => ime.field === field && (ime.state === 'composing' || ime.state === 'awaiting');
  const report = () => {
    if (busy() || field.value === reported) return;
    reported = field.value;
    onCommit(field.value);
  };
  bindings.set(field, { report });

  field.addEventListener('input', (event) => {
    if (event.isComposing && event.inputType !== 'insertFromComposition') return;
    report();
  });
  field.addEventListener('compositionend', report);
  field.addEventListener('change', report);
  field.addEventListener('blur', report);

  return {
    composing: busy,
    /** The page itself set the text: it is what is stored, nothing to report. */
    reset(text) {
      field.value = text;
      reported = text;
    },
  };
}
