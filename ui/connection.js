// The "connection" setting: which server rewrites, as the page reads and writes it.

export const CONNECTION_KINDS = Object.freeze(['service', 'openai']);

export const INSECURE_WARNING = '암호화되지 않은 연결이에요. 회사 안의 서버인지 확인해 주세요.';

/**
 * The stored value as {kind, baseUrl, model}, plus whatever other members it holds (written
 * back unchanged). Absent, unreadable or of an unknown kind means the service.
 */
export function normaliseConnection(stored) {
  const value = stored !== null && typeof stored === 'object' && !Array.isArray(stored) ? stored : {};
  return {
    ...value,
    kind: CONNECTION_KINDS.includes(value.kind) ? value.kind : 'service',
    baseUrl: typeof value.baseUrl === 'string' ? value.baseUrl : '',
    model: typeof value.model === 'string' ? value.model : '',
  };
}

function isLoopbackHost(hostname) {
  const host = hostname.toLowerCase().replace(/^\[|\]$/g, '');
  if (host === 'localhost' || host === '::1') return true;
  // The URL parser has already turned every IPv4 spelling (octal, hex, short forms) into
  // dotted decimal, so 0177.1 and 2130706433 are seen as 127.0.0.1 here.
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

/**
 * True when the address would carry the text (and any key) unencrypted to another machine:
 * plain http to a host other than this computer's loopback.
 */
export function isInsecureAddress(address) {
  let url;
  try {
    url = new URL(address.trim());
  } catch {
    return false; // not an address yet; the check reports that on its own
  }
  return url.protocol === 'http:' && !isLoopbackHost(url.hostname);
}
