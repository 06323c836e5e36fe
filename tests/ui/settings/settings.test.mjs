// The settings screen in real Chromium against a fake backend.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedSettings, SettingsBackend, until, MODIFIER_MESSAGE, MAC_USER_AGENT } from './fixture.mjs';

const RECORDING_TEXT = '새 조합을 누르세요… (esc 취소)';
const FOOTNOTE =
  '고칠 문장은 말투를 다듬기 위해 Google Gemini로 전송되며 학습에 사용되지 않아요. 저희 서버에는 저장하지 않아요. ' +
  '비밀번호, 개인정보, 회사 기밀이 담긴 문장은 넣지 마세요. 받는 사람 설정은 이 컴퓨터에만 저장돼요.';
const DEFAULT_SLOTS = [
  { id: 'report', label: '보고', base: 'report', note: '' },
  { id: 'request', label: '요청', base: 'request', note: '' },
  { id: 'notice', label: '공지', base: 'notice', note: '' },
  { id: 'peer', label: '동료에게', base: 'peer', note: '' },
  { id: 'client', label: '거래처', base: 'client', note: '' },
];

const withSettings = sharedSettings();

/** What a user reads in the slot editor, row by row. */
function slotFields(page) {
  return page.$$eval('.slot', (rows) =>
    rows.map((row) => ({
      num: row.querySelector('.slot-num').textContent,
      label: row.querySelector('input.input').value,
      base: row.querySelector('select.input').value,
      note: row.querySelector('textarea.note').value,
    })),
  );
}

const shownShortcut = (page) => page.locator('.shortcut').textContent();
const headerKey = (page) => page.locator('.settings-head .help .key').textContent();
const pauses = (backend) => backend.commands.filter((c) => c.cmd === 'pause_shortcut').map((c) => c.args.paused);
const setShortcutCalls = (backend) =>
  backend.commands.filter((c) => c.cmd === 'set_shortcut').map((c) => c.args.accelerator);

const codeState = (page) => page.locator('.card:has(.code-input) .secret-state');
const codeWrites = (backend) =>
  backend
    .secretWrites()
    .filter((w) => w.name === 'inviteCode')
    .map((w) => w.value);

async function startRecording(page, backend) {
  const before = pauses(backend).length;
  await page.getByRole('button', { name: '변경' }).click();
  await until(() => pauses(backend).length === before + 1, 'pause_shortcut(true)');
  assert.equal(pauses(backend).at(-1), true);
}

test('first start without settings: nothing until loaded, then empty code, default slots, default shortcut', async () => {
  const backend = new SettingsBackend();
  const releaseStore = backend.hold('store:get');
  const releaseShortcut = backend.hold('get_shortcut');
  await withSettings({ backend, waitForScreen: false }, async ({ page }) => {
    await until(() => backend.log.filter((m) => m.kind === 'store').length >= 3, 'the snapshot reads');
    assert.equal(await page.locator('body').innerText(), '', 'something was drawn before the snapshot');

    releaseStore();
    await page.locator('.settings-screen').waitFor();
    // The snapshot is in, the shortcut is not: empty key caps, never a stale or made-up one.
    assert.equal(await headerKey(page), '');
    assert.equal(await shownShortcut(page), '');

    releaseShortcut();
    await page.locator('.shortcut', { hasText: 'Ctrl + Shift + Space' }).waitFor();
    assert.equal(await headerKey(page), 'Ctrl + Shift + Space');
    assert.equal(
      await page.locator('.settings-head .help').textContent(),
      '아무 앱에서나 문장을 드래그하고 Ctrl + Shift + Space를 누르세요.',
    );

    const code = page.locator('.code-input');
    assert.equal(await code.inputValue(), '');
    assert.equal(await code.getAttribute('type'), 'password');
    assert.equal(await code.getAttribute('autocomplete'), 'off');
    assert.equal(await code.getAttribute('spellcheck'), 'false');
    assert.equal(await code.getAttribute('placeholder'), '받은 초대 코드를 붙여넣으세요');
    assert.deepEqual(
      await slotFields(page),
      DEFAULT_SLOTS.map((s, i) => ({ num: String(i + 1), label: s.label, base: s.base, note: '' })),
    );
    assert.deepEqual(await page.locator('.slot').first().locator('option').allTextContents(), [
      '보고 톤',
      '요청 톤',
      '공지 톤',
      '동료에게 톤',
      '거래처 톤',
    ]);
    assert.equal(await page.locator('.footnote').textContent(), FOOTNOTE);
    assert.equal(await page.locator('.card:visible').count(), 4, 'no accessibility card off a Mac');
    await codeState(page).filter({ hasText: '저장되지 않음' }).waitFor();
    // Loading alone writes nothing.
    assert.deepEqual(backend.writes(), []);
  });
});

