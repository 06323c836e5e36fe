// Change highlighting: the documented examples, the white-space rule of the coarsening, and
// cross-checks of the comparison against a brute-force shortest edit length and against
// an independent implementation of the same Myers walk (npm `diff`).
import test from 'node:test';
import assert from 'node:assert/strict';
import { diffChars } from 'diff';
import { highlight, rawRuns, coarsen } from '../../ui/highlight.js';
import { random } from '../../bench/ui/corpus.mjs';

/** The two views as the popup draws them, with [ ] around highlighted text. */
function views(segments) {
  const draw = (hidden, marked) =>
    segments
      .filter((s) => s.kind !== hidden)
      .map((s) => (s.kind === marked ? `[${s.text}]` : s.text))
      .join('');
  return { result: draw('removed', 'added'), source: draw('added', 'removed') };
}

test('documented examples give the documented views', () => {
  const cases = [
    ['abc', 'abd', 'ab[d]', 'ab[c]'],
    ['Saturday', 'Sunday', 'S[un]day', 'S[atur]day'],
    ['abcd', 'xbyd', '[xby]d', '[abc]d'],
    ['a b', 'x b y', '[x b y]', '[a b]'],
    ['내일 회의 취소됨', '내일 회의가 취소되었습니다.', '내일 회의[가] 취소[되었습니다.]', '내일 회의 취소[됨]'],
    ['빨리 해줘', '가능하면 빨리 처리해 주세요', '[가능하면 ]빨리 [처리해 주세요]', '빨리 [해줘]'],
    ['xa', 'ya', '[y]a', '[x]a'],
    ['같은 문장', '같은 문장', '같은 문장', '같은 문장'],
  ];
  for (const [oldText, newText, result, source] of cases) {
    assert.deepEqual(views(highlight(oldText, newText)), { result, source }, `${oldText} → ${newText}`);
  }
});

test('identical texts are one same segment', () => {
  assert.deepEqual(highlight('보고서 다 했어 👍', '보고서 다 했어 👍'), [{ text: '보고서 다 했어 👍', kind: 'same' }]);
});

test('Saturday → Sunday raw runs follow the tie-breaks', () => {
  assert.deepEqual(rawRuns('Saturday', 'Sunday'), [
    { text: 'S', kind: 'same' },
    { text: 'at', kind: 'removed' },
    { text: 'u', kind: 'same' },
    { text: 'r', kind: 'removed' },
    { text: 'n', kind: 'added' },
    { text: 'day', kind: 'same' },
  ]);
});

test('empty sides are all added or all removed', () => {
  assert.deepEqual(highlight('', '새 문장'), [{ text: '새 문장', kind: 'added' }]);
  assert.deepEqual(highlight('옛 문장', ''), [{ text: '옛 문장', kind: 'removed' }]);
  assert.deepEqual(highlight('', ''), []);
});

test('a surrogate pair is one token, an unpaired surrogate a token of its own', () => {
  // 😀 (D83D DE00) vs 😁 (D83D DE01) share a high surrogate; compared by code point they
  // have nothing in common, so nothing is cut inside a pair.
  assert.deepEqual(rawRuns('😀', '😁'), [
    { text: '😀', kind: 'removed' },
    { text: '😁', kind: 'added' },
  ]);
  assert.deepEqual(rawRuns('a\uD83Db', 'a\uD83Dc'), [
    { text: 'a\uD83D', kind: 'same' },
    { text: 'b', kind: 'removed' },
    { text: 'c', kind: 'added' },
  ]);
});

