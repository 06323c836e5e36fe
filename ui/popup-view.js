// Draws the popup screen from its state. Parts are rebuilt only when what they show has
// changed, so the text box keeps its caret, a mouse selection in the result survives a
// flash, and streamed pieces are appended rather than redrawn.
import { copyKeyCap } from './host.js';
import { headOfRuns, LineBlocks, runNodes } from './result-lines.js';

export const NOTICES = {
  noSelection: '선택한 문장을 가져오지 못했어요. 여기에 붙여넣거나 입력해 주세요.',
  needsPermission: '문장을 가져오고 바꾸려면 손쉬운 사용 권한이 필요해요.',
};

const SETTINGS_CODES = new Set(['no_code', 'invalid_code', 'invalid_key']);

// The collapsed source panel shows one line: laying out the whole of a long source on it would
// cost hundreds of milliseconds for the first few dozen characters that fit. This many is
// several panel widths, so the line still ends in its ellipsis; opened, the panel has it all.
const SOURCE_PREVIEW_CHARS = 500;

/** Creates an element; text is always set as text, never parsed as markup. */
function el(tag, { className, text, attrs } = {}, children = []) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  for (const [name, value] of Object.entries(attrs ?? {})) node.setAttribute(name, value);
  for (const child of children) if (child) node.append(child);
  return node;
}

/** Buttons stay out of the focus order and never take the focus from the text box. */
function button(className, { text, title, onClick, children = [] } = {}) {
  const node = el('button', { className, text, attrs: { type: 'button', tabindex: '-1' } }, children);
  if (title) node.title = title;
  node.addEventListener('mousedown', (event) => event.preventDefault());
  node.addEventListener('click', onClick);
  return node;
}

function keyCap(text) {
  return el('span', { className: 'key', text, attrs: { 'aria-hidden': 'true' } });
}

/**
 * One view of the highlight: every segment but the hidden kind, each its own inline element;
 * with `limit`, only as many segments as it takes to reach that many characters.
 */
function segmentRuns(segments, hiddenKind, markedKind, limit = Infinity) {
  const runs = [];
  let length = 0;
  for (const segment of segments) {
    if (length >= limit) break;
    if (segment.kind === hiddenKind) continue;
    runs.push({ text: segment.text, className: segment.kind === markedKind ? markedKind : '' });
    length += segment.text.length;
  }
  return runs;
}

export class PopupView {
  /** `actions`: chooseSlot(index), openSettings(), toggleSource(), confirm(), regenerate(), copy(), close(), input(text). */
  constructor(root, actions) {
    this.actions = actions;
    this.root = root;
    root.classList.add('popup');
    root.replaceChildren();

    this.chips = el('div', { className: 'chips', attrs: { role: 'tablist', 'aria-label': '받는 사람' } });
    this.notice = el('div', { className: 'notice', attrs: { role: 'note' } });
    this.textBox = el('textarea', {
      className: 'source-input',
      attrs: { placeholder: '고칠 문장을 입력하고 Enter', spellcheck: 'false', 'aria-label': '고칠 문장' },
    });
    this.textBox.addEventListener('input', () => actions.input(this.textBox.value));
    this.result = el('section', { className: 'result', attrs: { 'aria-live': 'polite' } });
    this.originalToggle = button('original-toggle', { onClick: () => actions.toggleSource() });
    this.originalText = el('div', { className: 'original-text' });
    this.originalLines = new LineBlocks(this.originalText);
    this.original = el('div', { className: 'original' }, [this.originalToggle, this.originalText]);
    this.actionBar = el('div', { className: 'actions' });
    root.append(this.chips, this.notice, this.result, this.original, this.actionBar);

    this.drawn = {};
  }

  /** Draws `state`; `view` holds the derived values (editorMode, currentIndex, notice, segments). */
  render(state, view) {
    this.root.dataset.status = state.status;
    this.root.classList.toggle('editor', view.editorMode);
    this.renderChips(state, view);
    this.renderNotice(state);
    const textBoxShown = view.editorMode && state.status === 'idle';
    this.renderMain(state, view, textBoxShown);
    this.renderOriginal(state, view, textBoxShown);
    this.renderActions(state, view);
  }

