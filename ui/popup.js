// The popup screen: what it shows, how a rewrite streams into it, and what every key does.
// The request counter is the only ordering rule: a rewrite may change the screen only while
// its number is still the counter, so pieces of a superseded rewrite are simply dropped.
import { Channel, invoke, listen } from './bridge.js';
import { defaultSlots, loadSettings, setSetting } from './settings-store.js';
import { cancelHighlight, scheduleHighlight, SUPERSEDED } from './highlight-runner.js';
import { isUnidentified, keyAction, keyUpAction } from './popup-keys.js';
import { PopupView } from './popup-view.js';

// How long "복사했어요" stays before the action bar returns: long enough to read.
const FLASH_MS = 1200;
// In editor mode the popup closes this long after a copy, so the confirmation is seen.
const CLOSE_AFTER_COPY_MS = 900;

const PASTE_FAILED_NOTICE = '붙여넣지 못했어요. Enter로 다시 시도하거나 복사해 주세요.';
const WINDOW_GONE_NOTICE = '원래 창을 찾을 수 없어요. 복사해서 직접 붙여 넣어 주세요.';
const MULTILINE_QUESTION = '여러 줄을 터미널에 붙여 넣을까요?';

// The key-up of the key whose key-down ended a composition arrives right behind it; past this
// bound a composition end (by a click, by the window losing the focus) says nothing about the
// next Escape, which then closes as usual.
const COMPOSITION_KEY_MS = 300;

function isMultiline(text) {
  return /[\r\n]/.test(text);
}

function isBlank(text) {
  return text.trim() === '';
}

/** A rewrite failure as {code, message}: a ServerError object, or a plain message. */
export function toServerError(failure) {
  if (failure !== null && typeof failure === 'object') {
    const code = typeof failure.code === 'string' && failure.code !== '' ? failure.code : 'unknown';
    const message = typeof failure.message === 'string' ? failure.message : JSON.stringify(failure);
    return { code, message };
  }
  return { code: 'unknown', message: String(failure) };
}