test('settings that cannot be read give a message, not an empty form that could overwrite them', async () => {
  const backend = new SettingsBackend();
  backend.failGet = true;
  await withSettings({ backend }, async ({ page }) => {
    assert.equal(
      await page.locator('.field-error').textContent(),
      '설정을 불러오지 못했어요. settings.json: permission denied',
    );
    assert.equal(await page.locator('.card, input, textarea, select').count(), 0);
    assert.deepEqual(backend.writes(), []);
  });
});

test('a stored code shows as stored, and only 보기 reads it back, spaces included; 가리기 takes it off the page', async () => {
  const backend = new SettingsBackend({ secrets: { inviteCode: '  nu-42 ' } });
  await withSettings({ backend }, async ({ page }) => {
    const code = page.locator('.code-input');
    await codeState(page).filter({ hasText: '저장됨' }).waitFor();
    assert.equal(await code.inputValue(), '', 'the secret was in the page before anyone asked');
    assert.equal(await code.getAttribute('placeholder'), '저장되어 있어요. 바꾸려면 새 코드를 붙여넣으세요');
    assert.equal(backend.commands.filter((c) => c.cmd === 'reveal_secret').length, 0);
    const toggle = page.getByRole('button', { name: '초대 코드 보기' });
    assert.equal(await toggle.textContent(), '보기');
    assert.equal(await toggle.getAttribute('title'), '보기');
    await toggle.click();
    await until(() => backend.commands.some((c) => c.cmd === 'reveal_secret'), 'reveal_secret');
    await page.waitForFunction(() => document.querySelector('.code-input').value === '  nu-42 ');
    assert.equal(await code.getAttribute('type'), 'text');
    assert.deepEqual(
      backend.commands.filter((c) => c.cmd === 'reveal_secret').map((c) => c.args),
      [{ name: 'inviteCode' }],
    );
    const hide = page.getByRole('button', { name: '초대 코드 가리기' });
    assert.equal(await hide.textContent(), '가리기');
    assert.equal(await hide.getAttribute('title'), '가리기');
    await hide.click();
    assert.equal(await code.getAttribute('type'), 'password');
    assert.equal(await code.inputValue(), '');
    await backend.quiesce();
    // Showing and hiding the stored code is no edit of it.
    assert.deepEqual(codeWrites(backend), []);
  });
});

test('without a stored code the state says so, and 보기 has nothing to ask for', async () => {
  const backend = new SettingsBackend();
  await withSettings({ backend }, async ({ page }) => {
    await codeState(page).filter({ hasText: '저장되지 않음' }).waitFor();
    await page.getByRole('button', { name: '초대 코드 보기' }).click();
    await backend.quiesce();
    assert.equal(backend.commands.filter((c) => c.cmd === 'reveal_secret').length, 0);
  });
});

test('saving «  abc  » writes «abc» to the credential store once, never to settings.json, and keeps the field as typed', async () => {
  for (const how of ['Enter', 'button', 'focus-out', 'quiet period']) {
    const backend = new SettingsBackend();
    await withSettings({ backend }, async ({ page }) => {
      await codeState(page).filter({ hasText: '저장되지 않음' }).waitFor();
      await page.locator('.code-input').fill('  abc  ');
      if (how === 'Enter') await page.locator('.code-input').press('Enter');
      else if (how === 'button') await page.getByRole('button', { name: '저장', exact: true }).click();
      else if (how === 'focus-out') await page.locator('.slot textarea.note').first().focus();
      await codeState(page).filter({ hasText: '저장됨' }).waitFor();
      await backend.quiesce(700); // past the quiet period: a second write would be here by now
      assert.deepEqual(codeWrites(backend), ['abc'], how);
      assert.equal(backend.secrets.inviteCode, 'abc', how);
      assert.deepEqual(backend.writes(), [], `${how}: the settings store was written`);
      assert.equal(await page.locator('.code-input').inputValue(), '  abc  ', how);
    });
  }
});