  changed(part, key) {
    if (this.drawn[part] === key) return false;
    this.drawn[part] = key;
    return true;
  }

  renderChips(state, view) {
    const key = JSON.stringify([state.slots.map((s) => [s.id, s.label, s.note]), view.currentIndex]);
    if (!this.changed('chips', key)) return;
    const chips = state.slots.map((slot, index) => {
      const active = index === view.currentIndex;
      const chip = button(active ? 'chip active' : 'chip', {
        title: slot.note !== '' ? slot.note : undefined,
        onClick: () => this.actions.chooseSlot(index),
        children: [
          el('span', { className: 'chip-num', text: String(index + 1) }),
          el('span', { className: 'chip-label', text: slot.label }),
        ],
      });
      chip.setAttribute('role', 'tab');
      chip.setAttribute('aria-selected', String(active));
      return chip;
    });
    const settings = button('icon-button', {
      text: '\u2699\uFE0E',
      title: '설정',
      onClick: () => this.actions.openSettings(),
    });
    settings.setAttribute('aria-label', '설정');
    this.chips.replaceChildren(...chips, settings);
  }

  renderNotice(state) {
    const text = state.question || state.notice || NOTICES[state.reason];
    if (!this.changed('notice', text ?? '')) return;
    this.notice.hidden = !text;
    this.notice.classList.toggle('question', !!state.question);
    this.notice.replaceChildren();
    if (!text) return;
    if (state.question) {
      this.notice.append(
        el('span', { className: 'notice-text', text, attrs: { role: 'alert' } }),
        el('span', { className: 'notice-keys' }, [keyCap('↵'), ' 붙여 넣기 ', keyCap('esc'), ' 취소']),
      );
      return;
    }
    // A notice of the screen's own (a paste that did not happen) is news, so it is read out.
    this.notice.append(
      el('span', { className: 'notice-text', text, attrs: state.notice ? { role: 'alert' } : undefined }),
    );
    if (state.reason === 'needsPermission') {
      this.notice.append(button('link', { text: '권한 설정하기', onClick: () => this.actions.openSettings() }));
    }
  }

  renderMain(state, view, textBoxShown) {
    if (textBoxShown) {
      if (this.textBox.value !== state.source) this.textBox.value = state.source;
      if (this.changed('main', 'text-box')) this.result.replaceWith(this.textBox);
      return;
    }
    if (this.drawn.main === 'text-box') {
      // A text box taken away while it has the focus leaves the input method engaged with
      // nothing (WebKitGTK), and every later key then reaches the page as an unnamed IME key
      // (229, "Unidentified"): R and the digits would stop working. Let go of it first.
      if (document.activeElement === this.textBox) this.textBox.blur();
      this.textBox.replaceWith(this.result);
      this.drawn.main = undefined;
    }

    if (state.status === 'streaming' && this.drawn.main === 'status:streaming' && this.resultLines) {
      // Pieces only ever append to the result, so append what is new.
      const shown = this.resultLines.text.length;
      if (state.result.length > shown) {
        this.resultLines.append(state.result.slice(shown));
        const last = this.resultLines.lastBlock();
        if (this.caret.parentNode !== last) last.append(this.caret);
      }
      return;
    }
    let key;
    if (state.status === 'error') key = state.error;
    else if (state.status === 'done') key = view.segments ?? `done:${state.result}`;
    else key = `status:${state.status}`;
    if (!this.changed('main', key)) return;
    const lines = this.resultLines;
    this.resultLines = null;

    switch (state.status) {
      case 'loading':
        this.result.replaceChildren(el('div', { className: 'placeholder', text: '다듬는 중…' }));
        break;
      case 'error': {
        const parts = [
          el('p', { className: 'error', text: state.error.message, attrs: { 'data-code': state.error.code } }),
        ];
        if (SETTINGS_CODES.has(state.error.code)) {
          parts.push(button('link', { text: '설정 열기', onClick: () => this.actions.openSettings() }));
        }
        this.result.replaceChildren(...parts);
        break;
      }
      case 'streaming': {
        const text = el('div', { className: 'result-text' });
        this.result.replaceChildren(text);
        this.resultLines = new LineBlocks(text);
        this.resultLines.append(state.result);
        // In the last line, which is short, rather than after the whole text: beside a
        // box of its own the text can no longer be laid out one line at a time.
        this.caret = el('span', { className: 'caret', attrs: { 'aria-hidden': 'true' } });
        this.resultLines.lastBlock().append(this.caret);
        break;
      }
      case 'done': {
        // The streamed lines stay on screen as they are (laying out a long result afresh
        // holds the page); the highlight, once there, replaces them line by line.
        this.caret?.remove();
        this.caret = null;
        if (lines && lines.text === state.result && lines.container.parentNode === this.result) {
          this.resultLines = lines;
        } else {
          const text = el('div', { className: 'result-text' });
          this.result.replaceChildren(text);
          this.resultLines = new LineBlocks(text);
        }
        const runs = view.segments ? segmentRuns(view.segments, 'removed', 'added') : [{ text: state.result }];
        if (view.segments || this.resultLines.text !== state.result) this.resultLines.draw(state.result, runs);
        break;
      }
      default:
        this.result.replaceChildren();
    }
    // Lines no longer on screen need no more slices.
    if (lines && lines !== this.resultLines) lines.stop();
  }

