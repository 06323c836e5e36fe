// The popup's key table: one key-down in, at most one action out. Kept apart from the DOM
// so the table reads top to bottom like the product's key reference, first match wins.

const DIGIT_CODES = ['Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5'];

// A key the input method saw first arrives as keyCode 229 with key "Process" (and, from some
// engine/web view pairs, code "Unidentified"). Outside the text box nothing is being composed
// into the page, so such a key is taken by its physical position like any other.
const KEYS_BY_CODE = { Enter: 'Enter', NumpadEnter: 'Enter', Escape: 'Escape', Tab: 'Tab' };

/** True when the key-down names no physical key, so only its key-up can say which it was. */
export function isUnidentified(event) {
  return !event.code || event.code === 'Unidentified';
}

function byPosition(event) {
  if (event.keyCode !== 229 && event.key !== 'Process') return event;
  return { ...pick(event), key: KEYS_BY_CODE[event.code] ?? event.key };
}

function pick(event) {
  const { key, code, keyCode, ctrlKey, altKey, metaKey, shiftKey, repeat, isComposing: composing } = event;
  return { key, code, keyCode, ctrlKey, altKey, metaKey, shiftKey, repeat, isComposing: composing };
}

/** Without Ctrl, Alt and the Windows/Command key; Shift does not count. */
function isPlain(event) {
  return !event.ctrlKey && !event.altKey && !event.metaKey;
}

function withCommandModifier(event) {
  return event.ctrlKey || event.metaKey;
}

// Letters are matched by physical position first, so a Korean layout (ㄱ for R) or an
// active IME does not change what the key does; the key value is the fallback for
// synthetic events that carry no code.
function isLetter(event, letter) {
  return event.code === `Key${letter.toUpperCase()}` || (!event.code && event.key?.toLowerCase() === letter);
}

/**
 * The action for a key-down, or null. `context`: status, inTextBox, sourceBlank,
 * resultEmpty, hasSelection, and imeBusy (a composition is under way or was ended by this very
 * key, as an Escape that ends one does). `suppress` says whether the key's default must be
 * prevented. Actions: close, confirm, rewrite, next-slot, previous-slot, choose-slot (with
 * `slot`, 0…4), regenerate, copy, none.
 */
export function keyAction(event, context) {
  if (event.isComposing === true) return null;
  // In the text box a 229 is the input method's own key; elsewhere it is a key like any other.
  if (event.keyCode === 229 && context.inTextBox) return null;
  event = byPosition(event);
  // The first Escape of a composition (or of the Hanja candidate list) only ends it.
  if (event.key === 'Escape' && context.imeBusy) return null;
  const hit = firstMatch(event, context);
  // A held key auto-repeats: only its first press acts, so a held Enter pastes once and a
  // held R or digit does not send a rewrite per repeat. The default stays suppressed, so a
  // held Enter does not fill the text box with line breaks either.
  if (hit && event.repeat === true) return { action: 'none', suppress: hit.suppress };
  return hit;
}

/**
 * The single-key action (a chip digit, R) of a key-up whose key-down named no physical key:
 * the key-up does. Null for anything else.
 */
export function keyUpAction(event, context) {
  if (event.isComposing === true || isUnidentified(event)) return null;
  const hit = firstMatch(byPosition({ ...pick(event), keyCode: 0, repeat: false }), context);
  return hit && (hit.action === 'choose-slot' || hit.action === 'regenerate') ? hit : null;
}

function firstMatch(event, context) {
  const { status, inTextBox, sourceBlank, resultEmpty, hasSelection } = context;
  const plainEnter = event.key === 'Enter' && isPlain(event) && !event.shiftKey;

  if (event.key === 'Escape') return { action: 'close', suppress: true };
  if (plainEnter && status === 'done') return { action: 'confirm', suppress: true };
  if (plainEnter && inTextBox && status !== 'loading' && status !== 'streaming') {
    return { action: 'rewrite', suppress: true };
  }
  if (event.key === 'Tab') {
    return { action: event.shiftKey ? 'previous-slot' : 'next-slot', suppress: true };
  }
  const digit = DIGIT_CODES.indexOf(event.code);
  if (digit >= 0 && isPlain(event) && !inTextBox) {
    return { action: 'choose-slot', slot: digit, suppress: true };
  }
  if (isLetter(event, 'r') && isPlain(event) && !inTextBox && !sourceBlank) {
    return { action: 'regenerate', suppress: true };
  }
  if (isLetter(event, 'c') && withCommandModifier(event) && !hasSelection && !resultEmpty) {
    return { action: 'copy', suppress: true };
  }
  // Ctrl/⌘+R would reload the page and lose the popup's state.
  if (isLetter(event, 'r') && withCommandModifier(event)) return { action: 'none', suppress: true };
  return null;
}
