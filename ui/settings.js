// The settings screen: the connection (the service and its invite code, or the user's own
// server), the global shortcut, the five recipient slots.
// The window is only ever hidden, never closed, so this page and its state live for the whole run.
import { invoke } from './bridge.js';
import { loadSettings, setSetting, defaultSlots, PRESETS } from './settings-store.js';
import { isMacHost } from './host.js';
import { displayAccelerator } from './accelerator.js';
import { bindStoredField } from './ime-field.js';
import { secretField } from './secret-field.js';
import { connectionCard } from './settings-connection.js';
import { el, errorText } from './settings-dom.js';

// Keys that only ever start a combination (modifiers) or switch the input language (Hangul,
// Hanja): pressing them alone must not end a recording.
const IGNORED_CODES = new Set([
  'ShiftLeft',
  'ShiftRight',
  'ControlLeft',
  'ControlRight',
  'AltLeft',
  'AltRight',
  'MetaLeft',
  'MetaRight',
  'CapsLock',
  'Lang1',
  'Lang2',
]);

const RECORDING_TEXT = '새 조합을 누르세요… (esc 취소)';
const FOOTNOTE =
  '고칠 문장은 말투를 다듬기 위해 Google Gemini로 전송되며 학습에 사용되지 않아요. ' +
  '저희 서버에는 저장하지 않아요. 비밀번호, 개인정보, 회사 기밀이 담긴 문장은 넣지 마세요. ' +
  '받는 사람 설정은 이 컴퓨터에만 저장돼요.';
// The service's note names where the text goes; through the user's own server it goes nowhere
// else, and saying Gemini there would be false.
const DIRECT_FOOTNOTE =
  '고칠 문장은 직접 설정한 AI 서버로만 전송돼요. 그 서버가 문장을 저장하거나 학습에 쓰는지는 ' +
  '서버를 운영하는 곳에 확인해 주세요. 받는 사람 설정은 이 컴퓨터에만 저장돼요.';

/** Canonical accelerator of a key-down, or null for a key that cannot finish a combination. */
export function combinationOf(event) {
  if (IGNORED_CODES.has(event.code)) return null;
  const tokens = [];
  if (event.shiftKey) tokens.push('shift');
  if (event.ctrlKey) tokens.push('control');
  if (event.altKey) tokens.push('alt');
  if (event.metaKey) tokens.push('super');
  tokens.push(event.code);
  return tokens.join('+');
}

function isBareEscape(event) {
  // Shift does not matter: Shift+Esc is still "never mind".
  return (event.key === 'Escape' || event.code === 'Escape') && !event.ctrlKey && !event.altKey && !event.metaKey;
}

/**
 * Renders the settings screen into root once the stored settings have arrived.
 * @param {HTMLElement} root
 */
