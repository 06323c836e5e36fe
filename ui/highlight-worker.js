// Runs long comparisons off the page's main thread. One request in, one answer out:
// {id, oldText, newText} -> {id, segments}.
import { highlight } from './highlight.js';

self.onmessage = (event) => {
  const { id, oldText, newText } = event.data ?? {};
  if (typeof oldText !== 'string' || typeof newText !== 'string') {
    self.postMessage({ id, error: 'texts must be strings' });
    return;
  }
  self.postMessage({ id, segments: highlight(oldText, newText) });
};