test('typing writes once per pause, not once per key', async () => {
  const backend = new SettingsBackend();
  await withSettings({ backend, clock: true }, async ({ page }) => {
    await page.locator('.code-input').focus();
    for (const key of 'nu-42') {
      await page.keyboard.type(key);
      await page.clock.runFor(300);
    }
    await backend.quiesce();
    assert.deepEqual(codeWrites(backend), [], 'a write before the typing paused');
    await page.clock.runFor(299);
    await backend.quiesce();
    assert.deepEqual(codeWrites(backend), []);
    await page.clock.runFor(1);
    await until(() => codeWrites(backend).length === 1, 'the write after the pause');
    assert.deepEqual(codeWrites(backend), ['nu-42']);
  });
});

test('a blank field removes the code; an untouched empty field never does', async () => {
  const backend = new SettingsBackend({ secrets: { inviteCode: 'old' } });
  await withSettings({ backend }, async ({ page }) => {
    await codeState(page).filter({ hasText: '저장됨' }).waitFor();
    await page.locator('.code-input').press('Enter');
    await page.getByRole('button', { name: '저장', exact: true }).click();
    await page.locator('.code-input').focus();
    await page.locator('.slot textarea.note').first().focus();
    await backend.quiesce(700);
    assert.deepEqual(codeWrites(backend), [], 'the stored code was overwritten by a field that never showed it');
    assert.equal(backend.secrets.inviteCode, 'old');

    await page.locator('.code-input').fill('   ');
    await page.locator('.code-input').press('Enter');
    await codeState(page).filter({ hasText: '저장되지 않음' }).waitFor();
    assert.deepEqual(codeWrites(backend), ['']);
    assert.equal(Object.hasOwn(backend.secrets, 'inviteCode'), false);
  });
});

test('a refused write says why and keeps the field; the next good write clears the message', async () => {
  const backend = new SettingsBackend();
  backend.failSecret = '자격 증명 저장소가 응답하지 않아요.';
  await withSettings({ backend }, async ({ page }) => {
    await page.locator('.code-input').fill('abc');
    await page.locator('.code-input').press('Enter');
    const alert = page.locator('.field-error[role="alert"]');
    await alert.waitFor();
    assert.equal(await alert.textContent(), '초대 코드를 저장하지 못했어요. 자격 증명 저장소가 응답하지 않아요.');
    assert.equal(await codeState(page).textContent(), '저장되지 않음');
    assert.equal(await page.locator('.code-input').inputValue(), 'abc');

    backend.failSecret = null;
    // Still unsaved, so the next Enter tries again without any new typing.
    await page.locator('.code-input').press('Enter');
    await codeState(page).filter({ hasText: '저장됨' }).waitFor();
    assert.equal(await page.locator('.field-error').count(), 0);
    assert.equal(backend.secrets.inviteCode, 'abc');
  });
});

// The backend's own refusal already says what failed, and a code stored earlier is no reason to
// say 저장됨 beside a new one that was not kept.
test('a refused write over a stored code says so once and does not claim it is stored', async () => {
  const cases = [
    // [refusal as the backend words it, the message the page shows]
    [
      '초대 코드를 저장하지 못했어요. (could not write the file: No space left on device)',
      '초대 코드를 저장하지 못했어요. (could not write the file: No space left on device)',
    ],
    ['자격 증명 저장소가 응답하지 않아요.', '초대 코드를 저장하지 못했어요. 자격 증명 저장소가 응답하지 않아요.'],
  ];
  for (const [refusal, shown] of cases) {
    const backend = new SettingsBackend({ secrets: { inviteCode: 'old' } });
    await withSettings({ backend }, async ({ page }) => {
      await codeState(page).filter({ hasText: '저장됨' }).waitFor();
      backend.failSecret = refusal;
      await page.locator('.code-input').fill('new-code-7');
      await page.locator('.code-input').press('Enter');
      const alert = page.locator('.field-error[role="alert"]');
      await alert.waitFor();
      assert.equal(await alert.textContent(), shown, refusal);
      assert.equal(await codeState(page).textContent(), '저장되지 않음', refusal);
      assert.equal(backend.secrets.inviteCode, 'old', refusal);
    });
  }
});

