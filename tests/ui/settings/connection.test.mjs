// The settings screen's "연결" card in real Chromium against a fake backend: the choice, the
// direct connection's fields, the check, the API key in the credential store, and the policy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedSettings, SettingsBackend, until } from './fixture.mjs';

const SERVICE = '누리결 서비스 (초대 코드)';
const DIRECT = '내 AI 서버 (OpenAI 호환)';
const INSECURE = '암호화되지 않은 연결이에요. 회사 안의 서버인지 확인해 주세요.';

const withSettings = sharedSettings();

/** What the card shows, read as a user reads it. */
function cardState(page) {
  return page.evaluate(() => {
    const shown = (node) => !!node && node.getClientRects().length > 0;
    const card = document.querySelector('.connection-card');
    const codeCard = document.querySelector('.card:has(.code-input)');
    const order = [...document.querySelectorAll('.card')];
    return {
      title: card.querySelector('h2').textContent,
      above: order.indexOf(card) < order.indexOf(codeCard),
      choices: [...card.querySelectorAll('.choice')].map((c) => ({
        text: c.textContent,
        checked: c.querySelector('input').checked,
        disabled: c.querySelector('input').disabled,
      })),
      direct: shown(card.querySelector('.direct-fields')),
      inviteCard: shown(codeCard),
      footnote: document.querySelector('.footnote').textContent,
      address: card.querySelector('.address-input').value,
      model: card.querySelector('.model-input').value,
      warning: shown(card.querySelector('.field-warning')) ? card.querySelector('.field-warning').textContent : null,
      policy: shown(card.querySelector('.policy-note')) ? card.querySelector('.policy-note').textContent : null,
      labels: [...card.querySelectorAll('.field-label')].filter(shown).map((n) => n.textContent),
    };
  });
}

const connectionWrites = (backend) =>
  backend
    .writes()
    .filter((w) => w.key === 'connection')
    .map((w) => w.value);

test('the card stands above the invite code and shows what is stored', async () => {
  const cases = [
    // [name, stored connection, checked choice, direct fields and no invite card]
    ['nothing stored', undefined, SERVICE, false],
    ['unknown kind', { kind: 'ollama', baseUrl: 'http://127.0.0.1:11434/v1' }, SERVICE, false],
    ['the service', { kind: 'service' }, SERVICE, false],
    ['a direct connection', { kind: 'openai', baseUrl: 'http://127.0.0.1:11434/v1', model: 'qwen3:8b' }, DIRECT, true],
  ];
  for (const [name, connection, checked, direct] of cases) {
    const backend = new SettingsBackend({ store: connection === undefined ? {} : { connection } });
    await withSettings({ backend }, async ({ page }) => {
      const s = await cardState(page);
      assert.equal(s.title, '연결', name);
      assert.ok(s.above, name);
      assert.deepEqual(
        s.choices.map((c) => c.text),
        [SERVICE, DIRECT],
        name,
      );
      assert.deepEqual(
        s.choices.filter((c) => c.checked).map((c) => c.text),
        [checked],
        name,
      );
      assert.equal(s.direct, direct, name);
      assert.equal(s.inviteCard, !direct, name);
      // The note under the screen says where the text goes: the service's names Gemini, the
      // user's own server's does not.
      assert.equal(s.footnote.includes('Google Gemini'), !direct, name);
      if (direct) {
        assert.deepEqual(s.labels, ['서버 주소', '모델', 'API 키 (필요한 경우)'], name);
        assert.equal(s.address, connection.baseUrl, name);
        assert.equal(s.model, connection.model, name);
      }
      await backend.quiesce();
      assert.deepEqual(backend.writes(), [], `${name}: showing wrote something`);
    });
  }
});

