// Change highlighting against npm `diff` (diffChars) on the same inputs: a 300-character
// polite rewrite, a 2,000-character one and a 20,000-character one with heavy changes.
// Both compute the same shortest edit script with the same tie-breaks (ours then also
// coarsens it); times are medians of interleaved runs.
//   node bench/ui/highlight.mjs [--quick]   (--quick: one run of the 20,000 case each)
import { diffChars } from 'diff';
import { highlight, rawRuns } from '../../ui/highlight.js';
import { rewritePair } from './corpus.mjs';

const quick = process.argv.includes('--quick');
const CASES = [
  { name: '300 chars, polite rewrite', pair: rewritePair(300, { seed: 3 }), runs: 41 },
  { name: '2,000 chars, polite rewrite', pair: rewritePair(2000, { seed: 4 }), runs: 11 },
  // diffChars needs minutes here on a busy machine, so one run each.
  { name: '20,000 chars, heavy changes', pair: rewritePair(20000, { seed: 5, heavy: true }), runs: 1 },
];

function time(fn) {
  const start = performance.now();
  fn();
  return performance.now() - start;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

console.log(
  'case'.padEnd(30),
  'N'.padStart(6),
  'M'.padStart(6),
  'ours ms'.padStart(10),
  'diffChars ms'.padStart(13),
  'ratio'.padStart(7),
);
for (const { name, pair, runs } of CASES) {
  const { source, rewrite } = pair;
  // Same raw runs as the reference, or the comparison is meaningless.
  const ours = rawRuns(source, rewrite);
  if (runs > 1) {
    const theirs = diffChars(source, rewrite);
    if (ours.length !== theirs.length || ours.some((r, i) => r.text !== theirs[i].value)) {
      throw new Error(`${name}: raw runs differ from diffChars`);
    }
    for (let i = 0; i < 3; i++) {
      highlight(source, rewrite);
      diffChars(source, rewrite);
    } // warm up both
  }
  const a = [];
  const b = [];
  const count = quick && runs === 1 ? 1 : runs;
  for (let i = 0; i < count; i++) {
    a.push(time(() => highlight(source, rewrite)));
    b.push(time(() => diffChars(source, rewrite)));
  }
  const ma = median(a);
  const mb = median(b);
  console.log(
    name.padEnd(30),
    String(Array.from(source).length).padStart(6),
    String(Array.from(rewrite).length).padStart(6),
    ma.toFixed(2).padStart(10),
    mb.toFixed(2).padStart(13),
    `${(mb / ma).toFixed(1)}x`.padStart(7),
  );
}
