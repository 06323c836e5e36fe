// The settings screen's "연결" card: the service with its invite code, or the user's own
// OpenAI-compatible server (address, model, optional API key, and a check that asks it).
import { invoke } from './bridge.js';
import { setSetting } from './settings-store.js';
import { INSECURE_WARNING, isInsecureAddress } from './connection.js';
import { bindStoredField } from './ime-field.js';
import { secretField } from './secret-field.js';
import { el, errorText } from './settings-dom.js';

const CHOICES = [
  { kind: 'service', text: '누리결 서비스 (초대 코드)' },
  { kind: 'openai', text: '내 AI 서버 (OpenAI 호환)' },
];

/**
 * `connection`: the stored value, normalised; `onKind(kind)`: told the kind in effect, at once
 * and on every change (the invite-code card is shown only for the service).
 * Returns the card's element.
 */
export function connectionCard(connection, onKind) {
  const state = {
    stored: { ...connection },
    allowDirect: true,
    policyReason: '',
    checking: false,
    check: null, // { outcome, message } of the last check
  };
  let checkNumber = 0;

  const kindInEffect = () => (state.allowDirect ? state.stored.kind : 'service');

  function store(changes) {
    state.stored = { ...state.stored, ...changes };
    // Fire and forget, as every edit on this screen: the store's auto-save writes the file.
    setSetting('connection', state.stored).catch(() => {});
  }

  const radios = CHOICES.map(({ kind, text }) => {
    const radio = el('input', {
      type: 'radio',
      name: 'connection-kind',
      value: kind,
      on: {
        change: () => {
          if (!radio.checked) return;
          store({ kind });
          render();
          if (kind === 'openai' && address.value === '') address.focus();
        },
      },
    });
    const choice = el('label', { class: 'choice' }, [radio, el('span', { text })]);
    return { kind, radio, choice };
  });
  const policyNote = el('p', { class: 'help card-help policy-note' });

  // An address or a model name is read by a machine: no autofill, capitals or spell-check, and
  // stored without the spaces around it.
  const storedTextField = (key, attributes) => {
    const field = el('input', {
      type: 'text',
      autocomplete: 'off',
      autocapitalize: 'off',
      spellcheck: 'false',
      ...attributes,
    });
    field.value = state.stored[key];
    bindStoredField(field, (text) => store({ [key]: text.trim() }));
    return field;
  };

  const address = storedTextField('baseUrl', {
    class: 'input address-input',
    inputmode: 'url',
    placeholder: 'http://127.0.0.1:11434/v1',
    'aria-label': '서버 주소',
    on: { input: () => renderWarning() },
  });
  const warning = el('p', { class: 'field-warning', role: 'alert' });

  const modelList = el('datalist', { id: 'model-list' });
  const model = storedTextField('model', {
    class: 'input model-input',
    list: 'model-list',
    placeholder: '예: qwen3:8b',
    'aria-label': '모델',
  });

  const apiKey = secretField({
    name: 'apiKey',
    label: 'API 키',
    object: 'API 키를',
    inputClass: 'key-input',
    placeholder: '로컬 서버에는 필요 없어요',
    storedPlaceholder: '저장되어 있어요. 바꾸려면 새 키를 붙여넣으세요',
  });

  const checkButton = el('button', {
    type: 'button',
    class: 'button',
    text: '연결 확인',
    on: { click: () => check() },
  });
  const checkMessage = el('p', { class: 'check-message', role: 'status' });

  async function check() {
    const number = ++checkNumber;
    state.checking = true;
    state.check = null;
    render();
    let answer;
    try {
      // A key typed a moment ago is stored first, so the check tries the key the rewrites will
      // use. null: the stored key (the backend knows it; the page does not); a key the store
      // refused is sent as typed.
      await apiKey.saveNow();
      answer = await invoke('check_connection', {
        baseUrl: address.value.trim(),
        model: model.value.trim(),
        apiKey: apiKey.typed(),
      });
    } catch (error) {
      answer = { outcome: 'error', models: [], message: errorText(error) };
    }
    if (number !== checkNumber) return; // a newer check owns the message
    state.checking = false;
    state.check = { outcome: String(answer?.outcome ?? ''), message: String(answer?.message ?? '') };
    const models = Array.isArray(answer?.models) ? answer.models.filter((m) => typeof m === 'string') : [];
    if (models.length) modelList.replaceChildren(...models.map((id) => el('option', { value: id })));
    render();
  }

  function renderWarning() {
    const insecure = isInsecureAddress(address.value);
    warning.hidden = !insecure;
    warning.textContent = insecure ? INSECURE_WARNING : '';
  }

  const direct = el('div', { class: 'direct-fields' }, [
    el('label', { class: 'field' }, [el('span', { class: 'field-label', text: '서버 주소' }), address]),
    warning,
    el('label', { class: 'field' }, [el('span', { class: 'field-label', text: '모델' }), model, modelList]),
    el('div', { class: 'field' }, [
      el('span', { class: 'field-label', text: 'API 키 (필요한 경우)' }),
      el('div', { class: 'inline' }, [apiKey.input, apiKey.revealButton, apiKey.stateBadge]),
      apiKey.errorSlot,
    ]),
    el('div', { class: 'inline check-row' }, [checkButton, checkMessage]),
  ]);

  function render() {
    const kind = kindInEffect();
    for (const { kind: k, radio, choice } of radios) {
      radio.checked = k === kind;
      const forbidden = k === 'openai' && !state.allowDirect;
      radio.disabled = forbidden;
      choice.classList.toggle('disabled', forbidden);
    }
    policyNote.hidden = state.allowDirect || state.policyReason === '';
    policyNote.textContent = state.allowDirect ? '' : state.policyReason;
    direct.hidden = kind !== 'openai';
    checkButton.disabled = state.checking;
    checkMessage.className = state.check
      ? `check-message ${state.check.outcome === 'ok' ? 'ok' : 'problem'}`
      : 'check-message';
    checkMessage.textContent = state.checking ? '확인하는 중…' : (state.check?.message ?? '');
    onKind(kind);
  }

  invoke('connection_policy', {}).then(
    (policy) => {
      state.allowDirect = policy?.allowDirect !== false;
      state.policyReason = typeof policy?.reason === 'string' ? policy.reason : '';
      render();
    },
    // The backend applies the policy itself; a page that cannot ask leaves the choice open.
    () => {},
  );

  renderWarning();
  render();

  return el('section', { class: 'card connection-card', 'aria-labelledby': 'connection-title' }, [
    el('div', { class: 'card-head' }, [el('h2', { id: 'connection-title', text: '연결' })]),
    el(
      'div',
      { class: 'choices', role: 'radiogroup', 'aria-labelledby': 'connection-title' },
      radios.map((r) => r.choice),
    ),
    policyNote,
    direct,
  ]);
}