test('choosing and filling in a direct connection stores it at once, and it is back after a restart', async () => {
  const backend = new SettingsBackend();
  let store;
  await withSettings({ backend }, async ({ page }) => {
    await page.getByLabel(DIRECT).check();
    await backend.storeHolds('connection', { kind: 'openai', baseUrl: '', model: '' });
    let s = await cardState(page);
    assert.equal(s.direct, true);
    assert.equal(s.inviteCard, false, 'the invite code is shown for a direct connection');
    assert.ok(
      await page.locator('.address-input').evaluate((n) => n === document.activeElement),
      'the address has the focus',
    );

    await page.locator('.address-input').fill(' http://127.0.0.1:11434/v1 ');
    await backend.storeHolds('connection', { kind: 'openai', baseUrl: 'http://127.0.0.1:11434/v1', model: '' });
    await page.locator('.model-input').fill('qwen3:8b');
    await backend.storeHolds('connection', { kind: 'openai', baseUrl: 'http://127.0.0.1:11434/v1', model: 'qwen3:8b' });

    await page.getByLabel(SERVICE).check();
    await backend.storeHolds('connection', {
      kind: 'service',
      baseUrl: 'http://127.0.0.1:11434/v1',
      model: 'qwen3:8b',
    });
    s = await cardState(page);
    assert.equal(s.direct, false);
    assert.equal(s.inviteCard, true);
    await page.getByLabel(DIRECT).check();
    await backend.storeHolds('connection', { kind: 'openai', baseUrl: 'http://127.0.0.1:11434/v1', model: 'qwen3:8b' });
    store = structuredClone(backend.store);
  });
  await withSettings({ backend: new SettingsBackend({ store }) }, async ({ page }) => {
    const s = await cardState(page);
    assert.deepEqual([s.choices[1].checked, s.address, s.model], [true, 'http://127.0.0.1:11434/v1', 'qwen3:8b']);
  });
});

test('plain http to another machine is warned about as it is typed', async () => {
  const backend = new SettingsBackend({
    store: { connection: { kind: 'openai', baseUrl: 'http://10.0.0.5:8000/v1', model: 'm' } },
  });
  await withSettings({ backend }, async ({ page }) => {
    assert.equal((await cardState(page)).warning, INSECURE);
    const address = page.locator('.address-input');
    for (const [typed, warning] of [
      ['https://10.0.0.5:8000/v1', null],
      ['http://localhost:1234/v1', null],
      ['http://192.168.0.10/v1', INSECURE],
      ['http://127.0.0.1:8080/v1', null],
    ]) {
      await address.fill(typed);
      assert.equal((await cardState(page)).warning, warning, typed);
    }
  });
});

test('연결 확인 asks the backend, shows its sentence and fills the model list', async () => {
  const backend = new SettingsBackend({
    store: { connection: { kind: 'openai', baseUrl: 'http://127.0.0.1:11434/v1/', model: '' } },
  });
  await withSettings({ backend }, async ({ page }) => {
    const button = page.getByRole('button', { name: '연결 확인' });
    const message = page.locator('.check-message');
    await button.click();
    let call = await backend.nextCall('check_connection');
    // No key typed here: the backend uses the one it keeps.
    assert.deepEqual(call.args, { baseUrl: 'http://127.0.0.1:11434/v1/', model: '', apiKey: null });
    assert.equal(await message.textContent(), '확인하는 중…');
    assert.equal(await button.isDisabled(), true, 'a second check while one is under way');
    await call.resolve({
      outcome: 'ok',
      models: ['qwen3:8b', 'llama3.2:3b', 7],
      message: '연결됐어요. 모델 2개가 있어요.',
    });
    await page.locator('.check-message.ok', { hasText: '연결됐어요. 모델 2개가 있어요.' }).waitFor();
    assert.deepEqual(await page.locator('#model-list option').evaluateAll((o) => o.map((n) => n.value)), [
      'qwen3:8b',
      'llama3.2:3b',
    ]);
    assert.equal(await page.locator('.model-input').getAttribute('list'), 'model-list');

    // A model the list does not hold is still the user's to type.
    await page.locator('.model-input').fill('my-finetune');
    await page.locator('.key-input').fill('sk-typed');
    await button.click();
    call = await backend.nextCall('check_connection');
    // The key just typed is stored first, and the check uses the stored one.
    assert.deepEqual(call.args, { baseUrl: 'http://127.0.0.1:11434/v1/', model: 'my-finetune', apiKey: null });
    assert.ok(
      backend.calls.findIndex((c) => c.cmd === 'set_secret') < backend.calls.indexOf(call),
      'checked before the key was stored',
    );
    assert.equal(backend.secrets.apiKey, 'sk-typed');
    await call.resolve({
      outcome: 'invalid_key',
      models: [],
      message: 'API 키가 맞지 않아요. 설정에서 확인해 주세요.',
    });
    await page
      .locator('.check-message.problem', { hasText: 'API 키가 맞지 않아요. 설정에서 확인해 주세요.' })
      .waitFor();
    // An empty answer leaves the list it had.
    assert.equal(await page.locator('#model-list option').count(), 2);

    await button.click();
    call = await backend.nextCall('check_connection');
    await call.reject('잘못된 요청이에요.');
    await page.locator('.check-message.problem', { hasText: '잘못된 요청이에요.' }).waitFor();

    // A key the credential store refused is still tried, as typed.
    backend.failSecret = '자격 증명 저장소가 응답하지 않아요.';
    await page.locator('.key-input').fill('sk-unkept');
    await button.click();
    call = await backend.nextCall('check_connection');
    assert.equal(call.args.apiKey, 'sk-unkept');
    await call.resolve({ outcome: 'ok', models: [], message: '연결됐어요.' });
    await page.locator('.connection-card .field-error', { hasText: 'API 키를 저장하지 못했어요.' }).waitFor();
  });
});

