// The popup with a Korean input method, in real Chromium: the keys an input method took
// still act by their physical key, and the Escape that ends a composition only ends it.
// Compositions are real ones, made by Chromium's own input-method path (CDP imeSetComposition
// and insertText); keys the engine swallowed are dispatched as the web view delivers them.
import test from 'node:test';
import assert from 'node:assert/strict';
import { sharedPages, until, popupState, statusIs, openEditor, rewrittenInEditor } from './harness.mjs';

const pages = sharedPages();

async function popup(t) {
  const opened = await pages.open(t, { store: {} });
  opened.cdp = await opened.context.newCDPSession(opened.page);
  return opened;
}

/** A key-down (and its key-up) at the focused element, as a web view hands it over. */
function dispatchKey(page, down, up = null) {
  return page.evaluate(
    ([downInit, upInit]) => {
      const target = document.activeElement ?? document.body;
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...downInit });
      target.dispatchEvent(event);
      if (upInit) target.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true, cancelable: true, ...upInit }));
      return event.defaultPrevented;
    },
    [down, up],
  );
}

/** An editor-mode opening with `typed` in the text box and `syllable` being composed after it. */
async function composingInEditor(t, syllable, typed = '') {
  const opened = await popup(t);
  const { page, backend, cdp } = opened;
  await openEditor(page, backend);
  if (typed) await page.keyboard.insertText(typed);
  await cdp.send('Input.imeSetComposition', {
    text: syllable,
    selectionStart: syllable.length,
    selectionEnd: syllable.length,
  });
  return opened;
}

/** An editor-mode opening, text typed and rewritten, the result in. */
const editorRewritten = (page, backend) =>
  rewrittenInEditor(page, backend, '회의 자료 보내줘', '회의 자료를 보내 주세요.');

test('the text box lets go of the focus before it is taken away, so the input method disengages', async (t) => {
  const { page, backend } = await popup(t);
  await openEditor(page, backend);
  // Chromium blurs an element it removes with the focus in it; WebKitGTK does not, and its input
  // method then stays engaged. So what is watched is the page's own blur, made in place.
  await page.evaluate(() => {
    const box = document.querySelector('.source-input');
    window.blurredInPlace = null;
    const blur = box.blur.bind(box);
    box.blur = () => {
      window.blurredInPlace = box.isConnected && document.activeElement === box;
      blur();
    };
  });
  await page.keyboard.insertText('회의 자료 보내줘');
  await page.keyboard.press('Enter');
  await backend.nextCall('rewrite');
  assert.equal(await page.evaluate(() => window.blurredInPlace), true, 'removed with the focus still in it');
  assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
});

/** A key-down an input method took first: keyCode 229, key "Process", at most its code naming it. */
const ime = (code) => ({ key: 'Process', code, keyCode: 229 });

test('after an editor-mode rewrite, keys the input method took act by their physical key', async (t) => {
  const cases = [
    // [name, key-down, key-up (for a key-down that names no key), expected]
    ['R as a 229 key with its code', ime('KeyR'), null, 'regenerate'],
    [
      'R as a 229 key named only by its key-up',
      ime('Unidentified'),
      { key: 'ㄱ', code: 'KeyR', keyCode: 82 },
      'regenerate',
    ],
    ['ㄱ typed on the R key in Hangul mode', { key: 'ㄱ', code: 'KeyR', keyCode: 82 }, null, 'regenerate'],
    ['digit 3 as a 229 key', ime('Digit3'), null, 'chip 3'],
    ['digit 4 named only by its key-up', ime('Unidentified'), { key: '4', code: 'Digit4', keyCode: 52 }, 'chip 4'],
    ['Enter as a 229 key confirms', ime('Enter'), null, 'copy'],
    [
      'an unnamed key whose key-up is a plain letter does nothing',
      ime('Unidentified'),
      { key: 'ㅁ', code: 'KeyA', keyCode: 65 },
      null,
    ],
  ];
  for (const [name, down, up, expected] of cases) {
    const { page, backend, errors } = await popup(t);
    await editorRewritten(page, backend);
    for (let time = 1; time <= 3; time++) {
      const rewrites = backend.callsOf('rewrite').length;
      await dispatchKey(page, down, up);
      await backend.quiesce(60);
      if (expected === 'regenerate') {
        const call = await backend.nextCall('rewrite');
        assert.equal(call.args.args.regenerate, true, `${name}, time ${time}`);
        await call.chunk('다시 쓴 문장');
        await call.resolve(null);
        await statusIs(page, 'done');
      } else if (expected?.startsWith('chip')) {
        const call = await backend.nextCall('rewrite');
        const s = await popupState(page);
        assert.equal(s.chips.findIndex((c) => c.active) + 1, Number(expected.at(-1)), `${name}, time ${time}`);
        await call.chunk('다른 톤');
        await call.resolve(null);
        await statusIs(page, 'done');
      } else if (expected === 'copy') {
        await backend.waitForCalls('copy_text', 1);
        break; // the popup closes after a copy in editor mode
      } else {
        assert.equal(backend.callsOf('rewrite').length, rewrites, `${name}, time ${time}`);
      }
    }
    assert.deepEqual(errors, [], name);
  }
});

