// Change highlighting: a character comparison of the source and the rewrite, coarsened so
// that an edit inside a word marks the whole changed stretch.
//
// The comparison is the greedy forward Myers O(ND) walk with fixed tie-breaks (the step
// that reaches further into the old text wins, an addition wins a tie), pruned by the
// diagonals that already touched an edge. Its output must be exactly reproducible, so the
// tie-breaks are not to be "improved". Paths share their run lists: a run list is a chain
// of nodes in typed arrays, each pointing at its predecessor, and a path that grows copies
// only its last node.

const SAME = 0;
const ADDED = 1;
const REMOVED = 2;
const KIND_NAMES = ['same', 'added', 'removed'];

const ABSENT = -2; // no path stored on this diagonal
const NO_RUNS = -1; // a path that has no runs yet

/** Code points of a text; an unpaired surrogate is a token of its own. */
export function codePoints(text) {
  const out = new Int32Array(text.length);
  const starts = new Int32Array(text.length + 1);
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    starts[n] = i;
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        out[n++] = ((c - 0xd800) << 10) + (d - 0xdc00) + 0x10000;
        i++;
        continue;
      }
    }
    out[n++] = c;
  }
  starts[n] = text.length;
  return { tokens: out.subarray(0, n), starts: starts.subarray(0, n + 1) };
}

/** Run nodes in typed arrays, with a collector so long comparisons stay in bounded memory. */
class RunPool {
  constructor(capacity = 1024) {
    this.kind = new Uint8Array(capacity);
    this.len = new Int32Array(capacity);
    this.prev = new Int32Array(capacity);
    this.size = 0;
    this.capacity = capacity;
    this.scratch = new Int32Array(0); // renumbering table, reused between collections
  }

  add(kind, len, prev) {
    const i = this.size++;
    this.kind[i] = kind;
    this.len[i] = len;
    this.prev[i] = prev;
    return i;
  }

  /** `head` grown by one token of `kind`: the last run lengthened, or a new run. */
  extend(head, kind) {
    if (head >= 0 && this.kind[head] === kind) return this.add(kind, this.len[head] + 1, this.prev[head]);
    return this.add(kind, 1, head);
  }

  /**
   * Makes room for `needed` more nodes. Only nodes reachable from a stored path are live;
   * they are packed to the front (order kept, so a predecessor's index stays below its
   * successor's) and the heads are renumbered. Capacity doubles whenever live nodes fill
   * more than a quarter of it, so each collection frees at least three quarters and the
   * cost per node stays constant.
   */
  reserve(needed, heads, lo, hi) {
    if (this.size + needed <= this.capacity) return;
    const renumber = this.scratch.length >= this.size ? this.scratch : (this.scratch = new Int32Array(this.capacity));
    renumber.fill(-1, 0, this.size);
    for (let d = lo; d <= hi; d++) {
      for (let i = heads[d]; i >= 0 && renumber[i] === -1; i = this.prev[i]) renumber[i] = 0;
    }
    let live = 0;
    for (let i = 0; i < this.size; i++) {
      if (renumber[i] === -1) continue;
      renumber[i] = live;
      this.kind[live] = this.kind[i];
      this.len[live] = this.len[i];
      const p = this.prev[i];
      this.prev[live] = p >= 0 ? renumber[p] : p;
      live++;
    }
    for (let d = lo; d <= hi; d++) if (heads[d] >= 0) heads[d] = renumber[heads[d]];
    this.size = live;
    if (live + needed > this.capacity / 4) {
      const capacity = Math.max(this.capacity * 2, 4 * (live + needed));
      const grow = (Type, old) => {
        const a = new Type(capacity);
        a.set(old.subarray(0, live));
        return a;
      };
      this.kind = grow(Uint8Array, this.kind);
      this.len = grow(Int32Array, this.len);
      this.prev = grow(Int32Array, this.prev);
      this.capacity = capacity;
    }
  }

  /** The run list ending at `head`, first run first, as parallel arrays. */
  unwind(head) {
    let count = 0;
    for (let i = head; i >= 0; i = this.prev[i]) count++;
    const kinds = new Uint8Array(count);
    const lens = new Int32Array(count);
    for (let i = head, j = count - 1; i >= 0; i = this.prev[i], j--) {
      kinds[j] = this.kind[i];
      lens[j] = this.len[i];
    }
    return { kinds, lens };
  }
}

// How many diagonal steps run between two looks at the clock; a look costs far more than
// a step, and a few thousand steps take well under a millisecond.
const STEPS_PER_CLOCK_CHECK = 4096;

/** Consumes equal tokens after old position x on diagonal k; returns the new old position. */
function slide(a, b, x, k) {
  const n = a.length;
  const m = b.length;
  let y = x - k;
  while (x + 1 < n && y + 1 < m && a[x + 1] === b[y + 1]) {
    x++;
    y++;
  }
  return x;
}

/**
 * Raw runs of the shortest edit script from `a` (old tokens) to `b` (new tokens), as
 * {kinds, lens}; or null when `deadline` (a performance.now() value) passed first.
 */