test('the Enter that ends a Hangul composition does not save; a plain Enter does', async () => {
  const backend = new SettingsBackend();
  await withSettings({ backend }, async ({ page }) => {
    const field = page.locator('.code-input');
    await field.fill('코드');
    // The two ways a browser marks a key that belongs to the input method.
    for (const init of [
      { isComposing: true, keyCode: 13 },
      { isComposing: false, keyCode: 229 },
    ]) {
      await field.evaluate(
        (node, init) =>
          node.dispatchEvent(
            new KeyboardEvent('keydown', {
              key: 'Enter',
              code: 'Enter',
              bubbles: true,
              cancelable: true,
              ...init,
            }),
          ),
        init,
      );
    }
    await backend.quiesce();
    assert.deepEqual(codeWrites(backend), []);
    await field.press('Enter');
    await until(() => codeWrites(backend).length === 1, 'the write');
    assert.deepEqual(codeWrites(backend), ['코드']);
  });
});

test('recording Ctrl+Shift+K sends shift+control+KeyK and both key caps follow', async () => {
  const backend = new SettingsBackend();
  await withSettings({ backend }, async ({ page }) => {
    await page.locator('.shortcut', { hasText: 'Ctrl + Shift + Space' }).waitFor();
    await startRecording(page, backend);
    assert.equal(await shownShortcut(page), RECORDING_TEXT);
    assert.match(await page.locator('.shortcut').getAttribute('class'), /\brecording\b/);
    assert.equal(await page.locator('.shortcut-row .button').first().textContent(), '취소');
    assert.equal(await page.getByRole('button', { name: '기본값', exact: true }).count(), 0);

    await page.keyboard.press('Control+Shift+KeyK');
    await page.locator('.shortcut', { hasText: 'Ctrl + Shift + K' }).waitFor();
    assert.deepEqual(setShortcutCalls(backend), ['shift+control+KeyK']);
    assert.equal(await headerKey(page), 'Ctrl + Shift + K');
    assert.doesNotMatch(await page.locator('.shortcut').getAttribute('class'), /\brecording\b/);
    assert.equal(await page.getByRole('button', { name: '기본값', exact: true }).count(), 1);
    assert.deepEqual(pauses(backend), [true, false]);
  });
});

test('while recording, keys reach nothing else on the page and do nothing there', async () => {
  const backend = new SettingsBackend();
  await withSettings({ backend }, async ({ page }) => {
    await startRecording(page, backend);
    await page.evaluate(() => {
      window.seen = [];
      document.addEventListener('keydown', (e) => window.seen.push(`document:${e.code}`), true);
      window.addEventListener('keydown', (e) => window.seen.push(`window:${e.code}`));
    });
    await page.locator('.code-input').focus();
    await page.keyboard.press('Alt+KeyX');
    await until(() => setShortcutCalls(backend).length === 1, 'set_shortcut');
    assert.deepEqual(await page.evaluate(() => window.seen), []);
    assert.equal(await page.locator('.code-input').inputValue(), '');
    assert.deepEqual(setShortcutCalls(backend), ['alt+KeyX']);
  });
});

test("Shift+K shows the backend's message and keeps the old shortcut until the next success", async () => {
  const backend = new SettingsBackend();
  await withSettings({ backend }, async ({ page }) => {
    await page.locator('.shortcut', { hasText: 'Ctrl + Shift + Space' }).waitFor();
    await startRecording(page, backend);
    await page.keyboard.press('Shift+KeyK');
    await page.locator('.field-error').waitFor();
    assert.equal(await page.locator('.field-error').textContent(), MODIFIER_MESSAGE);
    assert.deepEqual(setShortcutCalls(backend), ['shift+KeyK']);
    assert.equal(await shownShortcut(page), 'Ctrl + Shift + Space');
    assert.equal(await headerKey(page), 'Ctrl + Shift + Space');
    assert.equal(backend.shortcut, 'shift+control+Space');

    // The message survives a recording that is cancelled...
    await startRecording(page, backend);
    await page.keyboard.press('Escape');
    await until(() => pauses(backend).length === 4, 'pause_shortcut(false)');
    assert.equal(await page.locator('.field-error').textContent(), MODIFIER_MESSAGE);
    // ...and goes with the next success.
    await startRecording(page, backend);
    await page.keyboard.press('Control+Alt+KeyJ');
    await page.locator('.shortcut', { hasText: 'Ctrl + Alt + J' }).waitFor();
    assert.equal(await page.locator('.field-error').count(), 0);
  });
});

