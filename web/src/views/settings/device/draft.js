// The device's sync preferences are edited as one draft and applied
// together. The draft remembers the saved values it started from (`base`),
// so a change of the saved values while editing (another window, a sync
// that reloaded them) can be told apart from the user's own edits.
import { MCP_LOG_RETENTIONS, SYNC_INTERVALS, checkPreferences } from '../../../clients/sync.js';

export const PREFERENCE_FIELDS = ['intervalMinutes', 'syncOnLaunch', 'syncOnReconnect', 'mcpLogRetentionHours', 'sensitiveMirrorEnabled'];

export const SCHEDULE_OPTIONS = [
  { value: 0, label: 'Manual only' },
  { value: 10, label: 'Every 10 minutes' },
  { value: 30, label: 'Every 30 minutes' },
  { value: 60, label: 'Every hour' },
  { value: 1440, label: 'Every 24 hours' },
];

export const RETENTION_OPTIONS = [
  { value: 0, label: 'Do not retain' },
  { value: 24, label: '24 hours' },
  { value: 168, label: '7 days' },
  { value: 720, label: '30 days' },
  { value: -1, label: 'Keep until I remove them' },
];

// The option lists must offer exactly what the native side accepts.
if (
  SCHEDULE_OPTIONS.some((o) => !SYNC_INTERVALS.includes(o.value)) ||
  RETENTION_OPTIONS.some((o) => !MCP_LOG_RETENTIONS.includes(o.value))
) {
  throw new Error('Device preference options are out of step with the sync client.');
}

export const PREFERENCES_UNAVAILABLE = 'Saved preferences are unavailable. No defaults have been assumed.';
export const SAVED_CHANGED = 'The saved preferences changed while you were editing. Your changes are kept; apply them to replace the saved values, or discard them to load the saved values.';
export const SENSITIVE_OFF_NOTE = 'Turning this off removes the encrypted customer details kept on this device.';
export const NOTHING_TO_APPLY = 'There are no changes to apply.';
export const APPLIED = 'Preferences applied.';

// Sample values for the demo workspace, which has no saved preferences.
export const DEMO_PREFERENCES = Object.freeze({
  intervalMinutes: 30,
  syncOnLaunch: true,
  syncOnReconnect: true,
  mcpLogRetentionHours: 168,
  sensitiveMirrorEnabled: false,
});

// The five preference values when the saved answer is well formed, else
// null: an unreadable answer is never patched up with defaults.
export function readSaved(saved) {
  if (saved == null) return null;
  try {
    return checkPreferences(saved);
  } catch {
    return null;
  }
}

export function sameValues(a, b) {
  if (!a || !b) return false;
  return PREFERENCE_FIELDS.every((field) => a[field] === b[field]);
}

// A fresh editing state from saved values (or the unavailable state).
export function startDraft(saved) {
  const values = readSaved(saved);
  if (!values) return { available: false, base: null, draft: null, savedChanged: false };
  return { available: true, base: { ...values }, draft: { ...values }, savedChanged: false };
}

export function isDirty(state) {
  return Boolean(state?.available) && !sameValues(state.draft, state.base);
}

// New saved values arrived. An untouched draft simply follows them; an
// edited one is kept and the screen is told the saved values moved. When
// the new saved values equal the draft there is nothing left to apply.
export function reconcile(state, saved) {
  const values = readSaved(saved);
  if (!values) return { available: false, base: null, draft: state?.draft ?? null, savedChanged: false };
  if (!state?.available || !isDirty(state)) return startDraft(values);
  if (sameValues(values, state.draft)) return startDraft(values);
  if (sameValues(values, state.base)) return { available: true, base: state.base, draft: state.draft, savedChanged: false };
  return { available: true, base: state.base, draft: state.draft, savedChanged: true, latest: { ...values } };
}

// Discarding goes back to the newest saved values the screen has seen.
export function discard(state) {
  if (!state?.available) return state;
  return startDraft(state.latest ?? state.base);
}

export function editDraft(state, field, value) {
  if (!state?.available || !PREFERENCE_FIELDS.includes(field)) return state;
  return { ...state, draft: { ...state.draft, [field]: value } };
}

// The values sent with `update_sync_preferences`; the select elements hand
// over texts, so numbers are restored before the sync client checks them.
export function applyRequest(state) {
  if (!state?.available) throw new Error(PREFERENCES_UNAVAILABLE);
  const draft = state.draft;
  return checkPreferences({
    intervalMinutes: Number(draft.intervalMinutes),
    syncOnLaunch: draft.syncOnLaunch,
    syncOnReconnect: draft.syncOnReconnect,
    mcpLogRetentionHours: Number(draft.mcpLogRetentionHours),
    sensitiveMirrorEnabled: draft.sensitiveMirrorEnabled,
  });
}

// Warn only when the draft turns the mirror off, not when it was already off.
export function removesSensitiveMirror(state) {
  return Boolean(state?.available) && state.base.sensitiveMirrorEnabled === true && state.draft.sensitiveMirrorEnabled === false;
}
