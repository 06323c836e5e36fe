// The page's longest main-thread task while a 20,000-character result streams in and is
// highlighted, measured with the Long Tasks API in Debian's Chromium. The comparison of a
// result this size takes seconds, so it must leave the main thread (see highlight-runner.js).
//   node bench/ui/long-task.mjs
import { startServer, launchBrowser, openPage, until } from '../../tests/ui/harness.mjs';
import { rewritePair } from './corpus.mjs';

const PIECE = 100; // characters per streamed piece, about what the service sends at a time
const { source, rewrite } = rewritePair(20000, { seed: 5, heavy: true });

const server = await startServer();
const browser = await launchBrowser();
try {
  const { page, backend } = await openPage(browser, server, {
    initScripts: [
      () => {
        window.__longTasks = [];
        new PerformanceObserver((list) => {
          for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
        }).observe({ type: 'longtask', buffered: true });
      },
    ],
  });
  const mark = () => page.evaluate(() => performance.now());
  const tasksSince = (t) => page.evaluate((from) => window.__longTasks.filter((e) => e.start >= from), t);

  await backend.emit('popup:open', { text: source, reason: 'grabbed' });
  const call = await backend.nextCall('rewrite');
  const streamStart = await mark();
  for (let i = 0; i < rewrite.length; i += PIECE) await call.chunk(rewrite.slice(i, i + PIECE));
  const doneAt = await mark();
  const wall = Date.now();
  await call.resolve(null);
  await until(page, () => document.querySelector('.result-text .added') !== null, undefined, { timeoutMs: 600_000 });
  const highlightedMs = Date.now() - wall;
  // Let the observer deliver the last entries.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));

  const streaming = (await tasksSince(streamStart)).filter((e) => e.start < doneAt);
  const highlighting = await tasksSince(doneAt);
  const longest = (xs) => (xs.length ? Math.max(...xs.map((e) => e.duration)).toFixed(0) : '0 (none over 50)');
  const counts = await page.evaluate(() => ({
    added: document.querySelectorAll('.result-text .added').length,
    removed: document.querySelectorAll('.original-text .removed').length,
  }));
  console.log(
    `source ${source.length} chars, result ${rewrite.length} chars in ${Math.ceil(rewrite.length / PIECE)} pieces`,
  );
  console.log(`streaming:    ${streaming.length} long tasks, longest ${longest(streaming)} ms`);
  console.log(
    `highlighting: ${highlighting.length} long tasks, longest ${longest(highlighting)} ms; highlight shown ${highlightedMs} ms after the result finished`,
  );
  console.log(`highlighted: ${counts.added} added and ${counts.removed} removed stretches`);
} finally {
  await browser.close();
  await server.close();
}
