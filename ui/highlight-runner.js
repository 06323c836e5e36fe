// Decides where a comparison runs. Short ones run at once on the page; one that would keep
// the page busy longer than a frame or two moves to a Web Worker and its result arrives
// later. Both give the same segments: it is the same code.
import { highlightBefore } from './highlight.js';

// The page's budget for a comparison on the main thread. Past this a user notices keys and
// the caret stalling; the worker takes over, having wasted at most this much.
export const MAIN_THREAD_BUDGET_MS = 30;

// Below this many token pairs the worst case (every token changed) still finishes well
// inside the budget, so the clock is not even consulted.
const ALWAYS_SYNC_WORK = 200_000;

let worker = null;
let nextRequest = 1;
const waiting = new Map(); // request id -> {resolve, reject}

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
 * Stops the comparison still running in the worker, if there is one; its promise rejects
 * with SUPERSEDED. A long one holds a core for minutes, for a result nobody will see once
 * the popup has closed or moved on.
 */
export function cancelHighlight() {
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
 * Segments of `newText` against `oldText`: an array when they were computed at once, or a
 * promise of one when the comparison went to the worker.
 */
export function scheduleHighlight(oldText, newText, budgetMs = MAIN_THREAD_BUDGET_MS) {
  const deadline = worstCaseWork(oldText, newText) <= ALWAYS_SYNC_WORK
    ? Infinity
    : performance.now() + budgetMs;
  const segments = highlightBefore(oldText, newText, deadline);
  return segments ?? inWorker(oldText, newText);
}
