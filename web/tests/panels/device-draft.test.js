import { describe, expect, it } from 'vitest';
import {
  PREFERENCES_UNAVAILABLE, applyRequest, discard, editDraft, isDirty, reconcile, removesSensitiveMirror, startDraft,
} from '../../src/views/settings/device/draft.js';

const saved = { intervalMinutes: 30, syncOnLaunch: true, syncOnReconnect: false, mcpLogRetentionHours: 24, sensitiveMirrorEnabled: true, nextRunAt: null, updatedAt: '2026-03-10T10:00:00Z' };

describe('device preference draft', () => {
  it.each([
    ['no answer', null],
    ['an interval the engine does not offer', { ...saved, intervalMinutes: 15 }],
    ['a retention the engine does not offer', { ...saved, mcpLogRetentionHours: 48 }],
    ['a flag that is not a boolean', { ...saved, syncOnReconnect: 'false' }],
    ['a missing flag', { intervalMinutes: 30, syncOnLaunch: true, syncOnReconnect: false, mcpLogRetentionHours: 24 }],
  ])('treats %s as unavailable rather than assuming defaults', (_label, answer) => {
    const state = startDraft(answer);
    expect(state.available).toBe(false);
    expect(state.draft).toBeNull();
    expect(() => applyRequest(state)).toThrow(PREFERENCES_UNAVAILABLE);
  });

  it('is dirty only while the draft differs from the saved values', () => {
    let state = startDraft(saved);
    expect(isDirty(state)).toBe(false);
    state = editDraft(state, 'syncOnLaunch', false);
    expect(isDirty(state)).toBe(true);
    state = editDraft(state, 'syncOnLaunch', true);
    expect(isDirty(state)).toBe(false);
  });

  it('builds the request from the whole draft, restoring numbers handed over as text', () => {
    const state = editDraft(editDraft(startDraft(saved), 'intervalMinutes', '1440'), 'mcpLogRetentionHours', '-1');
    expect(applyRequest(state)).toEqual({
      intervalMinutes: 1440, syncOnLaunch: true, syncOnReconnect: false, mcpLogRetentionHours: -1, sensitiveMirrorEnabled: true,
    });
  });

  it('refuses to apply a draft value the engine would reject', () => {
    expect(() => applyRequest(editDraft(startDraft(saved), 'intervalMinutes', 15))).toThrow('Sync interval must be 0, 10, 30, 60, or 1440 minutes.');
  });

  describe('when the saved values change during editing', () => {
    const moved = { ...saved, intervalMinutes: 60 };

    it('lets an untouched draft follow them silently', () => {
      const state = reconcile(startDraft(saved), moved);
      expect(state.draft.intervalMinutes).toBe(60);
      expect(state.savedChanged).toBe(false);
    });

    it('keeps an edited draft and says so; discarding loads the newest saved values', () => {
      const edited = editDraft(startDraft(saved), 'syncOnReconnect', true);
      const state = reconcile(edited, moved);
      expect(state.draft).toEqual(edited.draft);
      expect(state.savedChanged).toBe(true);
      expect(isDirty(state)).toBe(true);
      const fresh = discard(state);
      expect(fresh.draft.intervalMinutes).toBe(60);
      expect(fresh.draft.syncOnReconnect).toBe(false);
      expect(fresh.savedChanged).toBe(false);
    });

    it('drops the notice when the saved values move back to where editing started', () => {
      const edited = editDraft(startDraft(saved), 'syncOnReconnect', true);
      const state = reconcile(reconcile(edited, moved), saved);
      expect(state.savedChanged).toBe(false);
      expect(state.draft.syncOnReconnect).toBe(true);
    });

    it('ends the edit when the saved values become what the draft holds', () => {
      const edited = editDraft(startDraft(saved), 'intervalMinutes', 60);
      const state = reconcile(edited, moved);
      expect(isDirty(state)).toBe(false);
      expect(state.savedChanged).toBe(false);
    });

    it('makes the draft unappliable when the new saved values are unreadable', () => {
      const state = reconcile(editDraft(startDraft(saved), 'syncOnLaunch', false), { ...saved, intervalMinutes: 7 });
      expect(state.available).toBe(false);
      expect(() => applyRequest(state)).toThrow(PREFERENCES_UNAVAILABLE);
    });
  });

  it('warns about removing customer details only when the draft turns the mirror off', () => {
    expect(removesSensitiveMirror(editDraft(startDraft(saved), 'sensitiveMirrorEnabled', false))).toBe(true);
    expect(removesSensitiveMirror(startDraft({ ...saved, sensitiveMirrorEnabled: false }))).toBe(false);
  });
});
