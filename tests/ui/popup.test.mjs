// The popup screen in real Chromium, with a fake backend behind the bridge transport.
import test from 'node:test';
import assert from 'node:assert/strict';
import { sharedPages, until, popupState, statusIs, rewrittenInEditor } from './harness.mjs';

const pages = sharedPages();

const SLOTS = [
  { id: 'boss', label: '팀장님', base: 'report', note: '  두괄식으로 짧게 ' },
  { id: 'ops', label: '운영팀', base: 'request', note: '' },
  { id: 'all', label: '전체', base: 'notice', note: '   ', colour: 'blue' },
  { id: 'mate', label: '동료', base: 'peer', note: '' },
  { id: 'acme', label: '거래처', base: 'client', note: '존댓말' },
];

/** A popup page whose settings hold SLOTS; `clock` pauses Playwright's clock. */
async function popup(t, options = {}) {
  const opened = await pages.open(t, { store: { slots: SLOTS, lastSlotId: 'ops' }, ...options });
  if (options.clock) await opened.page.clock.pauseAt(Date.now() + 1000);
  return opened;
}

async function openGrabbed(page, backend, text = '내일 회의 취소됨') {
  await backend.emit('popup:open', { text, reason: 'grabbed' });
  return backend.nextCall('rewrite');
}

test('grabbed: stored chips, loading at once, streaming with a caret, highlighted result, Enter replaces', async (t) => {
  const { page, backend, errors } = await popup(t);
  const call = await openGrabbed(page, backend);
  assert.deepEqual(call.args.args, { text: '내일 회의 취소됨', preset: 'request', note: null, regenerate: false });
  assert.equal(typeof call.args.onChunk.channel, 'number');

  let s = await popupState(page);
  assert.equal(s.status, 'loading');
  assert.equal(s.placeholder, '다듬는 중…');
  assert.deepEqual(
    s.chips.map((c) => [c.num, c.label, c.active, c.selected]),
    [
      ['1', '팀장님', false, false],
      ['2', '운영팀', true, true],
      ['3', '전체', false, false],
      ['4', '동료', false, false],
      ['5', '거래처', false, false],
    ],
  );
  assert.deepEqual(
    s.chips.map((c) => c.title),
    ['  두괄식으로 짧게 ', '', '   ', '', '존댓말'],
  );
  assert.deepEqual(
    s.actions.map((a) => [a.cap, a.label, a.disabled]),
    [
      ['↵', '바꾸기', true],
      ['R', '다시', true],
      ['Ctrl+C', '복사', true],
      ['esc', '닫기', false],
    ],
  );
  assert.deepEqual(s.original, { toggle: '원문 ▸', open: false, text: '내일 회의 취소됨' });
  assert.equal(await page.title(), '누리결');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'ko');

  await call.chunk('내일 회의가 ');
  await statusIs(page, 'streaming');
  await call.chunk('취소되었습니다.');
  s = await popupState(page);
  assert.equal(s.resultText, '내일 회의가 취소되었습니다.');
  assert.ok(s.caret);

  await call.resolve(null);
  await statusIs(page, 'done');
  s = await popupState(page);
  assert.equal(s.resultText, '내일 회의가 취소되었습니다.');
  assert.ok(!s.caret);
  assert.deepEqual(s.added, ['가', '되었습니다.']);
  assert.deepEqual(s.removed, ['됨']);
  assert.deepEqual(
    s.actions.map((a) => a.disabled),
    [false, false, false, false],
  );

  await page.click('.original-toggle');
  s = await popupState(page);
  assert.deepEqual([s.original.toggle, s.original.open], ['원문 ▾', true]);

  await page.keyboard.press('Enter');
  const replaced = await backend.waitForCalls('replace_selection');
  assert.deepEqual(
    replaced.map((c) => c.args),
    [{ text: '내일 회의가 취소되었습니다.' }],
  );
  assert.deepEqual(errors, []);
});

test('grabbed: Ctrl+C copies and shows the flash for 1200 ms; with a selection it is the usual copy', async (t) => {
  const { page, backend } = await popup(t, { clock: true });
  const call = await openGrabbed(page, backend, '보고서 다 했어');
  await call.chunk('보고서 작성을 마쳤습니다.');
  await call.resolve(null);
  await statusIs(page, 'done');

  await page.keyboard.press('Control+KeyC');
  await until(page, () => document.querySelector('.flash')?.textContent === '복사했어요');
  assert.deepEqual(
    backend.callsOf('copy_text').map((c) => c.args),
    [{ text: '보고서 작성을 마쳤습니다.' }],
  );
  await page.clock.runFor(1199);
  assert.equal((await popupState(page)).flash, '복사했어요');
  await page.clock.runFor(1);
  const s = await popupState(page);
  assert.equal(s.flash, null);
  assert.equal(s.actions.length, 4);

  // With part of the result selected the page leaves the copy to the browser.
  await page.evaluate(() => {
    const text = document.querySelector('.result-text');
    window.getSelection().selectAllChildren(text);
  });
  await page.keyboard.press('Control+KeyC');
  await backend.quiesce();
  assert.equal(backend.callsOf('copy_text').length, 1);
});