test('"기본값" resets the shortcut and clears the message', async () => {
  const backend = new SettingsBackend({ shortcut: 'alt+KeyQ' });
  await withSettings({ backend }, async ({ page }) => {
    await page.locator('.shortcut', { hasText: 'Alt + Q' }).waitFor();
    await startRecording(page, backend);
    await page.keyboard.press('KeyQ');
    await page.locator('.field-error').waitFor();
    await page.getByRole('button', { name: '기본값', exact: true }).click();
    await page.locator('.shortcut', { hasText: 'Ctrl + Shift + Space' }).waitFor();
    assert.equal(await headerKey(page), 'Ctrl + Shift + Space');
    assert.equal(await page.locator('.field-error').count(), 0);
    assert.equal(backend.commands.filter((c) => c.cmd === 'reset_shortcut').length, 1);
  });
});

test('modifiers alone and the Hangul and Hanja keys keep recording; Esc ends it and sends nothing', async () => {
  const backend = new SettingsBackend();
  await withSettings({ backend }, async ({ page }) => {
    const cdp = await page.context().newCDPSession(page);
    // Playwright has no names for the language keys; send them as the keyboard does.
    const languageKey = async (code, key, windowsVirtualKeyCode) => {
      for (const type of ['rawKeyDown', 'keyUp']) {
        await cdp.send('Input.dispatchKeyEvent', { type, code, key, windowsVirtualKeyCode });
      }
    };
    // Registered before the recording handler, so it sees the keys before they are swallowed.
    await page.evaluate(() => {
      window.keysSeen = [];
      window.addEventListener('keydown', (e) => window.keysSeen.push(e.code), true);
    });
    await startRecording(page, backend);
    for (const key of ['Control', 'Shift', 'Alt', 'Meta', 'CapsLock']) {
      await page.keyboard.down(key);
      await page.keyboard.up(key);
    }
    await page.keyboard.down('Control');
    await page.keyboard.down('Shift');
    await page.keyboard.up('Shift');
    await page.keyboard.up('Control');
    await languageKey('Lang1', 'HangulMode', 0x15);
    await languageKey('Lang2', 'HanjaMode', 0x19);
    assert.deepEqual(
      await page.evaluate(() => window.keysSeen),
      ['ControlLeft', 'ShiftLeft', 'AltLeft', 'MetaLeft', 'CapsLock', 'ControlLeft', 'ShiftLeft', 'Lang1', 'Lang2'],
      'the keys did not reach the page as pressed',
    );
    assert.equal(await shownShortcut(page), RECORDING_TEXT);
    assert.deepEqual(setShortcutCalls(backend), []);
    assert.deepEqual(pauses(backend), [true]);

    await page.keyboard.press('Shift+Escape'); // Shift does not make Esc a combination
    await page.locator('.shortcut', { hasText: 'Ctrl + Shift + Space' }).waitFor();
    await until(() => pauses(backend).length === 2, 'pause_shortcut(false)');
    assert.deepEqual(setShortcutCalls(backend), []);
    assert.deepEqual(pauses(backend), [true, false]);
  });
});

test('Esc with Ctrl, Alt or the Windows key is a combination, not a cancel', async () => {
  const backend = new SettingsBackend();
  await withSettings({ backend }, async ({ page }) => {
    for (const [keys, accelerator] of [
      ['Control+Escape', 'control+Escape'],
      ['Alt+Escape', 'alt+Escape'],
      ['Meta+Escape', 'super+Escape'],
    ]) {
      await startRecording(page, backend);
      await page.keyboard.press(keys);
      await until(() => setShortcutCalls(backend).at(-1) === accelerator, accelerator);
      await page.locator('.shortcut:not(.recording)').waitFor();
    }
  });
});

test("the recorder's button keeps the keyboard focus when recording starts and when it ends", async () => {
  const backend = new SettingsBackend();
  await withSettings({ backend }, async ({ page }) => {
    const change = page.locator('.shortcut-row .button').first();
    const focused = () => change.evaluate((button) => document.activeElement === button);
    const cases = [
      ['Enter', () => page.keyboard.press('Control+KeyJ')], // accepted
      ['Space', () => page.keyboard.press('KeyJ')], // refused
      ['Enter', () => page.keyboard.press('Escape')],
    ];
    await change.focus();
    for (const [start, end] of cases) {
      const before = pauses(backend).length;
      await page.keyboard.press(start);
      await until(() => pauses(backend).length === before + 1, `recording started by ${start}`);
      assert.equal(await change.textContent(), '취소');
      assert.ok(await focused(), `focus after ${start} started the recording`);
      await end();
      await page.locator('.shortcut:not(.recording)').waitFor();
      assert.equal(await change.textContent(), '변경');
      assert.ok(await focused(), 'focus after the recording ended');
    }
    assert.deepEqual(setShortcutCalls(backend), ['control+KeyJ', 'KeyJ']);
  });
});

