// The display form of accelerator strings: names on Windows/Linux, symbols on a Mac.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { displayAccelerator } from '../../../ui/accelerator.js';

const cases = [
  // [accelerator, shown elsewhere, shown on a Mac]
  ['shift+control+Space', 'Ctrl + Shift + Space', '⌃ ⇧ Space'],
  ['shift+control+KeyK', 'Ctrl + Shift + K', '⌃ ⇧ K'],
  // Modifiers always come out in one order, whatever the string says, and case does not matter.
  ['super+alt+shift+control+KeyA', 'Ctrl + Alt + Shift + Win + A', '⌃ ⌥ ⇧ ⌘ A'],
  [' SHIFT + Control +keyz ', 'Ctrl + Shift + Z', '⌃ ⇧ Z'],
  ['control+control+Digit1', 'Ctrl + 1', '⌃ 1'],
  ['alt+digit9', 'Alt + 9', '⌥ 9'],
  // Short aliases have no name of their own; cmd/command are the Command key only on a Mac.
  ['ctrl+option+KeyJ', 'J', 'J'],
  ['cmd+KeyJ', 'J', '⌘ J'],
  ['command+shift+KeyJ', 'Shift + J', '⇧ ⌘ J'],
  // Punctuation keys get their character.
  ['control+Backquote', 'Ctrl + `', '⌃ `'],
  ['control+Minus', 'Ctrl + -', '⌃ -'],
  ['control+Equal', 'Ctrl + =', '⌃ ='],
  ['control+BracketLeft', 'Ctrl + [', '⌃ ['],
  ['control+BracketRight', 'Ctrl + ]', '⌃ ]'],
  ['control+Backslash', 'Ctrl + \\', '⌃ \\'],
  ['control+Semicolon', 'Ctrl + ;', '⌃ ;'],
  ['control+Quote', "Ctrl + '", "⌃ '"],
  ['control+Comma', 'Ctrl + ,', '⌃ ,'],
  ['control+Period', 'Ctrl + .', '⌃ .'],
  ['control+Slash', 'Ctrl + /', '⌃ /'],
  ['alt+enter', 'Alt + Enter', '⌥ Enter'],
  // Keys without a nicer face are shown as written.
  ['control+F5', 'Ctrl + F5', '⌃ F5'],
  ['alt+ArrowUp', 'Alt + ArrowUp', '⌥ ArrowUp'],
  ['super+Numpad0', 'Win + Numpad0', '⌘ Numpad0'],
  ['control+KeyKK', 'Ctrl + KeyKK', '⌃ KeyKK'],
  ['Space', 'Space', 'Space'],
  // Before the backend has answered there is nothing to show.
  ['', '', ''],
];

test('display form of accelerator strings', async (t) => {
  for (const [accelerator, plain, mac] of cases) {
    await t.test(JSON.stringify(accelerator), () => {
      assert.equal(displayAccelerator(accelerator), plain);
      assert.equal(displayAccelerator(accelerator, { mac: false }), plain);
      assert.equal(displayAccelerator(accelerator, { mac: true }), mac);
    });
  }
});
