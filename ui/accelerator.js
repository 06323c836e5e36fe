// Display form of an accelerator string ("shift+control+KeyK" → «Ctrl + Shift + K»), shared by
// the settings screen and the popup. Pure: the caller says whether the host is a Mac.

// Shown in this order whatever order the string uses, so the same shortcut always reads the same.
const MODIFIERS = [
  { tokens: ['control'], name: 'Ctrl', symbol: '⌃' },
  { tokens: ['alt'], name: 'Alt', symbol: '⌥' },
  { tokens: ['shift'], name: 'Shift', symbol: '⇧' },
  // `cmd` and `command` only have a face on a Mac; elsewhere the Windows key is written `super`.
  { tokens: ['super'], macTokens: ['super', 'cmd', 'command'], name: 'Win', symbol: '⌘' },
];

const KEY_NAMES = new Map([
  ['space', 'Space'],
  ['enter', 'Enter'],
  ['backquote', '`'],
  ['minus', '-'],
  ['equal', '='],
  ['bracketleft', '['],
  ['bracketright', ']'],
  ['backslash', '\\'],
  ['semicolon', ';'],
  ['quote', "'"],
  ['comma', ','],
  ['period', '.'],
  ['slash', '/'],
]);

function keyName(code) {
  const letter = /^key([a-z])$/i.exec(code);
  if (letter) return letter[1].toUpperCase();
  const digit = /^digit([0-9])$/i.exec(code);
  if (digit) return digit[1];
  // Anything else we have no nicer face for is shown as written (F5, ArrowUp, Numpad0).
  return KEY_NAMES.get(code.toLowerCase()) ?? code;
}

/**
 * @param {string} accelerator tokens joined by "+", the last one the key
 * @param {{mac?: boolean}} [options] mac: use the modifier symbols and single spaces
 * @returns {string}
 */
export function displayAccelerator(accelerator, { mac = false } = {}) {
  const parts = String(accelerator ?? '')
    .split('+')
    .map((part) => part.trim());
  const key = parts.pop();
  const present = new Set(parts.map((part) => part.toLowerCase()));
  const shown = [];
  for (const modifier of MODIFIERS) {
    const tokens = (mac && modifier.macTokens) || modifier.tokens;
    if (tokens.some((token) => present.has(token))) shown.push(mac ? modifier.symbol : modifier.name);
  }
  shown.push(keyName(key));
  return shown.join(mac ? ' ' : ' + ');
}