test("in the text box a 229 key stays the input method's", async (t) => {
  const { page, backend } = await popup(t);
  await backend.emit('popup:open', { text: '회의', reason: 'manual' });
  await until(page, () => document.activeElement?.classList.contains('source-input'));
  for (const down of [ime('Enter'), ime('Digit2')]) {
    assert.equal(await dispatchKey(page, down, { key: 'Enter', code: down.code, keyCode: 13 }), false);
  }
  await backend.quiesce();
  assert.equal(backend.callsOf('rewrite').length, 0);
  assert.equal(
    (await popupState(page)).chips.findIndex((c) => c.active),
    0,
  );
});

test('Escape during a composition only ends it; the next Escape closes', async (t) => {
  const orders = [
    // How the Escape reaches the page beside the composition's end, by web view and engine.
    [
      'key-down while composing, then the end',
      async (page, cdp) => {
        await dispatchKey(page, { key: 'Escape', code: 'Escape', keyCode: 229, isComposing: true });
        await cdp.send('Input.insertText', { text: '의' });
        await page.evaluate(() =>
          document.activeElement.dispatchEvent(
            new KeyboardEvent('keyup', { key: 'Escape', code: 'Escape', bubbles: true }),
          ),
        );
      },
    ],
    [
      'the end first, then a plain key-down (the engine commits and passes the key on)',
      async (page, cdp) => {
        await cdp.send('Input.insertText', { text: '의' });
        await dispatchKey(
          page,
          { key: 'Escape', code: 'Escape', keyCode: 27 },
          { key: 'Escape', code: 'Escape', keyCode: 27 },
        );
      },
    ],
  ];
  for (const [name, escapeDuringComposition] of orders) {
    const { page, backend, cdp } = await composingInEditor(t, '의', '내일 회');
    await escapeDuringComposition(page, cdp);
    await backend.quiesce();
    assert.equal(backend.callsOf('hide_popup').length, 0, `${name}: the first Escape closed the popup`);
    assert.equal((await popupState(page)).textBox?.value, '내일 회의', name);

    await page.keyboard.press('Escape');
    await backend.waitForCalls('hide_popup', 1);
  }
});

test("an Escape the engine kept for its Hanja list was the composition's: the next one closes", async (t) => {
  const { page, backend, cdp } = await composingInEditor(t, '한');
  // The list closes: the engine took the key-down, only the key-up reaches the page.
  await page.evaluate(() =>
    document.activeElement.dispatchEvent(
      new KeyboardEvent('keyup', { key: 'Escape', code: 'Escape', keyCode: 27, isComposing: true, bubbles: true }),
    ),
  );
  await backend.quiesce();
  assert.equal(backend.callsOf('hide_popup').length, 0);
  // The next Escape ends the composition (the engine commits and hands the key on) and closes.
  await cdp.send('Input.insertText', { text: '한' });
  await dispatchKey(
    page,
    { key: 'Escape', code: 'Escape', keyCode: 27 },
    { key: 'Escape', code: 'Escape', keyCode: 27 },
  );
  await backend.waitForCalls('hide_popup', 1);
});

test('a composition ended by a click does not hold back a later Escape', async (t) => {
  const { page, backend, cdp } = await composingInEditor(t, '회');
  await cdp.send('Input.insertText', { text: '회' });
  await new Promise((r) => setTimeout(r, 400)); // past any key that could have ended it
  await page.keyboard.press('Escape');
  await backend.waitForCalls('hide_popup', 1);
});
