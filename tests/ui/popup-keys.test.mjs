// The popup's key table, row by row: which key-down does what, and what is left alone.
import test from 'node:test';
import assert from 'node:assert/strict';
import { keyAction, keyUpAction } from '../../ui/popup-keys.js';

const base = { status: 'idle', inTextBox: false, sourceBlank: false, resultEmpty: true, hasSelection: false };
const key = (k, code, mods = {}) => ({
  key: k,
  code,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  shiftKey: false,
  ...mods,
});
/** A key an input method saw first: keyCode 229, key "Process", only its code naming it. */
const ime = (code) => ({ ...key('Process', code), keyCode: 229 });
const ENTER = key('Enter', 'Enter');

test('key table', () => {
  const cases = [
    // [name, event, context, expected action (or null), suppressed]
    ['esc always closes', key('Escape', 'Escape'), { status: 'streaming', inTextBox: true }, 'close', true],
    ['enter when done confirms', ENTER, { status: 'done' }, 'confirm', true],
    ['enter in the text box rewrites', ENTER, { inTextBox: true }, 'rewrite', true],
    ['enter in the text box while loading does nothing', ENTER, { inTextBox: true, status: 'loading' }, null],
    ['enter in the text box while streaming does nothing', ENTER, { inTextBox: true, status: 'streaming' }, null],
    ['enter on error does nothing', ENTER, { status: 'error' }, null],
    [
      'shift+enter in the text box is a line break',
      key('Enter', 'Enter', { shiftKey: true }),
      { inTextBox: true },
      null,
    ],
    ['ctrl+enter is not plain', key('Enter', 'Enter', { ctrlKey: true }), { status: 'done' }, null],
    ['tab chooses the next chip, also in the text box', key('Tab', 'Tab'), { inTextBox: true }, 'next-slot', true],
    ['shift+tab chooses the previous chip', key('Tab', 'Tab', { shiftKey: true }), {}, 'previous-slot', true],
    ['digit 3 by position', key('3', 'Digit3'), { status: 'streaming' }, 'choose-slot', true],
    ['digit by position whatever the layout', key('#', 'Digit3', { shiftKey: true }), {}, 'choose-slot', true],
    ['digit 6 is not a chip', key('6', 'Digit6'), {}, null],
    ['numpad 3 is not the digit row', key('3', 'Numpad3'), {}, null],
    ['digit in the text box is typed', key('1', 'Digit1'), { inTextBox: true }, null],
    ['alt+digit is not plain', key('1', 'Digit1', { altKey: true }), {}, null],
    ['r regenerates in any status', key('r', 'KeyR'), { status: 'error' }, 'regenerate', true],
    ['ㄱ on a Korean layout is the R key', key('ㄱ', 'KeyR'), { status: 'done' }, 'regenerate', true],
    ['r with a blank source does nothing', key('r', 'KeyR'), { sourceBlank: true }, null],
    ['r in the text box is typed', key('r', 'KeyR'), { inTextBox: true }, null],
    [
      'ctrl+c copies when nothing is selected',
      key('c', 'KeyC', { ctrlKey: true }),
      { resultEmpty: false },
      'copy',
      true,
    ],
    ['cmd+c copies too', key('c', 'KeyC', { metaKey: true }), { resultEmpty: false }, 'copy', true],
    [
      'ctrl+c with a selection is the usual copy',
      key('c', 'KeyC', { ctrlKey: true }),
      { resultEmpty: false, hasSelection: true },
      null,
    ],
    ['ctrl+c with no result is left alone', key('c', 'KeyC', { ctrlKey: true }), { resultEmpty: true }, null],
    ['ctrl+r never reloads', key('r', 'KeyR', { ctrlKey: true }), {}, 'none', true],
    [
      'cmd+r never reloads, even in the text box',
      key('r', 'KeyR', { metaKey: true }),
      { inTextBox: true },
      'none',
      true,
    ],
    ['other keys are left alone', key('a', 'KeyA'), {}, null],
    // Keys an input method saw first (keyCode 229, key "Process"), outside the text box.
    ['a 229 R regenerates by its code', ime('KeyR'), { status: 'done' }, 'regenerate', true],
    ['a 229 digit chooses by its code', ime('Digit2'), { status: 'done' }, 'choose-slot', true],
    ['a 229 Enter confirms by its code', ime('Enter'), { status: 'done' }, 'confirm', true],
    ['a 229 key with no code does nothing on its key-down', ime('Unidentified'), { status: 'done' }, null],
    ["a 229 R in the text box is the input method's", ime('KeyR'), { inTextBox: true }, null],
    [
      'Escape the input method is busy with only ends the composition',
      key('Escape', 'Escape'),
      { imeBusy: true },
      null,
    ],
    ['Escape closes once the input method is done', key('Escape', 'Escape'), { imeBusy: false }, 'close', true],
  ];
  for (const [name, event, context, action, suppress] of cases) {
    const hit = keyAction(event, { ...base, ...context });
    assert.equal(hit?.action ?? null, action, name);
    if (action) assert.equal(hit.suppress, suppress, name);
  }
  assert.equal(keyAction(key('3', 'Digit3'), base).slot, 2);
});