export async function mountSettings(root) {
  const mac = isMacHost();
  const state = {
    slots: defaultSlots(),
    accelerator: '',
    recording: false,
    shortcutError: '',
  };
  const view = {};

  // The shortcut may answer before or after the snapshot; whichever is late fills in the caps.
  invoke('get_shortcut', {}).then(
    (accelerator) => {
      state.accelerator = String(accelerator ?? '');
      if (view.built) renderShortcut();
    },
    () => {},
  );

  let snapshot;
  try {
    snapshot = await loadSettings();
  } catch (error) {
    // Without the snapshot any edit here could overwrite what is stored; say so instead of
    // showing a form that looks empty.
    root.replaceChildren(
      el('main', { class: 'settings-screen' }, [
        el('p', { class: 'field-error', role: 'alert', text: `설정을 불러오지 못했어요. ${errorText(error)}`.trim() }),
      ]),
    );
    return;
  }
  state.slots = snapshot.slots;

  // ---- invite code -------------------------------------------------------------------------

  const code = secretField({
    name: 'inviteCode',
    label: '초대 코드',
    object: '초대 코드를',
    inputClass: 'code-input',
    placeholder: '받은 초대 코드를 붙여넣으세요',
    storedPlaceholder: '저장되어 있어요. 바꾸려면 새 코드를 붙여넣으세요',
  });
  code.input.addEventListener('keydown', (event) => {
    // The Enter that commits a Hangul syllable belongs to the input method, not to us.
    if (event.key !== 'Enter' || event.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    // A held Enter saves once, not once per repeat.
    if (!event.repeat) code.saveNow();
  });

  const codeCard = el('section', { class: 'card', 'aria-labelledby': 'code-title' }, [
    el('div', { class: 'card-head' }, [el('h2', { id: 'code-title', text: '초대 코드' }), code.stateBadge]),
    el('div', { class: 'inline' }, [
      code.input,
      code.revealButton,
      el('button', { type: 'button', class: 'button primary', text: '저장', on: { click: () => code.saveNow() } }),
    ]),
    code.errorSlot,
  ]);
  // The invite code matters only to the service.
  const footnote = el('p', { class: 'footnote', text: FOOTNOTE });
  const connection = connectionCard(snapshot.connection, (kind) => {
    codeCard.hidden = kind !== 'service';
    footnote.textContent = kind === 'service' ? FOOTNOTE : DIRECT_FOOTNOTE;
  });

  // ---- shortcut ----------------------------------------------------------------------------

  let awaitingAnswer = false;

  function onRecordingKey(event) {
    // Nothing else on the page may act on a key meant to become the shortcut.
    event.preventDefault();
    event.stopImmediatePropagation();
    // Only a fresh press counts: the Enter or Space that pressed "변경" may still be held,
    // and its repeats are no combination the user chose.
    if (event.repeat) return;
    if (isBareEscape(event)) {
      stopRecording();
      return;
    }
    const accelerator = combinationOf(event);
    // A combination is already on its way; one answer ends the recording.
    if (accelerator === null || awaitingAnswer) return;
    awaitingAnswer = true;
    invoke('set_shortcut', { accelerator })
      .then(
        (answer) => {
          state.accelerator = String(answer ?? '');
          state.shortcutError = '';
        },
        (error) => {
          state.shortcutError = errorText(error);
        },
      )
      .finally(() => {
        awaitingAnswer = false;
        stopRecording();
        renderShortcut();
      });
  }

  function startRecording() {
    if (state.recording) return;
    state.recording = true;
    // The old combination must not start a grab while the user presses new ones.
    invoke('pause_shortcut', { paused: true }).catch(() => {});
    // Capture on the window sees every key before any element on the page does.
    window.addEventListener('keydown', onRecordingKey, true);
    // Keys go elsewhere once the window is left, so a recording could never finish and the
    // global shortcut would stay off; leaving the window ends it.
    window.addEventListener('blur', stopRecording);
    renderShortcut();
  }

  function stopRecording() {
    if (!state.recording) return;
    state.recording = false;
    window.removeEventListener('keydown', onRecordingKey, true);
    window.removeEventListener('blur', stopRecording);
    invoke('pause_shortcut', { paused: false }).catch(() => {});
    renderShortcut();
  }

  function resetShortcut() {
    invoke('reset_shortcut', {}).then(
      (answer) => {
        state.accelerator = String(answer ?? '');
        state.shortcutError = '';
        renderShortcut();
      },
      () => {}, // the old shortcut stays; nothing to add to the row
    );
  }

  function renderShortcut() {
    const shown = displayAccelerator(state.accelerator, { mac });
    view.headKey.textContent = shown;
    view.shortcutBox.classList.toggle('recording', state.recording);
    view.shortcutBox.textContent = state.recording ? RECORDING_TEXT : shown;
    view.changeButton.textContent = state.recording ? '취소' : '변경';
    // Only the reset button comes and goes: a rebuilt row would take the keyboard focus off
    // the button that starts and stops the recording.
    if (state.recording) view.resetButton.remove();
    else if (!view.resetButton.isConnected) view.shortcutRow.append(view.resetButton);
    view.errorSlot.replaceChildren(
      state.shortcutError ? el('p', { class: 'field-error', role: 'alert', text: state.shortcutError }) : '',
    );
  }

  view.headKey = el('span', { class: 'key' });
  view.shortcutBox = el('div', { class: 'shortcut', 'aria-live': 'polite' });
  view.changeButton = el('button', {
    type: 'button',
    class: 'button',
    on: { click: () => (state.recording ? stopRecording() : startRecording()) },
  });
  view.resetButton = el('button', {
    type: 'button',
    class: 'button subtle',
    text: '기본값',
    on: { click: resetShortcut },
  });
  view.shortcutRow = el('div', { class: 'inline shortcut-row' }, [
    view.shortcutBox,
    view.changeButton,
    view.resetButton,
  ]);
  view.errorSlot = el('div', { class: 'error-slot' });

  const shortcutCard = el('section', { class: 'card', 'aria-labelledby': 'shortcut-title' }, [
    el('div', { class: 'card-head' }, [el('h2', { id: 'shortcut-title', text: '단축키' })]),
    view.shortcutRow,
    view.errorSlot,
  ]);

  // ---- recipient slots ---------------------------------------------------------------------

  function storeSlots() {
    setSetting('slots', state.slots).catch(() => {});
  }

  function editSlot(index, field, value) {
    // Only the one field changes; members we do not know about ride along untouched.
    state.slots = state.slots.map((slot, i) => (i === index ? { ...slot, [field]: value } : slot));
    storeSlots();
  }

  function resetSlots() {
    state.slots = defaultSlots();
    renderSlots();
    storeSlots();
  }

  view.slotRows = [];
  function buildSlotRow(index) {
    const number = String(index + 1);
    const name = el('input', {
      class: 'input',
      type: 'text',
      maxLength: 10,
      placeholder: '이름 (예: 박 팀장님)',
      'aria-label': `${number}번 이름`,
      autocomplete: 'off',
    });
    const tone = el(
      'select',
      {
        class: 'input',
        'aria-label': `${number}번 기본 톤`,
        on: { change: (event) => editSlot(index, 'base', event.target.value) },
      },
      PRESETS.map((preset) => el('option', { value: preset.id, text: `${preset.label} 톤` })),
    );
    const note = el('textarea', {
      class: 'input note',
      rows: 2,
      maxLength: 300,
      placeholder: '메모 (선택) 예: 결론부터, 짧게, 이모지 금지',
      'aria-label': `${number}번 메모`,
    });
    // A syllable still being composed is stored once it is one, and only once.
    const nameField = bindStoredField(name, (text) => editSlot(index, 'label', text));
    const noteField = bindStoredField(note, (text) => editSlot(index, 'note', text));
    const row = el('div', { class: 'slot' }, [
      el('span', { class: 'slot-num', text: number, 'aria-hidden': 'true' }),
      el('div', { class: 'slot-fields' }, [el('div', { class: 'slot-line' }, [name, tone]), note]),
    ]);
    view.slotRows.push({ nameField, tone, noteField });
    return row;
  }

  function renderSlots() {
    state.slots.forEach((slot, i) => {
      const row = view.slotRows[i];
      row.nameField.reset(slot.label);
      row.tone.value = slot.base;
      row.noteField.reset(slot.note);
    });
  }

  const slotCard = el('section', { class: 'card', 'aria-labelledby': 'slots-title' }, [
    el('div', { class: 'card-head' }, [
      el('h2', { id: 'slots-title', text: '받는 사람별 톤' }),
      el('button', { type: 'button', class: 'button subtle', text: '기본값으로', on: { click: resetSlots } }),
    ]),
    el('p', {
      class: 'help card-help',
      text: '팝업 위쪽 칩 5개예요. 숫자 1~5나 Tab으로 바꿀 수 있어요. 변경은 바로 저장돼요.',
    }),
    ...state.slots.map((_, i) => buildSlotRow(i)),
  ]);

  // ---- the page ----------------------------------------------------------------------------

  const header = el('header', { class: 'settings-head' }, [
    el('h1', { text: '누리결' }),
    el('p', { class: 'help' }, ['아무 앱에서나 문장을 드래그하고 ', view.headKey, '를 누르세요.']),
  ]);

  const screen = el('main', { class: 'settings-screen' }, [
    header,
    connection,
    codeCard,
    shortcutCard,
    mac ? accessibilityCard() : null,
    slotCard,
    footnote,
  ]);

  renderSlots();
  view.built = true;
  renderShortcut();
  root.replaceChildren(screen);
}

/** The macOS permission card; the Windows and Linux backends never need it. */
function accessibilityCard() {
  const status = el('span', { class: 'badge', text: '확인 중' });
  const render = (granted) => {
    status.className = granted ? 'badge ok' : 'badge warn';
    status.textContent = granted ? '허용됨' : '필요해요';
  };
  const check = () =>
    invoke('accessibility_status', { prompt: false }).then(
      (granted) => render(granted === true),
      () => render(false),
    );
  check();
  return el('section', { class: 'card', 'aria-labelledby': 'access-title' }, [
    el('div', { class: 'card-head' }, [el('h2', { id: 'access-title', text: '손쉬운 사용 권한' }), status]),
    el('p', { class: 'help card-help', text: '선택한 문장을 복사하고 붙여넣으려면 손쉬운 사용 권한이 필요해요.' }),
    el('div', { class: 'inline' }, [
      el('button', {
        type: 'button',
        class: 'button',
        text: '시스템 설정 열기',
        on: {
          click: () =>
            invoke('open_accessibility_settings', {})
              .catch(() => {})
              .then(check),
        },
      }),
    ]),
  ]);
}