export function mountPopup(root) {
  const state = {
    slots: defaultSlots(),
    chosenSlotId: 'report',
    reason: 'manual',
    source: '',
    result: '',
    status: 'idle',
    error: null,
    flash: '',
    notice: '', // one that does not follow from the reason: a paste that did not happen
    question: '', // asked before a paste that needs a yes: several lines into a terminal
    terminal: false, // the text came from a terminal window
    sourceOpen: false,
    requestCounter: 0,
  };
  let segments = null; // highlight of (source, result) once done
  let openCounter = 0; // tells a superseded Open's settings load apart
  let flashToken = 0; // a flash timer acts only on the flash it set
  // The opening (openCounter) whose result was confirmed. One Confirm per opening: a second
  // would paste or copy the same text again.
  let confirmedIn = null;

  const editorMode = () => state.reason !== 'grabbed';
  const currentIndex = () =>
    Math.max(
      0,
      state.slots.findIndex((s) => s.id === state.chosenSlotId),
    );
  const currentSlot = () => state.slots[currentIndex()];

  const view = new PopupView(root, {
    chooseSlot: (index) => chooseSlot(state.slots[index]),
    openSettings: () => invoke('open_settings').catch(() => {}),
    toggleSource: () => {
      state.sourceOpen = !state.sourceOpen;
      render();
    },
    confirm: () => confirm(),
    regenerate: () => startRewrite(state.source, currentSlot(), true),
    copy: () => copy(),
    close: () => close(),
    input: (text) => {
      state.source = text;
      render();
    },
  });

  function render() {
    view.render(state, {
      editorMode: editorMode(),
      currentIndex: currentIndex(),
      sourceBlank: isBlank(state.source),
      segments,
    });
  }

  function finishRewrite() {
    state.status = 'done';
    segments = null;
    if (state.result === '') return;
    const computed = scheduleHighlight(state.source, state.result);
    if (Array.isArray(computed)) {
      segments = computed;
      return;
    }
    const number = state.requestCounter;
    // Only for the result it was computed from; anything newer has moved the counter.
    const current = () => number === state.requestCounter && state.status === 'done';
    computed.then(
      (ready) => {
        if (!current()) return;
        // Taking in a long comparison's answer is a task of its own; drawing it waits for the
        // next frame so that the two do not hold the page as one.
        requestAnimationFrame(() => {
          if (!current()) return;
          segments = ready;
          render();
        });
      },
      (error) => {
        if (error !== SUPERSEDED) console.warn('highlight failed; showing the plain result', error);
      },
    );
  }

  function startRewrite(text, slot, regenerate = false) {
    if (isBlank(text)) return;
    const number = ++state.requestCounter;
    cancelHighlight();
    state.result = '';
    state.error = null;
    state.notice = '';
    state.question = '';
    state.status = 'loading';
    segments = null;
    render();

    const note = slot.note.trim();
    const onChunk = new Channel();
    onChunk.onmessage = (piece) => {
      if (number !== state.requestCounter) return;
      state.status = 'streaming';
      state.result += typeof piece === 'string' ? piece : String(piece);
      render();
    };
    invoke('rewrite', {
      args: { text, preset: slot.base, note: note === '' ? null : note, regenerate },
      onChunk,
    }).then(
      () => {
        if (number !== state.requestCounter) return;
        finishRewrite();
        render();
      },
      (failure) => {
        if (number !== state.requestCounter) return;
        state.error = toServerError(failure);
        state.status = 'error';
        render();
      },
    );
  }

  function chooseSlot(slot) {
    if (!slot) return;
    state.chosenSlotId = slot.id;
    setSetting('lastSlotId', slot.id).catch(() => {});
    if (!isBlank(state.source) && (state.status !== 'idle' || !editorMode())) {
      startRewrite(state.source, slot);
    } else {
      render();
    }
  }

  function close() {
    state.requestCounter++;
    cancelHighlight();
    invoke('hide_popup').catch(() => {});
  }

  /** Resolves true once copied and flashed, false when the copy failed. */
  async function copy(message = '복사했어요', then = null) {
    try {
      await invoke('copy_text', { text: state.result });
    } catch {
      return false; // no flash, and in editor mode the popup stays open
    }
    const token = ++flashToken;
    state.flash = message;
    render();
    if (then) {
      setTimeout(() => {
        if (token === flashToken) then();
      }, CLOSE_AFTER_COPY_MS);
    } else {
      setTimeout(() => {
        if (token !== flashToken) return;
        state.flash = '';
        render();
      }, FLASH_MS);
    }
    return true;
  }

  function confirm() {
    if (state.status !== 'done' || state.result === '' || confirmedIn === openCounter) return;
    // A terminal's shell may run each line as it arrives: several lines go in only on a yes.
    const needsYes = !editorMode() && state.terminal && isMultiline(state.result);
    if (needsYes && !state.question) {
      state.question = MULTILINE_QUESTION;
      render();
      return;
    }
    const opening = openCounter;
    confirmedIn = opening;
    // A refused paste or a failed copy leaves the popup open, and Enter may try again.
    const again = () => {
      if (confirmedIn === opening) confirmedIn = null;
    };
    if (editorMode()) {
      copy('복사했어요. 원하는 곳에 붙여넣으세요.', close).then((copied) => {
        if (!copied) again();
      });
    } else {
      const args = needsYes ? { text: state.result, confirmedMultiline: true } : { text: state.result };
      invoke('replace_selection', args).catch(again);
    }
  }

  async function open(payload) {
    state.requestCounter++;
    cancelHighlight();
    const openNumber = ++openCounter;
    let snapshot;
    try {
      snapshot = await loadSettings();
    } catch (error) {
      // The popup must still open; keep the chips it already has.
      console.warn('settings could not be loaded', error);
      snapshot = { slots: state.slots, lastSlotId: state.chosenSlotId };
    }
    if (openNumber !== openCounter) return; // a newer opening owns the screen

    state.slots = snapshot.slots;
    state.chosenSlotId = snapshot.lastSlotId;
    state.reason = typeof payload?.reason === 'string' ? payload.reason : 'manual';
    state.source = typeof payload?.text === 'string' ? payload.text : '';
    state.terminal = payload?.terminal === true;
    state.result = '';
    state.error = null;
    state.flash = '';
    state.notice = '';
    state.question = '';
    flashToken++;
    state.sourceOpen = false;
    state.status = 'idle';
    segments = null;
    render();

    if (editorMode()) view.focusTextBox();
    else startRewrite(state.source, currentSlot());
  }

  // The backend could not paste `text` (it could not put it on the clipboard, or the window it
  // came from is gone: reason "windowGone"), so nothing was pasted; it shows the popup again
  // (without an opening of its own) for the user to retry or copy. This counts
  // as a new opening: whatever still streams is dropped, and Enter may confirm once more.
  function pasteFailed(payload) {
    const text = typeof payload?.text === 'string' ? payload.text : '';
    state.requestCounter++;
    openCounter++;
    // Still the screen that pasted it: keep its source and its highlight. Otherwise the
    // source is gone, and the text is shown as it is.
    const unchanged = !editorMode() && state.status === 'done' && state.result === text;
    if (!unchanged) {
      cancelHighlight();
      state.source = '';
      state.sourceOpen = false;
      segments = null;
    }
    state.reason = 'grabbed';
    state.result = text;
    state.error = null;
    state.flash = '';
    flashToken++;
    state.notice = payload?.reason === 'windowGone' ? WINDOW_GONE_NOTICE : PASTE_FAILED_NOTICE;
    state.question = '';
    if (unchanged && segments === null) {
      finishRewrite(); // its comparison was stopped when the popup hid
    } else {
      state.status = 'done';
    }
    render();
  }

  // Compositions as the page sees them, for the Escape that only ends one. An engine may keep
  // an Escape for itself while its Hanja list is open (ibus-hangul closes the list, and the page
  // sees only the key-up); that was the composition's Escape, and the next one closes.
  let composing = false;
  let compositionEndedAt = null; // until the key-up of the key that ended it
  let escapeKeptByEngine = false;
  document.addEventListener(
    'compositionstart',
    () => {
      composing = true;
      escapeKeptByEngine = false;
    },
    true,
  );
  document.addEventListener(
    'compositionend',
    () => {
      composing = false;
      compositionEndedAt = performance.now();
    },
    true,
  );
  const imeBusy = () =>
    !escapeKeptByEngine &&
    (composing || (compositionEndedAt !== null && performance.now() - compositionEndedAt <= COMPOSITION_KEY_MS));
  const noteEscape = (event) => {
    if ((event.key === 'Escape' || event.code === 'Escape') && (event.isComposing || composing))
      escapeKeptByEngine = true;
  };

  function keyContext() {
    const selection = window.getSelection();
    return {
      status: state.status,
      inTextBox: view.inTextBox(),
      sourceBlank: isBlank(state.source),
      resultEmpty: state.result === '',
      hasSelection: selection !== null && !selection.isCollapsed && selection.toString() !== '',
      imeBusy: imeBusy(),
    };
  }

  function act(hit) {
    const n = state.slots.length;
    switch (hit.action) {
      case 'close':
        // Esc answers the question "no" and leaves the popup as it was.
        if (state.question) {
          state.question = '';
          render();
          return undefined;
        }
        return close();
      case 'confirm':
        return confirm();
      case 'rewrite':
        return startRewrite(state.source, currentSlot());
      case 'next-slot':
        return chooseSlot(state.slots[(currentIndex() + 1) % n]);
      case 'previous-slot':
        return chooseSlot(state.slots[(currentIndex() + n - 1) % n]);
      case 'choose-slot':
        return chooseSlot(state.slots[hit.slot]);
      case 'regenerate':
        return startRewrite(state.source, currentSlot(), true);
      case 'copy':
        return copy();
      default:
        return undefined;
    }
  }

  // A key-down the input method took without naming the key: its key-up says which it was.
  let unnamedDown = false;

  function onKeyDown(event) {
    const context = keyContext();
    noteEscape(event);
    unnamedDown = event.keyCode === 229 && isUnidentified(event) && !context.inTextBox && !event.repeat;
    const hit = keyAction(event, context);
    if (!hit) return;
    if (hit.suppress) event.preventDefault();
    act(hit);
  }

  function onKeyUp(event) {
    noteEscape(event);
    // Whatever key ended a composition, its key-up closes that moment.
    compositionEndedAt = null;
    if (!unnamedDown) return;
    unnamedDown = false;
    const hit = keyUpAction(event, keyContext());
    if (hit) act(hit);
  }

  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('keyup', onKeyUp);
  listen('popup:open', (payload) => {
    open(payload);
  });
  listen('popup:pasteFailed', pasteFailed);
  // A hidden popup shows nothing: a comparison still running for it is stopped.
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') cancelHighlight();
  });
  render();
}
