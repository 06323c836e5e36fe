// Long texts in the popup are drawn a line at a time. The engine lays out a block of text as one
// paragraph: change anything in it, or put a non-text box such as the caret inside it, and the
// whole paragraph is laid out again. With every hard line break in a block of its own, a new
// piece only lays out the line it lands on, and a finished highlight can replace the lines a
// few at a time, one frame apart, instead of holding the page for the whole text.
//
// Each block keeps its line's break as its last character. Laid out with the text's own
// white-space rules that shows exactly as the one text would (an empty line still has its
// height, a break at the very end adds none), and the container's text is the text unchanged.

// Below this many characters a text is drawn in one go: it takes a few milliseconds.
const SLICED_CHARS = 4000;
// About what a frame can lay out while the page stays responsive.
const SLICE_CHARS = 400;

/**
 * Reads runs of text ({ text, className }) a line at a time: `next()` gives the next line's
 * runs, its break staying at the end of the run it was in, and null after the last line. Empty
 * runs are dropped; a text that ends with a break ends with an empty line, as the text would.
 * Reading a line costs only that line, so a slice of a long text costs only the slice.
 */
class LineReader {
  constructor(runs) {
    this.runs = runs;
    this.run = 0;
    this.offset = 0;
    this.done = false;
  }

  next() {
    if (this.done) return null;
    const line = [];
    while (this.run < this.runs.length) {
      const { text, className } = this.runs[this.run];
      const end = text.indexOf('\n', this.offset);
      const stop = end < 0 ? text.length : end + 1;
      if (stop > this.offset) line.push({ text: text.slice(this.offset, stop), className });
      if (end < 0 || stop === text.length) {
        this.run++;
        this.offset = 0;
      } else {
        this.offset = stop;
      }
      if (end >= 0) return line;
    }
    this.done = true;
    return line;
  }
}

/** Every line of runs at once (see LineReader). */
export function splitLines(runs) {
  const reader = new LineReader(runs);
  const lines = [];
  for (let line = reader.next(); line !== null; line = reader.next()) lines.push(line);
  return lines;
}

/**
 * The nodes of runs of text: a run without `className` is plain text, any other its own
 * inline element (an empty `className` gives it no class).
 */
export function runNodes(runs) {
  const fragment = document.createDocumentFragment();
  for (const run of runs) {
    if (run.className === undefined) {
      fragment.append(document.createTextNode(run.text));
      continue;
    }
    const span = document.createElement('span');
    if (run.className) span.className = run.className;
    span.textContent = run.text;
    fragment.append(span);
  }
  return fragment;
}

/** The first `limit` UTF-16 units of runs, never ending between the halves of a pair. */
export function headOfRuns(runs, limit) {
  const out = [];
  let left = limit;
  for (const run of runs) {
    if (left <= 0) break;
    if (run.text.length <= left) {
      out.push(run);
      left -= run.text.length;
      continue;
    }
    let cut = left;
    const unit = run.text.charCodeAt(cut - 1);
    if (unit >= 0xd800 && unit <= 0xdbff) cut--;
    if (cut > 0) out.push({ ...run, text: run.text.slice(0, cut) });
    break;
  }
  return out;
}

function lineBlock(runs) {
  const block = document.createElement('div');
  block.append(runNodes(runs));
  return block;
}

export class LineBlocks {
  constructor(container) {
    this.container = container;
    this.text = ''; // what the container shows, once every slice is in
    this.tail = null; // the text node a streamed piece goes on
    this.drawing = 0; // a newer drawing makes the slices of an older one stop
  }

  /** Stops the slices still to come; what is drawn stays. */
  stop() {
    this.drawing++;
  }

  /** Empties the container, or shows `nodes` in it as they are, outside any line. */
  clear(...nodes) {
    this.drawing++;
    this.container.replaceChildren(...nodes);
    this.text = '';
    this.tail = null;
  }

  /** The block the text ends in, where a caret goes. */
  lastBlock() {
    if (!this.container.lastChild) this.startLine();
    return this.container.lastChild;
  }

  startLine() {
    const block = document.createElement('div');
    this.tail = document.createTextNode('');
    block.append(this.tail);
    this.container.append(block);
  }

  /** Adds a streamed piece at the end; only the lines it touches are laid out again. */
  append(piece) {
    if (piece === '') return;
    if (!this.tail) {
      this.drawing++;
      this.startLine();
    }
    let start = 0;
    for (;;) {
      const end = piece.indexOf('\n', start);
      if (end < 0) {
        if (start < piece.length) this.tail.appendData(piece.slice(start));
        break;
      }
      this.tail.appendData(piece.slice(start, end + 1));
      this.startLine();
      start = end + 1;
    }
    this.text += piece;
  }

  /**
   * Shows `runs` ({ text, className }), whose texts joined are `text`. A long text goes in
   * line by line, in slices a frame apart, top first. Over the same text (its highlight
   * arriving) each slice replaces lines already shown, so the text never changes under the
   * reader; another text starts from an empty container, never beside a stale one.
   */
  draw(text, runs) {
    const drawing = ++this.drawing;
    if (text !== this.text) this.container.replaceChildren();
    this.tail = null;
    this.text = text;
    const reader = new LineReader(runs);
    const blocks = this.container.children;
    let next = 0;
    const slice = (budget) => {
      let used = 0;
      while (used < budget) {
        const line = reader.next();
        if (line === null) {
          while (blocks.length > next) this.container.lastChild.remove();
          return true;
        }
        const block = lineBlock(line);
        if (next < blocks.length) blocks[next].replaceWith(block);
        else this.container.append(block);
        for (const run of line) used += run.text.length;
        next++;
      }
      return false;
    };
    if (text.length < SLICED_CHARS) {
      slice(Infinity);
      return;
    }
    const step = () => {
      if (drawing !== this.drawing) return;
      if (!slice(SLICE_CHARS)) requestAnimationFrame(step);
    };
    // Even the first slice waits for a frame: the task that brought the text has done its
    // own work already, and the slice's layout should not add to it.
    requestAnimationFrame(step);
  }
}