test('the API key goes to the credential store, shows its state, and is read back only for 보기', async () => {
  const backend = new SettingsBackend({
    store: { connection: { kind: 'openai', baseUrl: 'https://api.example.com/v1', model: 'm' } },
    secrets: { apiKey: 'sk-stored' },
  });
  await withSettings({ backend }, async ({ page }) => {
    const state = page.locator('.connection-card .secret-state');
    const key = page.locator('.key-input');
    await state.filter({ hasText: '저장됨' }).waitFor();
    assert.equal(await key.inputValue(), '');
    assert.equal(await key.getAttribute('type'), 'password');
    await page.getByRole('button', { name: 'API 키 보기' }).click();
    await page.waitForFunction(() => document.querySelector('.key-input').value === 'sk-stored');
    assert.deepEqual(
      backend.commands.filter((c) => c.cmd === 'reveal_secret').map((c) => c.args),
      [{ name: 'apiKey' }],
    );
    await page.getByRole('button', { name: 'API 키 가리기' }).click();
    assert.equal(await key.inputValue(), '');

    await key.fill('  sk-new ');
    await page.locator('.model-input').focus();
    await until(() => backend.secrets.apiKey === 'sk-new', 'the key written');
    await key.fill('');
    await page.locator('.model-input').focus();
    await state.filter({ hasText: '저장되지 않음' }).waitFor();
    assert.deepEqual(backend.secretWrites(), [
      { name: 'apiKey', value: 'sk-new' },
      { name: 'apiKey', value: '' },
    ]);
    assert.ok(
      !backend.writes().some((w) => w.key === 'apiKey' || JSON.stringify(w.value ?? '').includes('sk-')),
      'the key reached settings.json',
    );
  });
});

test('a policy that forbids direct connections disables the choice with its reason', async () => {
  const reason = '관리자가 내 AI 서버 연결을 허용하지 않았어요.';
  const backend = new SettingsBackend({
    store: { connection: { kind: 'openai', baseUrl: 'http://127.0.0.1:11434/v1', model: 'm' } },
    policy: { allowDirect: false, reason },
  });
  await withSettings({ backend }, async ({ page }) => {
    await page.locator('.policy-note', { hasText: reason }).waitFor();
    const s = await cardState(page);
    assert.deepEqual(
      s.choices.map((c) => [c.checked, c.disabled]),
      [
        [true, false],
        [false, true],
      ],
    );
    assert.equal(s.direct, false);
    assert.equal(s.inviteCard, true);
    await page.getByLabel(DIRECT).click({ force: true });
    await backend.quiesce();
    assert.equal((await cardState(page)).direct, false);
    // The stored choice is left as it was: lifting the policy brings it back.
    assert.deepEqual(connectionWrites(backend), []);
  });
});