export function compareTokens(a, b, deadline = Infinity) {
  const n = a.length;
  const m = b.length;
  const pool = new RunPool();

  // Diagonal k = old consumed − new consumed, stored at k + offset; one spare each side
  // for the k − 1 / k + 1 lookups at the extremes.
  const offset = n + m + 1;
  const heads = new Int32Array(2 * offset + 1).fill(ABSENT);
  const oldPos = new Int32Array(2 * offset + 1);

  let x = slide(a, b, -1, 0);
  let head = x >= 0 ? pool.add(SAME, x + 1, NO_RUNS) : NO_RUNS;
  if (x + 1 >= n && x + 1 >= m) return pool.unwind(head);
  heads[offset] = head;
  oldPos[offset] = x;

  // The diagonals still worth trying. Integers rather than ±Infinity keep the loop in small
  // integers; no diagonal lies outside ±(N + M), so these are as good as unbounded.
  let lower = -offset;
  let upper = offset;
  let steps = 0;
  for (let d = 1; d <= n + m; d++) {
    for (let k = Math.max(lower, -d); k <= Math.min(upper, d); k += 2) {
      if (++steps === STEPS_PER_CLOCK_CHECK) {
        steps = 0;
        if (performance.now() > deadline) return null;
      }
      if (pool.size + 2 > pool.capacity) pool.reserve(2, heads, offset - d - 1, offset + d + 1);
      const at = k + offset;
      const removeHead = heads[at - 1];
      const removePos = oldPos[at - 1];
      if (removeHead !== ABSENT) heads[at - 1] = ABSENT; // nobody else will take it
      const addHead = heads[at + 1];
      const addPos = oldPos[at + 1];

      let canAdd = false;
      if (addHead !== ABSENT) {
        const newIndex = addPos - k;
        canAdd = newIndex >= 0 && newIndex < m;
      }
      const canRemove = removeHead !== ABSENT && removePos + 1 < n;
      if (!canAdd && !canRemove) {
        heads[at] = ABSENT;
        continue;
      }

      let pos;
      if (!canRemove || (canAdd && removePos < addPos)) {
        pos = addPos;
        head = pool.extend(addHead, ADDED);
      } else {
        pos = removePos + 1;
        head = pool.extend(removeHead, REMOVED);
      }
      const slid = slide(a, b, pos, k);
      if (slid > pos) head = pool.add(SAME, slid - pos, head);
      pos = slid;

      const newPos = pos - k;
      if (pos + 1 >= n && newPos + 1 >= m) return pool.unwind(head);
      heads[at] = head;
      oldPos[at] = pos;
      if (pos + 1 >= n) upper = Math.min(upper, k - 1);
      if (newPos + 1 >= m) lower = Math.max(lower, k + 1);
    }
  }
  // Unreachable: D = N + M always finishes.
  throw new Error('comparison did not finish');
}

/** Raw runs as [{text, kind}], texts cut from the new text (same, added) or the old (removed). */
export function rawRuns(oldText, newText, deadline = Infinity) {
  const a = codePoints(oldText);
  const b = codePoints(newText);
  const runs = compareTokens(a.tokens, b.tokens, deadline);
  if (runs === null) return null;
  const out = [];
  let i = 0; // tokens of the old text consumed
  let j = 0; // tokens of the new text consumed
  for (let r = 0; r < runs.kinds.length; r++) {
    const kind = runs.kinds[r];
    const len = runs.lens[r];
    if (kind === REMOVED) {
      out.push({ text: oldText.slice(a.starts[i], a.starts[i + len]), kind: 'removed' });
      i += len;
    } else {
      out.push({ text: newText.slice(b.starts[j], b.starts[j + len]), kind: KIND_NAMES[kind] });
      j += len;
      if (kind === SAME) i += len;
    }
  }
  return out;
}

/** The white space trimmed before the "too short to keep" test. */
export function isTrimmedSpace(unit) {
  return (
    (unit >= 0x09 && unit <= 0x0d) ||
    unit === 0x20 ||
    unit === 0xa0 ||
    unit === 0x1680 ||
    (unit >= 0x2000 && unit <= 0x200a) ||
    unit === 0x2028 ||
    unit === 0x2029 ||
    unit === 0x202f ||
    unit === 0x205f ||
    unit === 0x3000 ||
    unit === 0xfeff
  );
}

/** UTF-16 length of `text` without the white space at both ends. */
function trimmedLength(text) {
  let start = 0;
  let end = text.length;
  while (start < end && isTrimmedSpace(text.charCodeAt(start))) start++;
  while (end > start && isTrimmedSpace(text.charCodeAt(end - 1))) end--;
  return end - start;
}

/**
 * Merges raw runs into segments: a short `same` run between two changes is absorbed into
 * both sides, so «Saturday» → «Sunday» marks «un» and «atur», not single letters.
 */
export function coarsen(runs) {
  const segments = [];
  let removed = '';
  let added = '';
  const flush = () => {
    if (removed) segments.push({ text: removed, kind: 'removed' });
    if (added) segments.push({ text: added, kind: 'added' });
    removed = '';
    added = '';
  };
  runs.forEach((run, index) => {
    if (run.kind === 'removed') {
      removed += run.text;
    } else if (run.kind === 'added') {
      added += run.text;
    } else if (index > 0 && index < runs.length - 1 && trimmedLength(run.text) < 2) {
      removed += run.text;
      added += run.text;
    } else {
      flush();
      segments.push({ text: run.text, kind: 'same' });
    }
  });
  flush();
  return segments;
}

/** Segments [{text, kind}] showing how `newText` differs from `oldText`. */
export function highlight(oldText, newText) {
  return coarsen(rawRuns(oldText, newText));
}

/** As highlight, or null when it could not finish before `deadline` (performance.now()). */
export function highlightBefore(oldText, newText, deadline) {
  const runs = rawRuns(oldText, newText, deadline);
  return runs === null ? null : coarsen(runs);
}
