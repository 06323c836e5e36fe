// Deterministic inputs for the page benchmarks: casual work messages and polite rewrites of
// them, concatenated to a target length, with optional extra random edits ("heavy changes").

const PAIRS = [
  ['내일 회의 취소됨', '내일 회의가 취소되었습니다.'],
  ['빨리 해줘', '가능하면 빨리 처리해 주세요.'],
  ['이거 오늘까지 보내줘', '이 자료를 오늘까지 보내 주실 수 있을까요?'],
  ['보고서 다 했어', '보고서 작성을 모두 마쳤습니다.'],
  ['자료 확인했어. 수정할 거 몇 개 있음', '자료 확인했습니다. 수정이 필요한 부분이 몇 가지 있습니다.'],
  ['회의실 3시로 바뀜', '회의실 예약이 3시로 변경되었습니다.'],
  ['견적서 늦어져서 미안. 내일 보낼게', '견적서가 늦어져 죄송합니다. 내일 보내 드리겠습니다.'],
  ['이번 주 금요일까지 가능?', '이번 주 금요일까지 가능하실까요?'],
  ['서버 점검 때문에 오후에 시스템 안 됨', '서버 점검으로 오후에는 시스템을 이용하실 수 없습니다.'],
  ['Q3 매출 자료 공유함. 👍 확인 부탁', 'Q3 매출 자료를 공유드립니다. 👍 확인 부탁드립니다.'],
  [
    '다음 주 월요일 10시에 미팅 ㄱㄱ\n장소는 2층 회의실',
    '다음 주 월요일 10시에 미팅을 진행하겠습니다.\n장소는 2층 회의실입니다.',
  ],
];

/** Seeded PRNG (mulberry32) so every run measures the same texts. */
export function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const FILLER = Array.from('가나다라마바사아자차카타파하는을를이가에서도와과 .,abcdefg😀');

/** Replaces, inserts or deletes characters at `rate` of the positions of `text`. */
function scramble(text, rate, next) {
  const out = [];
  for (const ch of text) {
    const r = next();
    if (r < rate / 3) continue; // delete
    if (r < (2 * rate) / 3) {
      out.push(FILLER[Math.floor(next() * FILLER.length)]);
      continue;
    }
    out.push(ch);
    if (r < rate) out.push(FILLER[Math.floor(next() * FILLER.length)]); // insert
  }
  return out.join('');
}

/**
 * A source and its rewrite, the rewrite about `length` UTF-16 units long. `heavy` adds
 * random edits to a quarter of the rewrite's characters on top of the tone changes.
 */
export function rewritePair(length, { seed = 1, heavy = false } = {}) {
  const next = random(seed);
  let source = '';
  let rewrite = '';
  while (rewrite.length < length) {
    const [casual, polite] = PAIRS[Math.floor(next() * PAIRS.length)];
    source += casual + ' ';
    rewrite += polite + ' ';
  }
  rewrite = rewrite.slice(0, length);
  if (heavy) rewrite = scramble(rewrite, 0.25, next);
  return { source, rewrite };
}
