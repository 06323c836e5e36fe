// The settings fields with a Korean input method, in real Chromium: a syllable is stored once
// it is one, once, and the second commit some engines send after a focus-out is dropped.
// Compositions are Chromium's own (CDP imeSetComposition / insertText); the engine's second
// commit is a plain insertText, which is how it reaches the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedSettings, SettingsBackend, until } from './fixture.mjs';

const inSettings = sharedSettings();

/** The settings window with a CDP session on its page, for Chromium's own compositions. */
const withSettings = (body) =>
  inSettings({ backend: new SettingsBackend() }, async (session) => {
    const cdp = await session.page.context().newCDPSession(session.page);
    await body({ ...session, cdp });
  });

/** Every note of slot `index` the page stored, in order. */
const storedNotes = (backend, index = 0) =>
  backend
    .writes()
    .filter((w) => w.key === 'slots')
    .map((w) => w.value[index].note);

/** Shows each of `steps` in turn as the composition in the focused field, as an input method does. */
async function compose(cdp, steps) {
  for (const text of steps)
    await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
}

test('a syllable is stored once it is composed, never half way', async () => {
  await withSettings(async ({ page, backend, cdp }) => {
    const note = page.getByLabel('1번 메모');
    await note.focus();
    await page.keyboard.insertText('이모지 금');
    await compose(cdp, ['ㅈ', '지']);
    await backend.quiesce();
    assert.deepEqual(storedNotes(backend), ['이모지 금'], 'a composing syllable was stored');
    await cdp.send('Input.insertText', { text: '지' });
    await until(() => storedNotes(backend).at(-1) === '이모지 금지', 'the composed note stored');
    await note.blur();
    await backend.quiesce();
    assert.deepEqual(storedNotes(backend), ['이모지 금', '이모지 금지']);
  });
});

// What WebKitGTK hands the page while ibus-hangul composes, recorded from the real engine: each
// syllable is shown as it grows, then its composition text removed, then committed
// (insertFromComposition). Played here one event at a time, the value changed as the web view
// changes it; `cancelable` says whether the commits' beforeinput may be cancelled.
async function play(page, steps, { cancelable }) {
  await page.evaluate(
    ([steps, cancelable]) => {
      const byLabel = (label) => document.querySelector(`[aria-label="${label}"]`);
      let start = 0;
      let length = 0;
      // Chromium knows neither deleteCompositionText nor insertFromComposition (WebKit's) and
      // blanks an inputType it does not know, so the recorded one is set on the event itself.
      const inputEvent = (type, inputType, data, cancelable) => {
        const event = new InputEvent(type, { inputType, data, isComposing: true, bubbles: true, cancelable });
        Object.defineProperty(event, 'inputType', { value: inputType });
        return event;
      };
      const edit = (field, inputType, data, apply, canCancel = false) => {
        const before = inputEvent('beforeinput', inputType, data, canCancel);
        field.dispatchEvent(before);
        if (before.defaultPrevented) return;
        apply();
        field.dispatchEvent(inputEvent('input', inputType, data, false));
      };
      const replace = (field, from, count, text) => {
        field.value = field.value.slice(0, from) + text + field.value.slice(from + count);
        field.setSelectionRange(from + text.length, from + text.length);
      };
      for (const [op, arg] of steps) {
        const field = document.activeElement;
        const compose = (type, data) => field.dispatchEvent(new CompositionEvent(type, { data, bubbles: true }));
        switch (op) {
          case 'focus':
            byLabel(arg).focus();
            break;
          case 'start':
            start = field.selectionStart;
            length = 0;
            compose('compositionstart', '');
            break;
          case 'update':
            compose('compositionupdate', arg);
            edit(field, 'insertCompositionText', arg, () => {
              replace(field, start, length, arg);
              length = arg.length;
            });
            break;
          case 'delete':
            edit(field, 'deleteCompositionText', null, () => {
              replace(field, start, length, '');
              length = 0;
            });
            break;
          case 'end':
            compose('compositionend', arg);
            break;
          case 'commit':
            edit(field, 'insertFromComposition', arg, () => replace(field, field.selectionStart, 0, arg), cancelable);
            break;
          default:
            throw new Error(`unknown step ${op}`);
        }
      }
    },
    [steps, cancelable],
  );
}