test('editor mode after noSelection: notice, focused box, Enter rewrites, Enter copies and closes 900 ms later', async (t) => {
  const { page, backend } = await popup(t, { clock: true });
  await backend.emit('popup:open', { text: '', reason: 'noSelection' });
  await until(page, () => document.activeElement?.classList.contains('source-input'));
  let s = await popupState(page);
  assert.equal(s.notice, '선택한 문장을 가져오지 못했어요. 여기에 붙여넣거나 입력해 주세요.');
  assert.deepEqual(s.textBox, { value: '', focused: true });
  assert.equal(await page.getAttribute('.source-input', 'placeholder'), '고칠 문장을 입력하고 Enter');
  assert.equal(s.original, null);
  assert.deepEqual(
    s.actions.map((a) => [a.cap, a.label]),
    [
      ['↵', '복사'],
      ['R', '다시'],
      ['esc', '닫기'],
    ],
  );

  await page.keyboard.insertText('빨리 해줘');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.insertText('1번 먼저');
  assert.equal((await popupState(page)).textBox.value, '빨리 해줘\n1번 먼저');
  assert.equal(backend.callsOf('rewrite').length, 0);

  await page.keyboard.press('Enter');
  const call = await backend.nextCall('rewrite');
  assert.deepEqual(call.args.args, { text: '빨리 해줘\n1번 먼저', preset: 'request', note: null, regenerate: false });
  await call.chunk('가능하면 빨리 처리해 주세요.\n1번을 먼저 부탁드립니다.');
  await call.resolve(null);
  await statusIs(page, 'done');
  s = await popupState(page);
  assert.equal(s.textBox, null);
  assert.equal(s.original.text, '빨리 해줘\n1번 먼저');

  await page.keyboard.press('Enter');
  await until(page, () => document.querySelector('.flash')?.textContent === '복사했어요. 원하는 곳에 붙여넣으세요.');
  await page.clock.runFor(899);
  await backend.quiesce();
  assert.equal(backend.callsOf('hide_popup').length, 0);
  await page.clock.runFor(1);
  await backend.waitForCalls('hide_popup', 1);
  assert.equal((await popupState(page)).flash, '복사했어요. 원하는 곳에 붙여넣으세요.');
});

test('editor mode: a failing copy shows no flash and keeps the popup open', async (t) => {
  const { page, backend } = await popup(t, { clock: true });
  backend.answers.copy_text = (call) => call.reject('클립보드를 열 수 없어요');
  await rewrittenInEditor(page, backend, '보고서 다 했어', '보고서를 마쳤습니다.');
  await page.keyboard.press('Enter');
  await backend.waitForCalls('copy_text', 1);
  await backend.quiesce();
  await page.clock.runFor(2000);
  await backend.quiesce();
  assert.equal((await popupState(page)).flash, null);
  assert.equal(backend.callsOf('hide_popup').length, 0);
});

test('manual open: no notice; Tab and chips only choose before the first rewrite; digits are typed', async (t) => {
  const { page, backend } = await popup(t);
  await backend.emit('popup:open', { text: '', reason: 'manual' });
  await until(page, () => document.activeElement?.classList.contains('source-input'));
  let s = await popupState(page);
  assert.equal(s.notice, null);

  await page.keyboard.insertText('오늘 좀 늦을 듯');
  await page.keyboard.press('Tab');
  await until(page, () => document.querySelectorAll('.chip')[2]?.classList.contains('active'));
  s = await popupState(page);
  assert.equal(s.textBox.focused, true, 'the focus stays in the box');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab'); // from chip 1 back round to chip 5
  await until(page, () => document.querySelectorAll('.chip')[4]?.classList.contains('active'));
  await page.click('.chip >> nth=3');
  await until(page, () => document.querySelectorAll('.chip')[3]?.classList.contains('active'));
  await backend.quiesce();
  assert.equal(backend.store.lastSlotId, 'mate');
  assert.equal(backend.callsOf('rewrite').length, 0, 'nothing is sent before the first rewrite');
  assert.equal((await popupState(page)).textBox.focused, true, 'a chip click does not take the focus');

  await page.keyboard.press('1');
  assert.equal((await popupState(page)).textBox.value, '오늘 좀 늦을 듯1');
  assert.ok((await popupState(page)).chips[3].active);

  await page.keyboard.press('Enter');
  const call = await backend.nextCall('rewrite');
  assert.equal(call.args.args.preset, 'peer');
  await page.keyboard.press('1'); // now outside the box: chooses chip 1 and rewrites
  const second = await backend.nextCall('rewrite');
  assert.deepEqual(second.args.args, {
    text: '오늘 좀 늦을 듯1',
    preset: 'report',
    note: '두괄식으로 짧게',
    regenerate: false,
  });
  await backend.storeHolds('lastSlotId', 'boss');
});

test('chip switching during streaming drops every piece of the old rewrite', async (t) => {
  const { page, backend } = await popup(t);
  const first = await openGrabbed(page, backend, '자료 확인했어');
  await first.chunk('자료를 ');
  await statusIs(page, 'streaming');

  await page.keyboard.press('3');
  const second = await backend.nextCall('rewrite');
  assert.deepEqual(second.args.args, { text: '자료 확인했어', preset: 'notice', note: null, regenerate: false });
  await backend.storeHolds('lastSlotId', 'all');
  let s = await popupState(page);
  assert.ok(s.chips[2].active);
  assert.equal(s.status, 'loading');

  await first.chunk('확인했습니다.');
  await first.resolve(null);
  await second.chunk('자료 확인을 ');
  await statusIs(page, 'streaming');
  assert.equal((await popupState(page)).resultText, '자료 확인을 ');

  await page.click('.chip >> nth=4');
  const third = await backend.nextCall('rewrite');
  assert.equal(third.args.args.preset, 'client');
  assert.equal(third.args.args.note, '존댓말');
  await second.chunk('완료했습니다.');
  await second.reject({ code: 'network', message: '늦은 실패' });

  await page.keyboard.press('Tab'); // after 5 comes 1
  const fourth = await backend.nextCall('rewrite');
  assert.equal(fourth.args.args.preset, 'report');
  await third.chunk('늦은 조각');
  await fourth.chunk('최신 ');
  await fourth.chunk('조각');
  await fourth.resolve(null);
  await third.resolve(null);
  await statusIs(page, 'done');
  s = await popupState(page);
  assert.equal(s.resultText, '최신 조각');
  assert.equal(s.error, null);

  // The same chip again rewrites too.
  await page.keyboard.press('1');
  const fifth = await backend.nextCall('rewrite');
  assert.equal(fifth.args.args.preset, 'report');
});

