// The popup's paste guards in real Chromium: a window that is gone, several lines into a
// terminal, and the refused API key's way to the settings.
import test from 'node:test';
import assert from 'node:assert/strict';
import { sharedPages, until, popupState, statusIs } from './harness.mjs';

const pages = sharedPages();

const WINDOW_GONE = '원래 창을 찾을 수 없어요. 복사해서 직접 붙여 넣어 주세요.';
const PASTE_FAILED = '붙여넣지 못했어요. Enter로 다시 시도하거나 복사해 주세요.';
const QUESTION = '여러 줄을 터미널에 붙여 넣을까요?';

const popup = (t) => pages.open(t, { store: {} });

/** A grabbed opening whose rewrite has finished with `result`. */
async function rewritten(page, backend, result, open = {}) {
  await backend.emit('popup:open', { text: '원문', reason: 'grabbed', ...open });
  const call = await backend.nextCall('rewrite');
  await call.chunk(result);
  await call.resolve(null);
  await statusIs(page, 'done');
}

test('a paste refused because the window is gone says so, and the copy key still copies', async (t) => {
  const cases = [
    // [reason, notice]
    ['windowGone', WINDOW_GONE],
    [undefined, PASTE_FAILED],
    ['somethingNew', PASTE_FAILED],
  ];
  for (const [reason, notice] of cases) {
    const { page, backend, errors } = await popup(t);
    await rewritten(page, backend, '회의는 내일 3시입니다.');
    await page.keyboard.press('Enter');
    await backend.waitForCalls('replace_selection', 1);
    await backend.emit('popup:pasteFailed', { text: '회의는 내일 3시입니다.', ...(reason ? { reason } : {}) });
    await until(page, (text) => document.querySelector('.notice')?.textContent === text, notice, {
      message: `${reason}: ${notice}`,
    });
    const s = await popupState(page);
    assert.equal(s.status, 'done', reason);
    assert.equal(s.resultText, '회의는 내일 3시입니다.', reason);
    assert.equal(await page.getAttribute('.notice-text', 'role'), 'alert');
    await page.keyboard.press('Control+KeyC');
    await until(page, () => document.querySelector('.flash')?.textContent === '복사했어요');
    assert.deepEqual(
      backend.callsOf('copy_text').map((c) => c.args),
      [{ text: '회의는 내일 3시입니다.' }],
      reason,
    );
    assert.deepEqual(errors, [], reason);
  }
});

test('several lines into a terminal: the first Enter asks, the second pastes with the yes', async (t) => {
  const { page, backend, errors } = await popup(t);
  const result = 'git pull\nmake install';
  await rewritten(page, backend, result, { terminal: true });
  await page.keyboard.press('Enter');
  await until(page, (q) => document.querySelector('.notice')?.textContent.startsWith(q), QUESTION);
  await backend.quiesce();
  assert.equal(backend.callsOf('replace_selection').length, 0, 'pasted before the question was answered');
  assert.equal(await page.getAttribute('.notice-text', 'role'), 'alert');

  await page.keyboard.press('Enter');
  await backend.waitForCalls('replace_selection', 1);
  assert.deepEqual(backend.callsOf('replace_selection')[0].args, { text: result, confirmedMultiline: true });
  assert.equal(backend.callsOf('hide_popup').length, 0);
  assert.deepEqual(errors, []);
});

test('Esc answers the terminal question no and keeps the popup; the next Esc closes', async (t) => {
  const { page, backend } = await popup(t);
  await rewritten(page, backend, '첫 줄\r\n둘째 줄', { terminal: true });
  await page.keyboard.press('Enter');
  await until(page, (q) => document.querySelector('.notice')?.textContent.startsWith(q), QUESTION);
  await page.keyboard.press('Escape');
  await until(page, () => document.querySelector('.notice')?.hidden === true, undefined, {
    message: 'the question stayed',
  });
  await backend.quiesce();
  assert.equal(backend.callsOf('hide_popup').length, 0, 'Esc closed the popup');
  assert.equal(backend.callsOf('replace_selection').length, 0);
  const s = await popupState(page);
  assert.equal(s.status, 'done');
  assert.equal(s.resultText.replace(/\s+/g, ' ').trim(), '첫 줄 둘째 줄');

  // Asked again, since nothing was agreed to; a new rewrite also drops an open question.
  await page.keyboard.press('Enter');
  await until(page, (q) => document.querySelector('.notice')?.textContent.startsWith(q), QUESTION);
  await page.keyboard.press('KeyR');
  const call = await backend.nextCall('rewrite');
  assert.equal((await popupState(page)).notice, null);
  await call.chunk('한 줄');
  await call.resolve(null);
  await statusIs(page, 'done');
  await page.keyboard.press('Escape');
  await backend.waitForCalls('hide_popup', 1);
});

test('only several lines into a terminal need the yes', async (t) => {
  const cases = [
    // [name, result, terminal, replace_selection args after one Enter]
    ['one line into a terminal', 'ls -la', true, { text: 'ls -la' }],
    ['several lines into an editor', '첫 줄\n둘째 줄', false, { text: '첫 줄\n둘째 줄' }],
    ['several lines, terminal not said', '첫 줄\n둘째 줄', undefined, { text: '첫 줄\n둘째 줄' }],
    ['a trailing line break into a terminal', 'rm -rf build\n', true, null],
  ];
  for (const [name, result, terminal, args] of cases) {
    const { page, backend } = await popup(t);
    await rewritten(page, backend, result, terminal === undefined ? {} : { terminal });
    await page.keyboard.press('Enter');
    await backend.quiesce();
    assert.deepEqual(
      backend.callsOf('replace_selection').map((c) => c.args),
      args ? [args] : [],
      name,
    );
    assert.equal((await popupState(page)).notice?.startsWith(QUESTION) ?? false, args === null, name);
  }
});

test('a refused API key, like a refused invite code, offers the settings', async (t) => {
  const { page, backend } = await popup(t);
  const cases = [
    ['invalid_key', 'API 키가 맞지 않아요. 설정에서 확인해 주세요.', ['설정 열기']],
    ['invalid_code', '초대 코드가 올바르지 않아요.', ['설정 열기']],
    ['model_not_found', '모델을 찾을 수 없어요: qwen3:8b', []],
    ['rate_limited', '요청이 너무 많아요. 잠시 뒤에 다시 시도해 주세요.', []],
    ['insecure', '암호화되지 않은 연결로는 키를 보낼 수 없어요.', []],
  ];
  for (const [code, message, links] of cases) {
    await backend.emit('popup:open', { text: '원문', reason: 'grabbed' });
    const call = await backend.nextCall('rewrite');
    await call.reject({ code, message });
    await statusIs(page, 'error');
    const s = await popupState(page);
    assert.deepEqual([s.error, s.links], [{ code, message }, links], code);
  }
  await backend.emit('popup:open', { text: '원문', reason: 'grabbed' });
  const call = await backend.nextCall('rewrite');
  await call.reject({ code: 'invalid_key', message: 'API 키가 맞지 않아요. 설정에서 확인해 주세요.' });
  await statusIs(page, 'error');
  await page.click('.result .link');
  await backend.waitForCalls('open_settings', 1);
});
