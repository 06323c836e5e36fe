// Draws the settings window (540×720) in light and dark to docs/settings-{light,dark}.png.
//   node tests/ui/settings/screenshots.mjs
import path from 'node:path';
import { repoRoot } from '../harness.mjs';
import { startServer, launchBrowser, openSettings, SettingsBackend } from './fixture.mjs';

// A user a few minutes in: a code stored, two recipients named, one with a note.
const secrets = { inviteCode: 'NURI-7F3K-22QD' };
const store = {
  slots: [
    { id: 'report', label: '박 팀장님', base: 'report', note: '결론부터, 짧게' },
    { id: 'request', label: '요청', base: 'request', note: '' },
    { id: 'notice', label: '공지', base: 'notice', note: '' },
    { id: 'peer', label: '동료에게', base: 'peer', note: '' },
    { id: 'client', label: '거래처', base: 'client', note: '이모지 금지' },
  ],
};

const server = await startServer();
const browser = await launchBrowser();
try {
  for (const colorScheme of ['light', 'dark']) {
    const backend = new SettingsBackend({ store, secrets });
    const { page, close } = await openSettings(browser, server, { backend, colorScheme });
    await page.locator('.shortcut', { hasText: 'Ctrl + Shift + Space' }).waitFor();
    await page.locator('.card:has(.code-input) .secret-state', { hasText: '저장됨' }).waitFor();
    const file = path.join(repoRoot, 'docs', `settings-${colorScheme}.png`);
    await page.screenshot({ path: file });
    console.log(`wrote ${path.relative(repoRoot, file)}`);
    await close();
  }
} finally {
  await browser.close();
  await server.close();
}
