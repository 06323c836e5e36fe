// A field for a secret (the invite code, the API key). The secret lives in the system's
// credential store, not in settings.json: the page writes it with set_secret, learns only
// whether one is stored, and reads it back only when the user presses 보기, to show it.
import { invoke } from './bridge.js';
import { bindStoredField } from './ime-field.js';
import { el, errorText } from './settings-dom.js';

// One write to the credential store per pause in typing rather than one per key.
const QUIET_MS = 600;

/**
 * `name`: "inviteCode" | "apiKey"; `label`: what the field is called in messages and
 * accessible names ("초대 코드"); `object`: the label with its object particle ("초대 코드를").
 * `placeholder` is shown while nothing is stored, `storedPlaceholder` while a secret is (the
 * field is empty then too: the page does not hold the secret).
 * Returns { input, revealButton, stateBadge, errorSlot, saveNow(), typed() }.
 */
export function secretField({ name, label, object, inputClass, placeholder, storedPlaceholder }) {
  // `refused`: the last write of the field's text failed, so whatever was stored before, the
  // text in the field is not kept.
  const state = { stored: null, revealed: false, dirty: false, error: '', refused: false };
  let timer = null;
  let writes = Promise.resolve();
  let revealNumber = 0;

  const input = el('input', {
    class: `input ${inputClass}`,
    type: 'password',
    placeholder,
    autocomplete: 'off',
    autocapitalize: 'off',
    autocorrect: 'off',
    spellcheck: 'false',
    'aria-label': label,
  });
  const stateBadge = el('span', { class: 'badge secret-state', role: 'status' });
  const errorSlot = el('div', { class: 'error-slot' });
  const revealButton = el('button', { type: 'button', class: 'button', on: { click: () => toggleReveal() } });

  const field = bindStoredField(input, () => {
    state.dirty = true;
    clearTimeout(timer);
    timer = setTimeout(saveNow, QUIET_MS);
  });
  // Leaving the field stores what it holds without waiting for the quiet period. The binding's
  // own focus-out handler ran first, so a composition the focus-out ended is already in.
  input.addEventListener('blur', () => {
    if (state.dirty) saveNow();
  });

  function render() {
    input.type = state.revealed ? 'text' : 'password';
    const action = state.revealed ? '가리기' : '보기';
    revealButton.textContent = action;
    revealButton.title = action;
    revealButton.setAttribute('aria-label', `${label} ${action}`);
    revealButton.setAttribute('aria-pressed', String(state.revealed));
    input.placeholder = state.stored ? storedPlaceholder : placeholder;
    stateBadge.hidden = state.stored === null;
    const kept = state.stored && !state.refused;
    stateBadge.className = kept ? 'badge ok secret-state' : 'badge secret-state';
    stateBadge.textContent = kept ? '저장됨' : '저장되지 않음';
    errorSlot.replaceChildren(state.error ? el('p', { class: 'field-error', role: 'alert', text: state.error }) : '');
  }

  /** Writes the field's text now if it was edited; resolves when the store has answered. */
  function saveNow() {
    clearTimeout(timer);
    timer = null;
    if (!state.dirty) return writes;
    state.dirty = false;
    // Surrounding spaces come with a paste, never with a code; a blank field removes it.
    const value = input.value.trim();
    writes = writes
      .then(() => invoke('set_secret', { name, value }))
      .then(
        () => {
          state.stored = value !== '';
          state.error = '';
          state.refused = false;
          render();
        },
        (error) => {
          // The field still holds what was typed; the user must know it is not kept.
          state.dirty = true;
          state.refused = true;
          // The backend's refusal may already be that sentence; it is said once.
          const detail = errorText(error);
          const sentence = `${object} 저장하지 못했어요.`;
          state.error = detail.startsWith(sentence) ? detail : `${sentence} ${detail}`.trim();
          render();
        },
      );
    return writes;
  }

  async function toggleReveal() {
    state.revealed = !state.revealed;
    const number = ++revealNumber;
    if (!state.revealed && !state.dirty) {
      // Shown only while asked for: hidden again, the secret leaves the page.
      field.reset('');
    }
    render();
    if (state.revealed && !state.dirty && input.value === '' && state.stored) {
      let value = null;
      try {
        value = await invoke('reveal_secret', { name });
      } catch (error) {
        state.error = errorText(error);
      }
      // The user may have hidden it again or started typing meanwhile.
      if (number === revealNumber && state.revealed && !state.dirty && input.value === '') {
        field.reset(typeof value === 'string' ? value : '');
      }
      render();
    }
  }

  invoke('secret_state', { name }).then(
    (answer) => {
      state.stored = answer?.stored === true;
      render();
    },
    () => {
      state.stored = null;
      render();
    }, // unknown: say nothing rather than guess
  );
  render();

  return {
    input,
    revealButton,
    stateBadge,
    errorSlot,
    saveNow,
    composing: () => field.composing(),
    /** The text typed and not yet stored, or null when the stored secret stands. */
    typed: () => (state.dirty ? input.value.trim() : null),
  };
}