test('R regenerates in any status; Ctrl+R never reloads', async (t) => {
  const { page, backend } = await popup(t);
  const call = await openGrabbed(page, backend, '점심 뭐 먹을래?');
  await call.reject({ code: 'server', message: '서버에 문제가 생겼어요.' });
  await statusIs(page, 'error');
  await page.keyboard.press('Enter');
  await backend.quiesce();
  assert.equal(
    backend.callsOf('replace_selection').length + backend.callsOf('copy_text').length,
    0,
    'Enter on an error does nothing',
  );
  assert.equal((await popupState(page)).status, 'error');
  await page.keyboard.press('r');
  const retry = await backend.nextCall('rewrite');
  assert.equal(retry.args.args.regenerate, true);

  await page.evaluate(() => {
    window.seenDefaultPrevented = [];
    window.addEventListener('keydown', (e) =>
      window.seenDefaultPrevented.push([e.code, e.ctrlKey, e.defaultPrevented]),
    );
  });
  await page.keyboard.press('Control+KeyR');
  await backend.quiesce();
  const seen = await page.evaluate(() => window.seenDefaultPrevented);
  assert.deepEqual(seen.at(-1), ['KeyR', true, true]);
  assert.equal(backend.callsOf('rewrite').length, 2, 'Ctrl+R is not a regenerate');
});

test('errors: the message verbatim, with "설정 열기" only for code problems, plain messages as unknown', async (t) => {
  const { page, backend } = await popup(t);
  const cases = [
    [
      { code: 'invalid_code', message: '초대 코드가 올바르지 않아요.' },
      { message: '초대 코드가 올바르지 않아요.', code: 'invalid_code' },
      ['설정 열기'],
    ],
    [
      { code: 'no_code', message: '설정에서 초대 코드를 입력해 주세요.' },
      { message: '설정에서 초대 코드를 입력해 주세요.', code: 'no_code' },
      ['설정 열기'],
    ],
    [
      { code: 'network', message: '네트워크에 연결할 수 없어요.' },
      { message: '네트워크에 연결할 수 없어요.', code: 'network' },
      [],
    ],
    [
      'invalid args `args` for command `rewrite`: missing',
      { message: 'invalid args `args` for command `rewrite`: missing', code: 'unknown' },
      [],
    ],
    [{ message: '코드 없는 실패' }, { message: '코드 없는 실패', code: 'unknown' }, []],
    [
      { code: 'x', message: '<img src=x onerror="window.pwned=1">' },
      { message: '<img src=x onerror="window.pwned=1">', code: 'x' },
      [],
    ],
  ];
  for (const [failure, shown, links] of cases) {
    const call = await openGrabbed(page, backend, '계약서 검토 부탁해');
    await call.reject(failure);
    await statusIs(page, 'error');
    const s = await popupState(page);
    assert.deepEqual(s.error, shown, JSON.stringify(failure));
    assert.deepEqual(s.links, links, JSON.stringify(failure));
  }
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.equal(await page.evaluate(() => document.querySelector('.result img')), null);

  const call = await openGrabbed(page, backend, '계약서 검토 부탁해');
  await call.reject({ code: 'invalid_code', message: '초대 코드가 올바르지 않아요.' });
  await statusIs(page, 'error');
  await page.click('.result .link');
  await backend.waitForCalls('open_settings', 1);
});

test('IME: Enter that ends a Hangul composition only ends it', async (t) => {
  const { page, backend } = await popup(t);
  await backend.emit('popup:open', { text: '', reason: 'manual' });
  await until(page, () => document.activeElement?.classList.contains('source-input'));
  await page.keyboard.insertText('회의실 3시로 바뀜');
  const prevented = await page.evaluate(() => {
    const box = document.querySelector('.source-input');
    const composing = new KeyboardEvent('keydown', {
      key: 'Enter',
      code: 'Enter',
      isComposing: true,
      bubbles: true,
      cancelable: true,
    });
    const legacy = new KeyboardEvent('keydown', {
      key: 'Process',
      code: 'Enter',
      keyCode: 229,
      bubbles: true,
      cancelable: true,
    });
    const escape = new KeyboardEvent('keydown', {
      key: 'Escape',
      code: 'Escape',
      isComposing: true,
      bubbles: true,
      cancelable: true,
    });
    box.dispatchEvent(composing);
    box.dispatchEvent(legacy);
    box.dispatchEvent(escape);
    return [composing.defaultPrevented, legacy.keyCode, legacy.defaultPrevented, escape.defaultPrevented];
  });
  assert.deepEqual(prevented, [false, 229, false, false]);
  await backend.quiesce();
  assert.equal(backend.callsOf('rewrite').length, 0);
  assert.equal(backend.callsOf('hide_popup').length, 0);
  await page.keyboard.press('Enter');
  await backend.nextCall('rewrite');
});

