// The settings fields with a Korean input method, in real Chromium: a syllable is stored once
// it is one, once, and the second commit some engines send after a focus-out is dropped.
// Compositions are Chromium's own (CDP imeSetComposition / insertText); the engine's second
// commit is a plain insertText, which is how it reaches the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openSettings, SettingsBackend, until } from './fixture.mjs';

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function withSettings(body) {
  const backend = new SettingsBackend();
  const session = await openSettings(browser, server, { backend });
  const cdp = await session.page.context().newCDPSession(session.page);
  try {
    await body({ ...session, cdp });
    assert.deepEqual(session.errors, [], 'the page threw');
  } finally {
    await session.close();
  }
}

/** Every note of slot `index` the page stored, in order. */
const storedNotes = (backend, index = 0) => backend.writes()
  .filter((w) => w.key === 'slots').map((w) => w.value[index].note);

/** Shows each of `steps` in turn as the composition in the focused field, as an input method does. */
async function compose(cdp, steps) {
  for (const text of steps) await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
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

test('when the focus leaves during a composition, the second commit is dropped and the note stored once', async () => {
  const cases = [
    // [name, how the focus leaves, where the engine's second commit lands]
    ['the window closes', async (page) => page.evaluate(() => window.dispatchEvent(new Event('blur'))), '1번 메모'],
    ['the next field is clicked', async (page) => page.getByLabel('2번 이름').focus(), '2번 이름'],
  ];
  for (const [name, leave, landsIn] of cases) {
    await withSettings(async ({ page, backend, cdp }) => {
      await page.getByLabel('1번 메모').focus();
      await page.keyboard.insertText('이모지 금');
      await compose(cdp, ['ㅈ', '지']);
      await leave(page);
      // The web view ends the composition with the syllable in it...
      if (landsIn === '1번 메모') await cdp.send('Input.insertText', { text: '지' });
      // ...and the engine commits it once more.
      await cdp.send('Input.insertText', { text: '지' });
      await page.evaluate(() => document.activeElement?.blur());
      await backend.quiesce();
      assert.equal(await page.getByLabel('1번 메모').inputValue(), '이모지 금지', name);
      assert.equal(await page.getByLabel('2번 이름').inputValue(), '요청', name);
      assert.deepEqual(storedNotes(backend), ['이모지 금', '이모지 금지'], name);
      assert.ok(backend.writes().every((w) => w.value[1].label === '요청'), `${name}: the syllable moved to the next field`);
    });
  }
});

test('the same syllable typed on purpose after a focus-out is kept', async () => {
  await withSettings(async ({ page, backend, cdp }) => {
    await page.getByLabel('1번 메모').focus();
    await compose(cdp, ['ㅉ', '짧']);
    await page.getByLabel('2번 메모').focus();
    await new Promise((r) => setTimeout(r, 1100)); // well after any second commit
    await page.keyboard.insertText('짧');
    await page.getByLabel('1번 메모').focus();
    await backend.quiesce();
    assert.equal(await page.getByLabel('2번 메모').inputValue(), '짧');
    assert.equal(storedNotes(backend, 1).at(-1), '짧');
    assert.equal(storedNotes(backend, 0).at(-1), '짧');
  });
});

test('a name typed without an input method is stored at every change, within its 10 characters', async () => {
  await withSettings(async ({ page, backend }) => {
    const name = page.getByLabel('1번 이름');
    await name.fill('');
    await name.pressSequentially('박 팀장님');
    await until(() => backend.lastSet('slots')?.[0].label === '박 팀장님', 'the name stored');
    const labels = backend.writes().filter((w) => w.key === 'slots').map((w) => w.value[0].label);
    assert.deepEqual(labels, ['', '박', '박 ', '박 팀', '박 팀장', '박 팀장님']);
  });
});
