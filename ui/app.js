// Entry point: the window's label picks the screen. The popup window shows the popup;
// every other window shows the settings screen.
import { stopHolding, windowLabel } from './bridge.js';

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

// Events that came before the screen subscribed are held by the bridge until it is up; the
// ones it did not subscribe to are then let go.
mount().then(
  (screen) => {
    stopHolding();
    document.body.dataset.screen = screen;
  },
  (error) => {
    stopHolding();
    console.error('the screen could not be shown', error);
    document.body.dataset.screen = 'failed';
  },
);