test('a note of only spaces is sent as null; other notes trimmed', async (t) => {
  const { page, backend } = await popup(t);
  await openGrabbed(page, backend, '첨부파일 확인 바람');
  const notes = [];
  for (const digit of ['3', '1', '5', '2']) {
    await page.keyboard.press(digit);
    notes.push((await backend.nextCall('rewrite')).args.args.note);
  }
  assert.deepEqual(notes, [null, '두괄식으로 짧게', '존댓말', null]);
});

test('Esc closes; pieces arriving after it never reach the screen; a new opening resets', async (t) => {
  const { page, backend } = await popup(t);
  const call = await openGrabbed(page, backend, '견적서 늦어져서 미안');
  await call.chunk('견적서가 ');
  await statusIs(page, 'streaming');
  await page.keyboard.press('Escape');
  await backend.waitForCalls('hide_popup', 1);
  await call.chunk('늦어져');
  await call.resolve(null);
  await backend.quiesce();
  assert.equal((await popupState(page)).resultText, '견적서가 ');
  assert.equal((await popupState(page)).status, 'streaming', 'closing does not change the screen');

  await backend.emit('popup:open', { text: '', reason: 'needsPermission' });
  await statusIs(page, 'idle');
  await until(page, () => document.activeElement?.classList.contains('source-input'));
  const s = await popupState(page);
  assert.equal(s.notice, '문장을 가져오고 바꾸려면 손쉬운 사용 권한이 필요해요.권한 설정하기');
  assert.deepEqual(s.links, ['권한 설정하기']);
  assert.equal(s.resultText, null);
  await page.click('.notice .link');
  await page.click('.icon-button');
  await backend.waitForCalls('open_settings', 2);
  assert.equal(await page.getAttribute('.icon-button', 'title'), '설정');
  assert.equal(await page.textContent('.icon-button'), '\u2699\uFE0E');
});

test('a rewrite that succeeds without pieces: Enter does nothing, the copy button copies the empty text', async (t) => {
  const { page, backend } = await popup(t, { clock: true });
  const call = await openGrabbed(page, backend, '이번 주 금요일까지 가능?');
  await call.resolve(null);
  await statusIs(page, 'done');
  const s = await popupState(page);
  assert.equal(s.actions[0].disabled, false);
  await page.keyboard.press('Enter');
  await backend.quiesce();
  await page.click('.action >> nth=2');
  await until(page, () => document.querySelector('.flash')?.textContent === '복사했어요');
  assert.equal(backend.callsOf('replace_selection').length, 0);
  assert.deepEqual(
    backend.callsOf('copy_text').map((c) => c.args),
    [{ text: '' }],
  );
});

test('Mac hosts show ⌘C on the copy key cap', async (t) => {
  const { page, backend } = await popup(t, {
    userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  });
  await openGrabbed(page, backend);
  assert.equal((await popupState(page)).actions[2].cap, '⌘C');
});

test('long comparisons run in the worker and give the same segments', async (t) => {
  const { page } = await popup(t);
  const outcome = await page.evaluate(async () => {
    const { scheduleHighlight } = await import('./highlight-runner.js');
    const { highlight } = await import('./highlight.js');
    const words = ['회의', '자료', '확인', '부탁', '드립니다', '했습니다', ' ', '. ', '내일', '오늘'];
    let seed = 5;
    const next = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    const text = (n) => Array.from({ length: n }, () => words[Math.floor(next() * words.length)]).join('');
    const oldText = text(800);
    const newText = text(800);
    const started = scheduleHighlight(oldText, newText, -1); // no budget: straight to the worker
    const viaWorker = started instanceof Promise;
    return { viaWorker, same: JSON.stringify(await started) === JSON.stringify(highlight(oldText, newText)) };
  });
  assert.deepEqual(outcome, { viaWorker: true, same: true });
});

test('a comparison that may not be quick waits for a task of its own, and a newer one cancels it before it runs', async (t) => {
  const { page } = await popup(t);
  const outcome = await page.evaluate(async () => {
    const { scheduleHighlight, cancelHighlight, SUPERSEDED } = await import('./highlight-runner.js');
    const { highlight } = await import('./highlight.js');
    const oldText = '회의 자료 확인 부탁드립니다. '.repeat(30);
    const newText = '회의 자료를 확인해 주시면 감사하겠습니다. '.repeat(30);
    const pending = scheduleHighlight(oldText, newText);
    const deferred = pending instanceof Promise;
    const same = JSON.stringify(await pending) === JSON.stringify(highlight(oldText, newText));
    const cancelled = scheduleHighlight(oldText, newText);
    cancelHighlight();
    const cancelledOutcome = await cancelled.then(
      () => 'finished',
      (e) => e,
    );
    // A short pair is still answered at once: the finished result never shows unmarked first.
    const shortAtOnce = Array.isArray(scheduleHighlight('자료 확인', '자료를 확인'));
    return { deferred, same, cancelledOutcome, superseded: SUPERSEDED, shortAtOnce };
  });
  assert.deepEqual(outcome, {
    deferred: true,
    same: true,
    cancelledOutcome: outcome.superseded,
    superseded: 'superseded',
    shortAtOnce: true,
  });
});

test('an opening the shell sends before the page scripts have run still opens the popup', async (t) => {
  // WebKitGTK can report the page loaded, and be sent the opening, before any module has run;
  // the shell's receive script (page_receive_script) then leaves it in `early`, as here.
  const opening = { kind: 'event', event: 'popup:open', payload: { text: '내일 회의 취소됨', reason: 'grabbed' } };
  const early = `window.__corvane.early = [${JSON.stringify(opening)}];`;
  const { page, backend } = await popup(t, { initScripts: [early] });
  const call = await backend.nextCall('rewrite');
  assert.equal(call.args.args.text, '내일 회의 취소됨');
  assert.equal((await popupState(page)).original.text, '내일 회의 취소됨');
  assert.equal(await page.evaluate(() => 'early' in window.__corvane), false);
});

