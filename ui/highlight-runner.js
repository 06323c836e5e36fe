// Decides where a comparison runs. Short ones run at once on the page; one that would keep
// the page busy longer than a frame or two moves to a Web Worker and its result arrives
// later. Both give the same segments: it is the same code.
import { highlightBefore } from './highlight.js';

// The page's budget for a comparison on the main thread: about a frame. The try comes right
// after the task that showed the finished result and the frame that drew it; much more on top
// and a user notices keys and the caret stalling. The worker takes over, having wasted at most
// this much.
export const MAIN_THREAD_BUDGET_MS = 16;

// Below this many token pairs the worst case (every token changed) still finishes well
// inside the budget, so the clock is not even consulted.
const ALWAYS_SYNC_WORK = 200_000;

let worker = null;
let nextRequest = 1;
const waiting = new Map(); // request id -> {resolve, reject}
let attempt = null; // the try or the hand-over to the worker still to come: {timer, reject}

function startWorker() {
  const w = new Worker(new URL('./highlight-worker.js', import.meta.url), { type: 'module' });
  w.onmessage = (event) => {
    const { id, segments, error } = event.data ?? {};
    const request = waiting.get(id);
    if (!request) return;
    waiting.delete(id);
    if (Array.isArray(segments)) request.resolve(segments);
    else request.reject(new Error(error ?? 'highlight worker failed'));
  };
  w.onerror = (event) => {
    event.preventDefault?.();
    for (const request of waiting.values()) request.reject(new Error(event.message || 'highlight worker failed'));
    waiting.clear();
    worker = null;
  };
  return w;
}

/** The rejection a superseded comparison gets; callers treat it as "nothing to show". */
export const SUPERSEDED = 'superseded';

/**
 * Stops the comparison still to come or still running in the worker, if there is one; its
 * promise rejects with SUPERSEDED. A long one holds a core for minutes, for a result nobody
 * will see once the popup has closed or moved on.
 */
export function cancelHighlight() {
  if (attempt) {
    clearTimeout(attempt.timer);
    attempt.reject(SUPERSEDED);
    attempt = null;
  }
  if (!worker || waiting.size === 0) return;
  worker.terminate();
  worker = null;
  for (const request of waiting.values()) request.reject(SUPERSEDED);
  waiting.clear();
}

function inWorker(oldText, newText) {
  // Only the newest comparison matters to the popup. A worker still busy with an older,
  // long one would delay it by seconds, so that worker is dropped and a fresh one started.
  cancelHighlight();
  worker ??= startWorker();
  const id = nextRequest++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, oldText, newText });
  });
}

/** Upper bound on the comparison's work: the (N + M) × D of Myers, D at most N + M. */
function worstCaseWork(oldText, newText) {
  const total = oldText.length + newText.length;
  return total * total;
}

/**
 * Segments of `newText` against `oldText`: an array when the comparison is certain to be
 * quick, otherwise a promise of one: a try on the main thread within `budgetMs`, in a task
 * of its own, and past the budget (or with none) the worker.
 */
export function scheduleHighlight(oldText, newText, budgetMs = MAIN_THREAD_BUDGET_MS) {
  if (worstCaseWork(oldText, newText) <= ALWAYS_SYNC_WORK) return highlightBefore(oldText, newText, Infinity);
  if (budgetMs <= 0) return inWorker(oldText, newText);
  cancelHighlight();
  // The try on the main thread waits for a task of its own: the caller has just drawn the
  // finished result, and that drawing plus a whole budget in one task would hold the page
  // for longer than either alone. Starting the worker is a task's worth of work itself, so a
  // failed try hands over in a further one.
  return new Promise((resolve, reject) => {
    inATaskOfItsOwn(() => {
      const segments = highlightBefore(oldText, newText, performance.now() + budgetMs);
      if (segments) resolve(segments);
      else inATaskOfItsOwn(() => inWorker(oldText, newText).then(resolve, reject), reject);
    }, reject);
  });
}

/** Runs step in a later task, unless cancelHighlight comes first (which rejects with SUPERSEDED). */
function inATaskOfItsOwn(step, reject) {
  const timer = setTimeout(() => {
    attempt = null;
    step();
  }, 0);
  attempt = { timer, reject };
}
