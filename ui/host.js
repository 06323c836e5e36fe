// What kind of machine the page runs on, for labels that differ by host (⌘ vs Ctrl).

/** True on macOS (and iPadOS) hosts, judged from the user agent. */
export function isMacHost(userAgent = navigator.userAgent, platform = navigator.platform ?? '') {
  return /Mac|iPhone|iPad|iPod/.test(platform) || /Macintosh|Mac OS X|iPhone|iPad/.test(userAgent);
}

/** The key cap for the copy shortcut on this host. */
export function copyKeyCap(mac = isMacHost()) {
  return mac ? '⌘C' : 'Ctrl+C';
}
