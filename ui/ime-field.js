// Text fields whose value is stored while the user types, made safe for input methods.
//
// A syllable still being composed is not text yet: storing on every input event stores half
// syllables, and when the focus leaves during a composition some engine/web view pairs deliver
// the syllable twice (once as the composition's end, once more as a plain commit), which made
// "이모지 금지" into "이모지 금지지". So a field reports its text only once a composition has
// ended, only when it changed, and the second commit that follows a focus-out is dropped.

// The engine's second commit comes right behind the focus-out that ended the composition; this
// bound keeps a later, deliberate typing of the same syllable from being taken for it.
const SECOND_COMMIT_MS = 1000;
// A composition the focus-out never ended (the engine dropped it) must not hold the field's
// saves back for good; past this the field's text is taken as it stands.
const LOST_END_MS = 300;
// A composition that ends this close before a focus-out was ended by it (the web view confirms
// the composition first and moves the focus after, in the same turn of its loop).
const FOCUS_OUT_GAP_MS = 100;

const now = () => performance.now();

// Shared by every field of the page: the second commit may land in the field that just lost
// the focus or in the one that gained it.
let endedByFocusOut = null; // { data, at }
let lastEnd = null; // { field, data, at }: the latest composition end on this page
const focusLeftWhileComposing = new Set(); // fields whose composition the focus-out will end

function endedJustNow(field) {
  return lastEnd !== null && (field === undefined || lastEnd.field === field) && now() - lastEnd.at <= FOCUS_OUT_GAP_MS;
}

function rememberFocusOutCommit(data) {
  if (data) endedByFocusOut = { data, at: now() };
}

function isSecondCommit(event) {
  if (!endedByFocusOut || event.isComposing) return false;
  if (event.inputType !== 'insertText' && event.inputType !== 'insertReplacementText') return false;
  if (now() - endedByFocusOut.at > SECOND_COMMIT_MS) {
    endedByFocusOut = null;
    return false;
  }
  return event.data === endedByFocusOut.data;
}

const composingFields = new Set();

window.addEventListener('blur', () => {
  // Closing or leaving the window ends a composition in whichever field had it; if the web
  // view ended it first, that end was the focus-out's.
  if (endedJustNow()) rememberFocusOutCommit(lastEnd.data);
  for (const field of composingFields) focusLeftWhileComposing.add(field);
});

/**
 * Calls onCommit(text) whenever the field's text has changed and no composition is under way:
 * after plain typing, at the end of a composition, on change and on focus-out; never twice for
 * the same text. Returns { composing(), settle(), reset(text) }.
 */
export function bindStoredField(field, onCommit) {
  let composing = false;
  let reported = field.value;
  let before = field.value;
  let revertNext = false;

  const report = () => {
    if (composing || field.value === reported) return;
    reported = field.value;
    onCommit(field.value);
  };

  field.addEventListener('compositionstart', () => {
    composing = true;
    composingFields.add(field);
  });
  field.addEventListener('compositionend', (event) => {
    composing = false;
    composingFields.delete(field);
    lastEnd = { field, data: event.data ?? '', at: now() };
    if (focusLeftWhileComposing.delete(field) || document.activeElement !== field || !document.hasFocus()) {
      rememberFocusOutCommit(lastEnd.data);
    }
    before = field.value;
    report();
  });
  field.addEventListener('beforeinput', (event) => {
    if (isSecondCommit(event)) {
      endedByFocusOut = null;
      if (event.cancelable) event.preventDefault();
      else revertNext = true;
      return;
    }
    before = field.value;
  });
  field.addEventListener('input', (event) => {
    if (revertNext || isSecondCommit(event)) {
      // The insertion could not be cancelled beforehand: take it back out.
      revertNext = false;
      endedByFocusOut = null;
      field.value = before;
      return;
    }
    if (event.isComposing || composing) return;
    before = field.value;
    report();
  });
  field.addEventListener('change', report);
  field.addEventListener('blur', () => {
    if (composing) {
      focusLeftWhileComposing.add(field);
      setTimeout(() => {
        if (!composing || document.activeElement === field) return;
        composing = false;
        composingFields.delete(field);
        focusLeftWhileComposing.delete(field);
        report();
      }, LOST_END_MS);
    } else if (endedJustNow(field)) rememberFocusOutCommit(lastEnd.data);
    report();
  });

  return {
    composing: () => composing,
    settle: report,
    /** The page itself set the text: it is what is stored, nothing to report. */
    reset(text) {
      field.value = text;
      reported = text;
      before = text;
    },
  };
}