test('any other window label shows the settings screen', async (t) => {
  const { page } = await pages.open(t, { label: 'settings' });
  assert.equal(await page.evaluate(() => document.body.dataset.screen), 'settings');
  assert.equal(await page.evaluate(() => document.querySelector('.popup')), null);
});

test('a newer comparison replaces one still running in the worker', async (t) => {
  const { page } = await popup(t);
  const outcome = await page.evaluate(async () => {
    const { scheduleHighlight, SUPERSEDED } = await import('./highlight-runner.js');
    const long = Array.from({ length: 3000 }, (_, i) => '가나다라마'[(i * 7) % 5]).join('');
    const other = Array.from({ length: 3000 }, (_, i) => '가나다라마'[(i * 3) % 5]).join('');
    const first = scheduleHighlight(long, other, -1);
    const second = scheduleHighlight('abc', 'abd xyz '.repeat(600), -1);
    const firstOutcome = await first.then(
      () => 'finished',
      (e) => e,
    );
    const secondSegments = await second;
    return { firstOutcome, superseded: SUPERSEDED, secondFirst: secondSegments[0] };
  });
  assert.equal(outcome.firstOutcome, outcome.superseded);
  assert.deepEqual(outcome.secondFirst, { text: 'ab', kind: 'same' });
});

test('a long result is shown at once and highlighted in both views when the worker is done', async (t) => {
  const { page, backend, errors } = await popup(t);
  const source = '자료 확인했어. 수정할 거 몇 개 있음 '.repeat(120);
  const result = '자료 확인했습니다. 수정이 필요한 부분이 몇 가지 있습니다. '.repeat(120);
  const call = await openGrabbed(page, backend, source);
  await call.chunk(result);
  await call.resolve(null);
  await statusIs(page, 'done');
  await until(page, () => document.querySelectorAll('.result-text .added').length > 100, undefined, {
    timeoutMs: 60_000,
  });
  let s = await popupState(page);
  assert.equal(s.resultText, result);
  // Collapsed, the panel holds the head of a long source: one line of it is all that shows.
  assert.equal(s.original.text, source.slice(0, 500));
  assert.ok(s.removed.length > 10);
  await page.click('.original-toggle');
  await until(page, (n) => document.querySelector('.original-text').textContent.length === n, source.length);
  await until(page, () => document.querySelectorAll('.original-text .removed').length > 100);
  s = await popupState(page);
  assert.equal(s.original.text, source);
  assert.deepEqual(errors, []);
});

// The result and the open source panel draw each line in a block of its own; what shows must be
// what one text would show. A reference element beside them holds the same text in one node.
const LINES_SOURCE = '첫 줄 확인했어\n\n둘째 줄 고쳐줘 😀\n'.repeat(150);
const LINES_RESULT = '첫 줄을 확인했습니다.\n\n둘째 줄을 고쳐 주세요. 😀\n'.repeat(150) + '끝';

/** Height and text of `selector`, and the height of the same text (and caret) as one node in its place. */
function drawnLikeOneText(page, selector) {
  return page.evaluate((sel) => {
    const shown = document.querySelector(sel);
    const twin = shown.cloneNode(false);
    twin.textContent = shown.textContent;
    const caret = shown.querySelector('.caret');
    if (caret) twin.append(caret.cloneNode(true));
    shown.after(twin);
    const heights = [shown.getBoundingClientRect().height, twin.getBoundingClientRect().height];
    twin.remove();
    return {
      text: shown.textContent,
      heights,
      lastIsCaret: shown.lastElementChild?.lastChild?.classList?.contains('caret') ?? false,
    };
  }, selector);
}

test('a long result streams line by line, shows as one text would, and its highlight goes in without the text changing', async (t) => {
  const { page, backend, errors } = await popup(t);
  const call = await openGrabbed(page, backend, LINES_SOURCE);
  // Pieces cut anywhere: inside a line, on a break, between the halves of an emoji's pair.
  const cuts = [0, 7, 8, 9, 31, 32, 500, 501, 2000, 4099, LINES_RESULT.length];
  for (let i = 1; i < cuts.length; i++) {
    await call.chunk(LINES_RESULT.slice(cuts[i - 1], cuts[i]));
    await until(page, (n) => document.querySelector('.result-text').textContent.length === n, cuts[i]);
    const drawn = await drawnLikeOneText(page, '.result-text');
    assert.equal(drawn.text, LINES_RESULT.slice(0, cuts[i]));
    assert.equal(drawn.heights[0], drawn.heights[1], `after ${cuts[i]} characters`);
    assert.ok(drawn.lastIsCaret, 'the caret ends the text');
  }
  // From here on every frame checks that the result's text stays the text it was.
  await page.evaluate((expected) => {
    window.textChanged = [];
    const watch = () => {
      const text = document.querySelector('.result-text')?.textContent;
      if (text !== expected) window.textChanged.push(text?.length);
      window.watching = requestAnimationFrame(watch);
    };
    watch();
  }, LINES_RESULT);
  await call.resolve(null);
  await statusIs(page, 'done');
  // Done when every added part is marked; the frames it took must never have shown another text.
  const expected = await page.evaluate(
    async ([source, result]) => {
      const { highlight } = await import('./highlight.js');
      return highlight(source, result)
        .filter((x) => x.kind === 'added')
        .map((x) => x.text)
        .join('');
    },
    [LINES_SOURCE, LINES_RESULT],
  );
  await until(
    page,
    (want) => [...document.querySelectorAll('.result-text .added')].map((n) => n.textContent).join('') === want,
    expected,
    { timeoutMs: 60_000 },
  );
  const after = await page.evaluate(() => {
    cancelAnimationFrame(window.watching);
    return { changed: window.textChanged, caret: document.querySelector('.caret') !== null };
  });
  assert.deepEqual(after.changed, [], 'the text never changed while the highlight went in');
  assert.equal(after.caret, false);
  const done = await drawnLikeOneText(page, '.result-text');
  assert.equal(done.text, LINES_RESULT);
  assert.equal(done.heights[0], done.heights[1]);

  // Opened, the source panel has every line too, its removed parts marked.
  await page.click('.original-toggle');
  await until(page, (n) => document.querySelector('.original-text').textContent.length === n, LINES_SOURCE.length);
  await until(page, () => document.querySelectorAll('.original-text .removed').length >= 150);
  const panel = await drawnLikeOneText(page, '.original-text');
  assert.equal(panel.text, LINES_SOURCE);
  assert.equal(panel.heights[0], panel.heights[1]);
  assert.deepEqual(errors, []);
});