  renderOriginal(state, view, textBoxShown) {
    const shown = state.source !== '' && !textBoxShown;
    this.original.hidden = !shown;
    this.original.classList.toggle('open', state.sourceOpen);
    const toggleText = `원문 ${state.sourceOpen ? '▾' : '▸'}`;
    if (this.originalToggle.textContent !== toggleText) this.originalToggle.textContent = toggleText;
    this.originalToggle.setAttribute('aria-expanded', String(state.sourceOpen));
    if (!shown) return;
    const segments = state.status === 'done' ? view.segments : null;
    const content = segments ?? state.source;
    if (this.drawn.original === content && this.drawn.originalOpen === state.sourceOpen) return;
    this.drawn.original = content;
    this.drawn.originalOpen = state.sourceOpen;
    const limit = state.sourceOpen ? Infinity : SOURCE_PREVIEW_CHARS;
    const runs = segments ? segmentRuns(segments, 'added', 'removed', limit) : [{ text: state.source }];
    if (state.sourceOpen) {
      this.originalLines.draw(state.source, runs);
      return;
    }
    this.originalLines.clear(runNodes(headOfRuns(runs, SOURCE_PREVIEW_CHARS)));
  }

  renderActions(state, view) {
    const key = JSON.stringify([state.flash, view.editorMode, state.status, view.sourceBlank]);
    if (!this.changed('actions', key)) return;
    if (state.flash) {
      this.actionBar.replaceChildren(el('div', { className: 'flash', text: state.flash, attrs: { role: 'status' } }));
      return;
    }
    const done = state.status === 'done';
    const action = (className, cap, label, onClick, enabled) => {
      const node = button(className, {
        onClick,
        children: [keyCap(cap), el('span', { className: 'action-label', text: label })],
      });
      node.disabled = !enabled;
      return node;
    };
    const bar = [
      action('action primary', '↵', view.editorMode ? '복사' : '바꾸기', () => this.actions.confirm(), done),
      action('action', 'R', '다시', () => this.actions.regenerate(), !view.sourceBlank && state.status !== 'loading'),
    ];
    if (!view.editorMode) bar.push(action('action', copyKeyCap(), '복사', () => this.actions.copy(), done));
    bar.push(el('div', { className: 'spacer' }));
    bar.push(action('action', 'esc', '닫기', () => this.actions.close(), true));
    this.actionBar.replaceChildren(...bar);
  }

  focusTextBox() {
    if (this.textBox.isConnected) this.textBox.focus();
  }

  inTextBox() {
    return document.activeElement === this.textBox;
  }
}