test('a held key acts once: Enter held on "변경" only starts the recording, Enter held in the code field saves once', async () => {
  const backend = new SettingsBackend();
  await withSettings({ backend }, async ({ page }) => {
    const hold = async (key) => {
      for (let i = 0; i < 4; i++) await page.keyboard.down(key);
      await page.keyboard.up(key);
    };
    await page.locator('.shortcut-row .button').first().focus();
    await hold('Enter');
    await until(() => pauses(backend).length >= 1, 'the recording');
    await backend.settled();
    assert.equal(await shownShortcut(page), RECORDING_TEXT, 'still recording');
    assert.deepEqual(setShortcutCalls(backend), []);
    await page.keyboard.press('Control+KeyL');
    await until(() => setShortcutCalls(backend).length === 1, 'set_shortcut');
    assert.deepEqual(setShortcutCalls(backend), ['control+KeyL']);

    await page.locator('.code-input').fill('held-code');
    await page.locator('.code-input').focus();
    await hold('Enter');
    await until(() => codeWrites(backend).length >= 1, 'the save');
    await backend.quiesce(700); // past the quiet period too: a second write would be here
    assert.deepEqual(codeWrites(backend), ['held-code']);
  });
});

test('forced colours: the field with the focus is outlined, the others are not', async () => {
  await withSettings({}, async ({ page }) => {
    await page.emulateMedia({ forcedColors: 'active' });
    const outlines = () =>
      page.$$eval('.settings-screen .input', (fields) => fields.map((f) => getComputedStyle(f).outlineStyle));
    for (const selector of ['.code-input', '.slot textarea.note']) {
      await page.locator(selector).first().focus();
      const shown = await outlines();
      const focusedIndex = await page.$$eval('.settings-screen .input', (fields) =>
        fields.indexOf(document.activeElement),
      );
      assert.ok(focusedIndex >= 0, selector);
      assert.notEqual(shown[focusedIndex], 'none', `${selector} shows its focus`);
      assert.deepEqual(
        shown.filter((style, i) => i !== focusedIndex && style !== 'none'),
        [],
        'only the focused field is outlined',
      );
    }
  });
});

test('pause_shortcut brackets every recording, however it ends', async () => {
  const backend = new SettingsBackend();
  await withSettings({ backend }, async ({ page }) => {
    const endings = [
      () => page.keyboard.press('Control+KeyM'), // accepted
      () => page.keyboard.press('KeyM'), // refused
      () => page.keyboard.press('Escape'),
      () => page.getByRole('button', { name: '취소' }).click(),
      () => page.evaluate(() => window.dispatchEvent(new Event('blur'))), // the window is left
    ];
    for (const end of endings) {
      await startRecording(page, backend);
      await end();
      await page.locator('.shortcut:not(.recording)').waitFor();
    }
    await until(() => pauses(backend).length === 10, 'the last pause_shortcut(false)');
    // Each set_shortcut falls inside a pause, and pauses alternate on, off.
    const sequence = backend.commands
      .filter((c) => c.cmd === 'pause_shortcut' || c.cmd === 'set_shortcut')
      .map((c) => (c.cmd === 'set_shortcut' ? c.args.accelerator : `paused:${c.args.paused}`));
    assert.deepEqual(sequence, [
      'paused:true',
      'control+KeyM',
      'paused:false',
      'paused:true',
      'KeyM',
      'paused:false',
      'paused:true',
      'paused:false',
      'paused:true',
      'paused:false',
      'paused:true',
      'paused:false',
    ]);
  });
});