test('a highlight still going in stops when R starts another rewrite', async (t) => {
  const { page, backend, errors } = await popup(t);
  const source = LINES_SOURCE.repeat(2);
  const result = LINES_RESULT.repeat(2);
  const call = await openGrabbed(page, backend, source);
  await call.chunk(result);
  await call.resolve(null);
  // As soon as the first marked line is in, keep hold of the result's lines and press R.
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        const look = () => {
          const text = document.querySelector('.result-text');
          if (text?.querySelector('.added')) {
            window.oldText = text;
            resolve();
          } else requestAnimationFrame(look);
        };
        look();
      }),
  );
  await page.keyboard.press('r');
  await backend.nextCall('rewrite');
  const marked = await page.evaluate(async () => {
    const count = () => window.oldText.querySelectorAll('.added').length;
    const before = count();
    for (let i = 0; i < 20; i++) await new Promise((r) => requestAnimationFrame(r));
    return { before, after: count(), lines: window.oldText.children.length, connected: window.oldText.isConnected };
  });
  assert.equal(marked.connected, false);
  const all = await page.evaluate(
    async ([source, result]) => {
      const { highlight } = await import('./highlight.js');
      const { splitLines } = await import('./result-lines.js');
      const runs = highlight(source, result)
        .filter((x) => x.kind !== 'removed')
        .map((x) => ({ text: x.text, className: x.kind === 'added' ? 'added' : '' }));
      return splitLines(runs)
        .flat()
        .filter((run) => run.className === 'added').length;
    },
    [source, result],
  );
  assert.ok(marked.before < all, `the highlight was still going in (${marked.before} of ${all} marks)`);
  assert.equal(marked.after, marked.before, 'no slice went into the lines that left the screen');
  assert.deepEqual(errors, []);
});

test('the collapsed source panel holds the head of a long source, never half of a pair', async (t) => {
  const { page, backend } = await popup(t);
  // An emoji (two UTF-16 units) across the 500th unit.
  const source = '가'.repeat(499) + '😀' + '나'.repeat(2000);
  const call = await openGrabbed(page, backend, source);
  let s = await popupState(page);
  assert.equal(s.original.text, '가'.repeat(499));
  await page.click('.original-toggle');
  s = await popupState(page);
  assert.equal(s.original.text, source);
  await page.click('.original-toggle');
  await call.chunk('다');
  await call.resolve(null);
  await statusIs(page, 'done');
  s = await popupState(page);
  assert.equal(s.original.text, '가'.repeat(499));
  const ellipsis = await page.evaluate(() => {
    const panel = document.querySelector('.original-text');
    return { overflows: panel.scrollWidth > panel.clientWidth, overflow: getComputedStyle(panel).textOverflow };
  });
  assert.deepEqual(ellipsis, { overflows: true, overflow: 'ellipsis' });
});

/** Holds `key` down for `times` key-downs (the later ones auto-repeats), then lets it go. */
async function hold(page, key, times = 4) {
  for (let i = 0; i < times; i++) await page.keyboard.down(key);
  await page.keyboard.up(key);
}