/** One syllable as the engine composes it: its growing forms, then its commit. */
const syllable = (...forms) => [
  ['start'],
  ...forms.map((form) => ['update', form]),
  ['delete'],
  ['end', ''],
  ['commit', forms.at(-1)],
  ['end', forms.at(-1)],
];

test('recorded: syllables are stored as they are committed, never half way, and a syllable typed twice is kept', async () => {
  for (const cancelable of [true, false]) {
    await withSettings(async ({ page, backend }) => {
      await play(
        page,
        [['focus', '1번 메모'], ...syllable('ㅇ', '이'), ...syllable('ㅈ', '지'), ...syllable('ㅈ', '지')],
        { cancelable },
      );
      await backend.quiesce();
      assert.equal(await page.getByLabel('1번 메모').inputValue(), '이지지', `cancelable ${cancelable}`);
      assert.deepEqual(storedNotes(backend), ['이', '이지', '이지지'], `cancelable ${cancelable}`);
    });
  }
});

test('recorded: leaving the window commits the last syllable twice; it is stored once', async () => {
  for (const cancelable of [true, false]) {
    await withSettings(async ({ page, backend }) => {
      await play(
        page,
        [
          ['focus', '1번 메모'],
          ...syllable('ㄱ', '그', '금'),
          ['start'],
          ['update', 'ㅈ'],
          ['update', '지'],
          // The focus-out: the composition removed, committed, and committed once more.
          ['delete'],
          ['commit', '지'],
          ['end', '지'],
          ['commit', '지'],
          ['end', '지'],
        ],
        { cancelable },
      );
      await page.evaluate(() => document.activeElement.blur());
      await backend.quiesce();
      assert.equal(await page.getByLabel('1번 메모').inputValue(), '금지', `cancelable ${cancelable}`);
      assert.deepEqual(storedNotes(backend), ['금', '금지'], `cancelable ${cancelable}`);
    });
  }
});

/** 짧 typed in the first note, then 게 composing after it, its composition removed from the field
 * as a click elsewhere removes it. */
function composingAfterShortRemoved() {
  return [
    ['focus', '1번 메모'],
    ...syllable('ㅉ', '짜', '짤', '짧'),
    ['start'],
    ['update', 'ㄱ'],
    ['update', '게'],
    ['delete'],
    ['end', ''],
  ];
}

test('recorded: clicking the next field commits the syllable there; it goes back where it was typed', async () => {
  for (const cancelable of [true, false]) {
    await withSettings(async ({ page, backend }) => {
      await play(
        page,
        [
          ...composingAfterShortRemoved(),
          // The click moved the focus, then the commit made.
          ['focus', '2번 메모'],
          ['commit', '게'],
          ['end', '게'],
        ],
        { cancelable },
      );
      await backend.quiesce();
      assert.equal(await page.getByLabel('1번 메모').inputValue(), '짧게', `cancelable ${cancelable}`);
      assert.equal(await page.getByLabel('2번 메모').inputValue(), '', `cancelable ${cancelable}`);
      assert.deepEqual(storedNotes(backend), ['짧', '짧게'], `cancelable ${cancelable}`);
      assert.ok(
        backend.writes().every((w) => w.value[1].note === ''),
        `cancelable ${cancelable}: the syllable was stored in slot 2`,
      );
      // Typing on goes into the field that has the focus now, as the user sees it.
      await page.keyboard.insertText('요');
      await backend.quiesce();
      assert.equal(await page.getByLabel('2번 메모').inputValue(), '요');
    });
  }
});

test('recorded: a composition removed for a commit that never comes does not hold the note back', async () => {
  await withSettings(async ({ page, backend }) => {
    await play(page, composingAfterShortRemoved(), { cancelable: true });
    await page.getByLabel('2번 메모').focus();
    await until(() => storedNotes(backend).length === 1, 'the note stored', 2000);
    await backend.quiesce(400);
    assert.deepEqual(storedNotes(backend), ['짧']);
  });
});

test('a name typed without an input method is stored at every change, within its 10 characters', async () => {
  await withSettings(async ({ page, backend }) => {
    const name = page.getByLabel('1번 이름');
    await name.fill('');
    await name.pressSequentially('박 팀장님');
    await until(() => backend.lastSet('slots')?.[0].label === '박 팀장님', 'the name stored');
    const labels = backend
      .writes()
      .filter((w) => w.key === 'slots')
      .map((w) => w.value[0].label);
    assert.deepEqual(labels, ['', '박', '박 ', '박 팀', '박 팀장', '박 팀장님']);
  });
});