test('every slot edit stores the whole array at once, members we do not know included', async () => {
  const stored = DEFAULT_SLOTS.map((slot, i) => ({
    ...slot,
    label: `${slot.label}님`,
    note: `메모 ${i + 1}`,
    colour: i,
    extra: { keep: true },
  }));
  const backend = new SettingsBackend({ store: { slots: stored } });
  await withSettings({ backend }, async ({ page }) => {
    const row = (n) => page.locator('.slot').nth(n - 1);
    const expected = structuredClone(stored);

    await page.getByLabel('2번 기본 톤').selectOption('notice');
    expected[1].base = 'notice';
    await until(() => backend.lastSet('slots')?.[1].base === 'notice', 'the tone write');
    assert.deepEqual(backend.lastSet('slots'), expected);

    await row(3).locator('input.input').fill('');
    expected[2].label = '';
    await until(() => backend.lastSet('slots')?.[2].label === '', 'the cleared name');
    assert.deepEqual(backend.lastSet('slots'), expected);

    const sets = () => backend.storeOps.filter((op) => op.op === 'set' && op.key === 'slots').length;
    const before = sets();
    await page.getByLabel('5번 메모').pressSequentially('짧게');
    expected[4].note = '메모 5짧게';
    await until(() => backend.lastSet('slots')?.[4].note === '메모 5짧게', 'the note write');
    assert.ok(sets() - before >= 2, 'not every keystroke was stored');
    assert.deepEqual(backend.lastSet('slots'), expected);
    // Slot edits never wait for a save; the auto-save takes them to the file.
    assert.equal(backend.storeOps.filter((op) => op.op === 'save').length, 0);
  });
});

test('slot fields carry their names and limits', async () => {
  await withSettings({}, async ({ page }) => {
    for (const n of [1, 5]) {
      assert.equal(await page.getByLabel(`${n}번 이름`).getAttribute('placeholder'), '이름 (예: 박 팀장님)');
      assert.equal(
        await page.getByLabel(`${n}번 메모`).getAttribute('placeholder'),
        '메모 (선택) 예: 결론부터, 짧게, 이모지 금지',
      );
    }
    const name = page.getByLabel('1번 이름');
    await name.fill('');
    await name.pressSequentially('가나다라마바사아자차카타');
    assert.equal(await name.inputValue(), '가나다라마바사아자차');
    await name.fill('');
    await name.pressSequentially('😀😀😀😀😀😀'); // two UTF-16 units each
    assert.equal(await name.inputValue(), '😀😀😀😀😀');
    const note = page.getByLabel('1번 메모');
    await note.fill('가'.repeat(305)); // typed in one go, as a paste would
    assert.equal(await note.inputValue(), '가'.repeat(300));
  });
});

test('"기본값으로" puts all five default slots back, notes included', async () => {
  const edited = DEFAULT_SLOTS.map((slot, i) => ({
    ...slot,
    id: `r${i}`,
    label: `사람 ${i}`,
    base: 'client',
    note: '결론부터',
  }));
  const backend = new SettingsBackend({ store: { slots: edited } });
  await withSettings({ backend }, async ({ page }) => {
    await page.getByLabel('1번 메모').fill('이모지 금지');
    await page.getByRole('button', { name: '기본값으로' }).click();
    await until(() => backend.lastSet('slots')?.[0].id === 'report', 'the reset write');
    assert.deepEqual(backend.lastSet('slots'), DEFAULT_SLOTS);
    assert.deepEqual(
      await slotFields(page),
      DEFAULT_SLOTS.map((s, i) => ({ num: String(i + 1), label: s.label, base: s.base, note: '' })),
    );
    // An edit after the reset starts from the defaults.
    await page.getByLabel('4번 이름').fill('김 대리');
    await until(() => backend.lastSet('slots')?.[3].label === '김 대리', 'the edit after reset');
    assert.deepEqual(
      backend.lastSet('slots'),
      DEFAULT_SLOTS.map((s, i) => (i === 3 ? { ...s, label: '김 대리' } : s)),
    );
  });
});

test('on a Mac the key caps use symbols and the accessibility card appears', async () => {
  const backend = new SettingsBackend();
  await withSettings({ backend, userAgent: MAC_USER_AGENT }, async ({ page }) => {
    await page.locator('.shortcut', { hasText: '⌃ ⇧ Space' }).waitFor();
    assert.equal(await headerKey(page), '⌃ ⇧ Space');
    assert.equal(await page.locator('.card:visible').count(), 5);
    await page.locator('.badge.ok', { hasText: '허용됨' }).waitFor();
    assert.ok(backend.commands.some((c) => c.cmd === 'accessibility_status'));
  });
});