test('a held key acts once: held R regenerates once, held Ctrl+C copies once, held Enter pastes once per opening', async (t) => {
  const { page, backend, errors } = await popup(t, { clock: true });
  await page.evaluate(() => {
    window.seenRepeats = [];
    document.addEventListener('keydown', (e) => window.seenRepeats.push(e.repeat));
  });
  const call = await openGrabbed(page, backend, '내일 회의 취소됨');
  await call.chunk('내일 회의가 취소되었습니다.');
  await call.resolve(null);
  await statusIs(page, 'done');

  await hold(page, 'KeyR');
  const regenerated = await backend.nextCall('rewrite');
  assert.equal(regenerated.args.args.regenerate, true);
  await regenerated.chunk('내일 회의는 취소되었습니다.');
  await regenerated.resolve(null);
  await statusIs(page, 'done');
  assert.equal(backend.callsOf('rewrite').length, 2, 'one regenerate for a held R');

  await page.keyboard.down('Control');
  await hold(page, 'KeyC');
  await page.keyboard.up('Control');
  await backend.waitForCalls('copy_text', 1);
  await page.clock.runFor(1200); // the flash gives the action bar back

  await hold(page, 'Enter', 5);
  await backend.waitForCalls('replace_selection', 1);
  // A second Confirm of the same opening, by key or by the button, does nothing either.
  await page.keyboard.press('Enter');
  await page.click('.action.primary');
  await backend.quiesce();
  assert.deepEqual(
    backend.callsOf('replace_selection').map((c) => c.args),
    [{ text: '내일 회의는 취소되었습니다.' }],
  );
  assert.equal(backend.callsOf('copy_text').length, 1, 'one copy for a held Ctrl+C');
  assert.equal(backend.callsOf('rewrite').length, 2);
  assert.ok((await page.evaluate(() => window.seenRepeats)).includes(true), 'the held keys did repeat');

  // The next opening may confirm again.
  const next = await openGrabbed(page, backend, '자료 확인했어');
  await next.chunk('자료를 확인했습니다.');
  await next.resolve(null);
  await statusIs(page, 'done');
  await page.keyboard.press('Enter');
  await backend.waitForCalls('replace_selection', 2);
  assert.equal(backend.callsOf('replace_selection')[1].args.text, '자료를 확인했습니다.');

  // Editor mode: a held Enter copies once and closes once.
  await backend.emit('popup:open', { text: '', reason: 'manual' });
  await until(page, () => document.activeElement?.classList.contains('source-input'));
  await page.keyboard.insertText('오늘 좀 늦을 듯');
  await hold(page, 'Enter');
  const typed = await backend.nextCall('rewrite');
  await typed.chunk('오늘 조금 늦을 것 같습니다.');
  await typed.resolve(null);
  await statusIs(page, 'done');
  await hold(page, 'Enter');
  await page.keyboard.press('Enter');
  await page.clock.runFor(1000);
  await backend.waitForCalls('hide_popup', 1);
  await backend.quiesce();
  assert.equal(backend.callsOf('rewrite').length, 4, 'one rewrite for a held Enter in the box');
  assert.equal(backend.callsOf('copy_text').length, 2, 'one copy for a held Enter');
  assert.equal(backend.callsOf('hide_popup').length, 1);
  assert.deepEqual(errors, []);
});

test('a refused paste leaves Enter free to try again', async (t) => {
  const { page, backend } = await popup(t);
  let refuse = true;
  backend.answers.replace_selection = (call) =>
    refuse ? call.reject('붙여넣기를 시작하지 못했어요.') : call.resolve(null);
  const call = await openGrabbed(page, backend, '보고서 다 했어');
  await call.chunk('보고서 작성을 마쳤습니다.');
  await call.resolve(null);
  await statusIs(page, 'done');
  await page.keyboard.press('Enter');
  await backend.waitForCalls('replace_selection', 1);
  await backend.quiesce();
  refuse = false;
  await page.keyboard.press('Enter');
  await backend.waitForCalls('replace_selection', 2);
  await page.keyboard.press('Enter');
  await backend.quiesce();
  assert.equal(backend.callsOf('replace_selection').length, 2);
});

test('an opening sent the moment the page has loaded is not lost', async (t) => {
  const { page, backend } = await popup(t, {
    initScripts: [
      () => {
        window.addEventListener('load', () => {
          window.__corvane.receive({
            kind: 'event',
            event: 'popup:open',
            payload: { text: '첫 문장 고쳐줘', reason: 'grabbed' },
          });
        });
      },
    ],
  });
  const call = await backend.nextCall('rewrite');
  assert.deepEqual(call.args.args, { text: '첫 문장 고쳐줘', preset: 'request', note: null, regenerate: false });
  await call.chunk('첫 문장을 고쳐 주세요.');
  await call.resolve(null);
  await statusIs(page, 'done');
  assert.equal((await popupState(page)).resultText, '첫 문장을 고쳐 주세요.');
});

const PASTE_FAILED = '붙여넣지 못했어요. Enter로 다시 시도하거나 복사해 주세요.';

test('a paste that failed brings the result back, highlighted as it was, and Enter tries once more', async (t) => {
  const { page, backend, errors } = await popup(t);
  const call = await openGrabbed(page, backend, '내일 회의 취소됨');
  await call.chunk('내일 회의가 취소되었습니다.');
  await call.resolve(null);
  await statusIs(page, 'done');
  const before = await popupState(page);
  await page.keyboard.press('Enter');
  await backend.waitForCalls('replace_selection', 1);

  await backend.emit('popup:pasteFailed', { text: '내일 회의가 취소되었습니다.' });
  await until(page, (text) => document.querySelector('.notice')?.textContent === text, PASTE_FAILED);
  const s = await popupState(page);
  assert.equal(s.status, 'done');
  assert.equal(s.notice, PASTE_FAILED);
  assert.equal(await page.getAttribute('.notice-text', 'role'), 'alert');
  assert.deepEqual(
    [s.resultText, s.added, s.removed, s.original],
    [before.resultText, before.added, before.removed, before.original],
  );
  assert.deepEqual(s.actions, before.actions);
  assert.equal(backend.callsOf('rewrite').length, 1, 'nothing is rewritten');

  await page.keyboard.press('Enter');
  await backend.waitForCalls('replace_selection', 2);
  await page.keyboard.press('Enter');
  await backend.quiesce();
  assert.deepEqual(
    backend.callsOf('replace_selection').map((c) => c.args.text),
    ['내일 회의가 취소되었습니다.', '내일 회의가 취소되었습니다.'],
  );

  // The next opening has no such notice.
  await openGrabbed(page, backend, '자료 확인했어');
  assert.equal((await popupState(page)).notice, null);
  assert.deepEqual(errors, []);
});

