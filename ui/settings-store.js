// The page side of settings.json: the preset table, the default recipient slots, slot
// validation and the four store operations both screens use.
import { storeGet, storeSet, storeSave } from './bridge.js';
import { normaliseConnection } from './connection.js';

/** The five tone presets, in the order of the default slots and of the slot editor. */
export const PRESETS = Object.freeze([
  Object.freeze({ id: 'report', label: '보고' }),
  Object.freeze({ id: 'request', label: '요청' }),
  Object.freeze({ id: 'notice', label: '공지' }),
  Object.freeze({ id: 'peer', label: '동료에게' }),
  Object.freeze({ id: 'client', label: '거래처' }),
]);

export const PRESET_IDS = Object.freeze(PRESETS.map((p) => p.id));

export const SLOT_COUNT = 5;

/** The default slots, one per preset in table order. Frozen: copy before editing. */
export const DEFAULT_SLOTS = Object.freeze(
  PRESETS.map((p) => Object.freeze({ id: p.id, label: p.label, base: p.id, note: '' })),
);

/** A fresh, editable copy of the default slots. */
export function defaultSlots() {
  return DEFAULT_SLOTS.map((slot) => ({ ...slot }));
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isValidSlot(value) {
  return (
    isPlainObject(value) &&
    typeof value.id === 'string' &&
    typeof value.label === 'string' &&
    PRESET_IDS.includes(value.base)
  );
}

/**
 * The stored `slots` value as five usable slots. One bad element discards all five (no
 * partial repair); members we do not know are kept so they are written back unchanged.
 */
export function normaliseSlots(stored) {
  if (!Array.isArray(stored) || stored.length !== SLOT_COUNT || !stored.every(isValidSlot)) {
    return defaultSlots();
  }
  return stored.map((slot) => ({ ...slot, note: typeof slot.note === 'string' ? slot.note : '' }));
}

/** `lastSlotId` when it names one of the slots, else the first slot's id. */
export function resolveLastSlotId(stored, slots) {
  if (typeof stored === 'string' && stored !== '' && slots.some((s) => s.id === stored)) {
    return stored;
  }
  return slots[0].id;
}

let storeHandle = null;

/**
 * The page's handle on the shared store, opened once per page. The backend opened the
 * file before any window existed, and a store keeps its first opener's options, so the
 * page's own quiet period (200 ms) never takes effect; the handle just serialises access.
 */
export function openStore() {
  storeHandle ??= Promise.resolve({
    get: async (key) => {
      const answer = await storeGet(key);
      return answer?.exists ? { exists: true, value: answer.value } : { exists: false, value: undefined };
    },
    set: (key, value) => storeSet(key, value),
    save: () => storeSave(),
  });
  return storeHandle;
}

/**
 * Reads the three page keys concurrently and applies every reader-side default. The invite
 * code and the API key are not among them: they live in the system's credential store, and
 * the page sees them only when the user asks to (see the secret commands).
 */
export async function loadSettings() {
  const store = await openStore();
  const [slotsRead, lastRead, connectionRead] = await Promise.all([
    store.get('slots'),
    store.get('lastSlotId'),
    store.get('connection'),
  ]);
  const slots = normaliseSlots(slotsRead.value);
  return {
    connection: normaliseConnection(connectionRead.value),
    slots,
    lastSlotId: resolveLastSlotId(lastRead.value, slots),
  };
}

/** Stores a value; it reaches the file through the auto-save. */
export async function setSetting(key, value) {
  const store = await openStore();
  return store.set(key, value);
}

/** Writes the whole store to the file now. */
export async function saveSettings() {
  const store = await openStore();
  return store.save();
}