test('a middle same run is absorbed only when it trims to under two UTF-16 units', () => {
  const run = (text) =>
    coarsen([
      { text: 'x', kind: 'removed' },
      { text: 'y', kind: 'added' },
      { text, kind: 'same' },
      { text: 'z', kind: 'added' },
    ]);
  const absorbed = (text) => run(text).every((s) => s.kind !== 'same');
  const spaces = [
    '\t',
    '\n',
    '\v',
    '\f',
    '\r',
    ' ',
    '\u00A0',
    '\u1680',
    '\u2000',
    '\u2005',
    '\u200A',
    '\u2028',
    '\u2029',
    '\u202F',
    '\u205F',
    '\u3000',
    '\uFEFF',
  ];
  for (const space of spaces) {
    assert.ok(absorbed(`${space}가${space}`), `U+${space.codePointAt(0).toString(16)} is trimmed`);
  }
  // Outside the set: these count as characters, so «가» plus one of them is kept.
  for (const other of ['\u0085', '\u200B', '\u180E']) {
    assert.ok(!absorbed(`${other}가`), `U+${other.codePointAt(0).toString(16)} is not trimmed`);
  }
  assert.ok(absorbed(''), 'empty');
  assert.ok(absorbed('   '), 'white space only');
  assert.ok(!absorbed('가나'), 'two characters stay');
  assert.ok(!absorbed('😀'), 'an emoji is two UTF-16 units and stays');
  assert.deepEqual(run('😀'), [
    { text: 'x', kind: 'removed' },
    { text: 'y', kind: 'added' },
    { text: '😀', kind: 'same' },
    { text: 'z', kind: 'added' },
  ]);
});

test('first and last same runs are never absorbed', () => {
  assert.deepEqual(highlight('a-b', 'a+b'), [
    { text: 'a', kind: 'same' },
    { text: '-', kind: 'removed' },
    { text: '+', kind: 'added' },
    { text: 'b', kind: 'same' },
  ]);
});

const ALPHABET = ['가', '나', '다', '요', '습', '니', ' ', 'a', 'b', 'c', 'A', '.', '😀', '👍', '\n'];

function randomText(next, maxLength) {
  const length = Math.floor(next() * (maxLength + 1));
  let text = '';
  for (let i = 0; i < length; i++) text += ALPHABET[Math.floor(next() * ALPHABET.length)];
  return text;
}

/** Shortest insert/delete edit length by the textbook LCS table. */
function shortestEditLength(a, b) {
  const x = Array.from(a);
  const y = Array.from(b);
  let row = new Array(y.length + 1).fill(0);
  for (let i = 1; i <= x.length; i++) {
    const next = new Array(y.length + 1).fill(0);
    for (let j = 1; j <= y.length; j++) {
      next[j] = x[i - 1] === y[j - 1] ? row[j - 1] + 1 : Math.max(row[j], next[j - 1]);
    }
    row = next;
  }
  return x.length + y.length - 2 * row[y.length];
}

/** The parts without the added ones spell the old text, without the removed ones the new. */
function assertRebuildsBoth(parts, a, b, label) {
  const without = (kind) =>
    parts
      .filter((p) => p.kind !== kind)
      .map((p) => p.text)
      .join('');
  assert.equal(without('added'), a, label);
  assert.equal(without('removed'), b, label);
}

test('raw runs are a shortest edit script that rebuilds both texts', () => {
  const next = random(42);
  for (let round = 0; round < 3000; round++) {
    const a = randomText(next, 14);
    const b = randomText(next, 14);
    const runs = rawRuns(a, b);
    const edits = runs.filter((r) => r.kind !== 'same').reduce((n, r) => n + Array.from(r.text).length, 0);
    const label = JSON.stringify([a, b]);
    assert.equal(edits, shortestEditLength(a, b), label);
    assertRebuildsBoth(runs, a, b, label);
    for (let i = 1; i < runs.length; i++) {
      assert.ok(!(runs[i].kind === 'same' && runs[i - 1].kind === 'same'), `adjacent same runs in ${label}`);
    }
    const segments = highlight(a, b);
    assertRebuildsBoth(segments, a, b, label);
  }
});

function referenceRuns(a, b) {
  return diffChars(a, b).map((c) => ({ text: c.value, kind: c.added ? 'added' : c.removed ? 'removed' : 'same' }));
}

test('tie-breaks match an independent implementation of the same walk', () => {
  const next = random(7);
  for (let round = 0; round < 3000; round++) {
    const a = randomText(next, 24);
    const b = randomText(next, 24);
    assert.deepEqual(rawRuns(a, b), referenceRuns(a, b), JSON.stringify([a, b]));
  }
});

test('long texts (run lists collected and packed along the way) give the same runs', () => {
  const next = random(99);
  const a = Array.from({ length: 2500 }, () => ALPHABET[Math.floor(next() * ALPHABET.length)]).join('');
  const b = Array.from(a)
    .map((ch) => (next() < 0.3 ? ALPHABET[Math.floor(next() * ALPHABET.length)] : ch))
    .join('');
  assert.deepEqual(rawRuns(a, b), referenceRuns(a, b));
});
