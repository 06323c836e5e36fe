// Entry point: the window's label picks the screen. The popup window shows the popup;
// every other window shows the settings screen.
import { windowLabel } from './bridge.js';

const root = document.getElementById('root');

async function mount() {
  if (windowLabel() === 'popup') {
    document.documentElement.classList.add('popup-window');
    const { mountPopup } = await import('./popup.js');
    mountPopup(root);
    return 'popup';
  }
  const { mountSettings } = await import('./settings.js');
  await mountSettings(root);
  return 'settings';
}

mount().then(
  (screen) => { document.body.dataset.screen = screen; },
  (error) => {
    console.error('the screen could not be shown', error);
    document.body.dataset.screen = 'failed';
  },
);