test('every key is ignored while an input method composes', () => {
  for (const event of [
    { ...ENTER, isComposing: true },
    { ...ENTER, keyCode: 229 },
    { ...key('Escape', 'Escape'), isComposing: true },
  ]) {
    assert.equal(keyAction(event, { ...base, status: 'done', inTextBox: true }), null);
  }
});

test('a held key acts only on its first press; its repeats keep the default suppressed', () => {
  const held = [
    ['enter when done', ENTER, { status: 'done' }, 'confirm'],
    ['enter in the text box', ENTER, { inTextBox: true }, 'rewrite'],
    ['r', key('r', 'KeyR'), { status: 'done' }, 'regenerate'],
    ['ctrl+c', key('c', 'KeyC', { ctrlKey: true }), { resultEmpty: false }, 'copy'],
    ['cmd+c', key('c', 'KeyC', { metaKey: true }), { resultEmpty: false }, 'copy'],
    ['digit', key('2', 'Digit2'), { status: 'done' }, 'choose-slot'],
    ['tab', key('Tab', 'Tab'), { status: 'done' }, 'next-slot'],
    ['esc', key('Escape', 'Escape'), {}, 'close'],
  ];
  for (const [name, event, context, first] of held) {
    assert.equal(keyAction(event, { ...base, ...context })?.action, first, name);
    const repeat = keyAction({ ...event, repeat: true }, { ...base, ...context });
    assert.deepEqual(repeat, { action: 'none', suppress: true }, `${name}, repeated`);
  }
  // A repeat of a key the table leaves alone stays the browser's (holding a letter types it).
  assert.equal(keyAction({ ...key('a', 'KeyA'), repeat: true }, { ...base, inTextBox: true }), null);
  assert.equal(
    keyAction(
      { ...key('c', 'KeyC', { ctrlKey: true }), repeat: true },
      { ...base, resultEmpty: false, hasSelection: true },
    ),
    null,
  );
});

test('the key-up names what an unnamed key-down could not, for the single-key actions only', () => {
  const cases = [
    ['R', key('ㄱ', 'KeyR'), { status: 'done' }, 'regenerate'],
    ['digit', key('5', 'Digit5'), { status: 'done' }, 'choose-slot'],
    ['Enter is no single-key action', key('Enter', 'Enter'), { status: 'done' }, null],
    ['Escape is no single-key action', key('Escape', 'Escape'), {}, null],
    ['still unnamed', key('Process', 'Unidentified'), { status: 'done' }, null],
    ['in the text box R is typed', key('r', 'KeyR'), { inTextBox: true }, null],
    ['R with Ctrl is no single key', key('r', 'KeyR', { ctrlKey: true }), { status: 'done' }, null],
  ];
  for (const [name, event, context, action] of cases) {
    assert.equal(keyUpAction(event, { ...base, ...context })?.action ?? null, action, name);
  }
});
