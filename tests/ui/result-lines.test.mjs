// How a text is cut into line blocks and into the collapsed panel's head; the drawing itself is
// tested on the popup in Chromium (popup.test.mjs).
import test from 'node:test';
import assert from 'node:assert/strict';
import { headOfRuns, splitLines } from '../../ui/result-lines.js';

const plain = (text) => ({ text });
const texts = (lines) => lines.map((line) => line.map((run) => run.text));

test('lines keep their breaks at their ends, and joined they are the text', () => {
  const cases = [
    ['', [[]]],
    ['abc', [['abc']]],
    ['abc\n', [['abc\n'], []]],
    ['\n', [['\n'], []]],
    ['a\n\nb', [['a\n'], ['\n'], ['b']]],
    ['\n\n', [['\n'], ['\n'], []]],
  ];
  for (const [text, expected] of cases) {
    const lines = splitLines([plain(text)]);
    assert.deepEqual(texts(lines), expected, JSON.stringify(text));
    assert.equal(
      lines
        .flat()
        .map((run) => run.text)
        .join(''),
      text,
    );
  }
});

test('a run across a break is cut in two, each part keeping its class', () => {
  const lines = splitLines([
    { text: '가나', className: '' },
    { text: '다\n라', className: 'added' },
    { text: '\n', className: '' },
  ]);
  assert.deepEqual(lines, [
    [
      { text: '가나', className: '' },
      { text: '다\n', className: 'added' },
    ],
    [
      { text: '라', className: 'added' },
      { text: '\n', className: '' },
    ],
    [],
  ]);
});

test('the head of runs stops at the limit and never between the halves of a pair', () => {
  const runs = [{ text: 'ab', className: '' }, { text: 'c😀d', className: 'removed' }, plain('ef')];
  const cases = [
    [0, []],
    [2, ['ab']],
    [3, ['ab', 'c']],
    [4, ['ab', 'c']], // 😀 would be cut in half
    [5, ['ab', 'c😀']],
    [9, ['ab', 'c😀d', 'ef']],
    [100, ['ab', 'c😀d', 'ef']],
  ];
  for (const [limit, expected] of cases) {
    const head = headOfRuns(runs, limit);
    assert.deepEqual(
      head.map((run) => run.text),
      expected,
      `limit ${limit}`,
    );
    assert.ok(head.every((run, i) => run.className === runs[i].className));
  }
});