test('a paste that failed after the popup moved on shows the text plain, drops the stream, and pastes or copies it', async (t) => {
  const { page, backend } = await popup(t, { clock: true });
  backend.answers.replace_selection = (call) => call.resolve(null);
  await backend.emit('popup:open', { text: '', reason: 'noSelection' });
  await until(page, () => document.activeElement?.classList.contains('source-input'));
  await page.keyboard.insertText('견적서 늦어져서 미안');
  await page.keyboard.press('Enter');
  const streaming = await backend.nextCall('rewrite');
  await streaming.chunk('견적서가 ');
  await statusIs(page, 'streaming');

  await backend.emit('popup:pasteFailed', { text: '회의 자료는 내일 보내 드리겠습니다.' });
  await statusIs(page, 'done');
  await streaming.chunk('늦어져 죄송합니다.');
  await streaming.resolve(null);
  await backend.quiesce();
  const s = await popupState(page);
  assert.equal(s.notice, PASTE_FAILED);
  assert.equal(s.resultText, '회의 자료는 내일 보내 드리겠습니다.');
  assert.deepEqual([s.added, s.removed, s.original, s.textBox], [[], [], null, null]);
  assert.deepEqual(
    s.actions.map((a) => [a.label, a.disabled]),
    [
      ['바꾸기', false],
      ['다시', true],
      ['복사', false],
      ['닫기', false],
    ],
  );

  await page.keyboard.press('Control+KeyC');
  await until(page, () => document.querySelector('.flash')?.textContent === '복사했어요');
  assert.deepEqual(
    backend.callsOf('copy_text').map((c) => c.args),
    [{ text: '회의 자료는 내일 보내 드리겠습니다.' }],
  );
  await page.keyboard.press('Enter');
  await backend.waitForCalls('replace_selection', 1);
  assert.deepEqual(backend.callsOf('replace_selection')[0].args, { text: '회의 자료는 내일 보내 드리겠습니다.' });
});

/** `promise`, or a failure saying `what` when it has not settled within `ms`. */
function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(what)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

test('a comparison still running in the worker stops once its result can no longer be shown', async (t) => {
  const { page, backend, errors } = await popup(t);
  // Two long texts with nothing in common: the worker needs far longer than any bound here.
  const source = Array.from({ length: 16000 }, (_, i) => '가나다라마'[(i * 7) % 5]).join('');
  const result = Array.from({ length: 16000 }, (_, i) => 'abcde'[(i * 3) % 5]).join('');
  const hide = () =>
    page.evaluate(() => {
      // What the window host does to the page when it hides the popup window.
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
      delete document.visibilityState;
    });
  const ways = [
    ['Esc', () => page.keyboard.press('Escape')],
    ['a new opening', () => backend.emit('popup:open', { text: '', reason: 'manual' })],
    [
      'R',
      async () => {
        await page.keyboard.press('KeyR');
        await backend.nextCall('rewrite'); // the new rewrite, left unanswered
      },
    ],
    ['the window hidden', hide],
  ];
  for (const [name, leave] of ways) {
    const started = page.waitForEvent('worker');
    const call = await openGrabbed(page, backend, source);
    await call.chunk(result);
    await call.resolve(null);
    const worker = await started;
    await statusIs(page, 'done');
    assert.equal((await popupState(page)).added.length, 0, `${name}: the comparison is still running`);
    const closed = new Promise((resolve) => worker.once('close', resolve));
    await leave();
    await within(closed, 10_000, `${name}: the worker ran on`);
  }

  // Shown again after a failed paste, the same result is compared afresh.
  const restarted = page.waitForEvent('worker');
  await backend.emit('popup:pasteFailed', { text: result });
  const worker = await restarted;
  assert.equal((await popupState(page)).notice, PASTE_FAILED);
  const closed = new Promise((resolve) => worker.once('close', resolve));
  await page.keyboard.press('Escape');
  await within(closed, 10_000, 'Esc after the failed paste: the worker ran on');
  assert.deepEqual(errors, []);
});

test('forced colours: added underlined, removed struck through, caret and active chip in system colours', async (t) => {
  const { page, backend } = await popup(t);
  await page.emulateMedia({ forcedColors: 'active' });
  const look = (selector) =>
    page.evaluate((s) => {
      const style = getComputedStyle(document.querySelector(s));
      return {
        line: style.textDecorationLine,
        lineColour: style.textDecorationColor,
        colour: style.color,
        background: style.backgroundColor,
      };
    }, selector);
  const call = await openGrabbed(page, backend, '내일 회의 취소됨');
  await call.chunk('내일 회의가 ');
  await statusIs(page, 'streaming');
  const text = await look('.result-text');
  const caret = await look('.caret');
  assert.equal(caret.background, text.colour, 'the caret is drawn in the text colour');
  const chip = await look('.chip:not(.active)');
  const active = await look('.chip.active');
  assert.notEqual(active.background, chip.background, 'the active chip has a background of its own');
  assert.notEqual(active.colour, chip.colour);

  await call.chunk('취소되었습니다.');
  await call.resolve(null);
  await until(page, () => document.querySelector('.added') && document.querySelector('.removed'));
  const added = await look('.added');
  const removed = await look('.removed');
  const same = await look('.result-text span:not(.added)');
  assert.deepEqual([added.line, removed.line, same.line], ['underline', 'line-through', 'none']);
  for (const mark of [added, removed]) {
    assert.equal(mark.lineColour, text.colour, 'lines in the system text colour');
    assert.equal(mark.colour, text.colour);
  }
});

test('forced colours: the text box shows its focus', async (t) => {
  const { page, backend } = await popup(t);
  await page.emulateMedia({ forcedColors: 'active' });
  await backend.emit('popup:open', { text: '', reason: 'manual' });
  await until(page, () => document.activeElement?.classList.contains('source-input'));
  assert.notEqual(await page.$eval('.source-input', (box) => getComputedStyle(box).outlineStyle), 'none');
});
