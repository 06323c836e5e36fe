// Screenshots of the popup for the README: loading, streaming, done with highlights and an
// error, in light and dark. Run: node tests/ui/screenshots.mjs [out-dir] (default docs/).
import path from 'node:path';
import fs from 'node:fs/promises';
import { startServer, launchBrowser, openPage, until, repoRoot } from './harness.mjs';

const outDir = path.resolve(process.argv[2] ?? path.join(repoRoot, 'docs'));
const SOURCE = '자료 확인했어. 수정할 거 몇 개 있음\n내일 오전까지 다시 보내줘';
const PIECES = [
  '자료 확인했습니다. ',
  '수정이 필요한 부분이 몇 가지 있습니다.\n',
  '내일 오전까지 다시 보내 주실 수 있을까요?',
];
const SLOTS = [
  { id: 'report', label: '팀장님', base: 'report', note: '결론부터 짧게' },
  { id: 'request', label: '요청', base: 'request', note: '' },
  { id: 'notice', label: '공지', base: 'notice', note: '' },
  { id: 'peer', label: '동료에게', base: 'peer', note: '' },
  { id: 'client', label: '거래처', base: 'client', note: '' },
];

const server = await startServer();
const browser = await launchBrowser();
await fs.mkdir(outDir, { recursive: true });
try {
  for (const colorScheme of ['light', 'dark']) {
    const { page, backend, context } = await openPage(browser, server, {
      colorScheme,
      store: { slots: SLOTS, lastSlotId: 'peer' },
    });
    const shot = async (name) => {
      const file = path.join(outDir, `popup-${name}-${colorScheme}.png`);
      await page.screenshot({ path: file, omitBackground: true, animations: 'disabled' });
      console.log(file);
    };
    const status = (s) => until(page, (x) => document.querySelector('.popup').dataset.status === x, s);

    await backend.emit('popup:open', { text: SOURCE, reason: 'grabbed' });
    let call = await backend.nextCall('rewrite');
    await status('loading');
    await shot('loading');

    await call.chunk(PIECES[0]);
    await call.chunk(PIECES[1]);
    await status('streaming');
    await shot('streaming');

    await call.chunk(PIECES[2]);
    await call.resolve(null);
    await status('done');
    await page.click('.original-toggle');
    await shot('done');

    await page.keyboard.press('r');
    call = await backend.nextCall('rewrite');
    await call.reject({ code: 'invalid_code', message: '초대 코드가 올바르지 않아요. 설정에서 다시 입력해 주세요.' });
    await status('error');
    await shot('error');

    await backend.emit('popup:open', { text: '', reason: 'noSelection' });
    await status('idle');
    await page.keyboard.insertText('회의실 3시로 바뀜');
    await shot('editor');
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
