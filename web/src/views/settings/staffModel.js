// The staff screen's rules over the staff snapshot: how each field is worded
// by its state, what the account can see and change, and what a staff
// change must carry. Staff changes are made against the snapshot shown, so
// each carries its revision; the desktop refuses a change made against an
// out-of-date, partial or self-only copy, and the screen says so before
// anything is sent.

export const STAFF_LEVELS = ['ADMIN', 'OFFICER', 'AUDITING', 'EMPLOYEE', 'PRODUCT', 'CONTENT', 'MARKETING', 'VIEWER'];

export const STAFF_WRITES = Object.freeze({
  invite: { id: 'invite', label: 'Invite staff member', operation: 'staff.management.invite' },
  override: { id: 'override', label: 'Change level and permissions', operation: 'staff.management.override' },
  remove: { id: 'remove', label: 'Remove from staff', operation: 'staff.management.remove' },
  'revoke-invite': { id: 'revoke-invite', label: 'Revoke invite', operation: 'staff.management.revoke-invite' },
});

export const FIELD_STATE_TEXTS = Object.freeze({
  missing: 'Not in the list Quorvane sent',
  invalid: 'Not in a form this app accepts',
});

export const STAFF_FIELDS = [
  { key: 'email', label: 'E-mail' },
  { key: 'level', label: 'Level' },
  { key: 'override', label: 'Permissions' },
  { key: 'updatedAt', label: 'Updated' },
];

// One field of a member or invite as the screen shows it: its state, and a
// text that says what is known.
export function staffField(entry, key) {
  const state = entry?.fieldStates?.[key] ?? 'missing';
  if (state !== 'known') return { state, text: FIELD_STATE_TEXTS[state] ?? FIELD_STATE_TEXTS.invalid };
  const value = entry[key];
  if (key === 'override') return { state, text: overrideText(value) };
  if (value === null || value === undefined || value === '') return { state, text: 'Not set' };
  return { state, text: String(value) };
}

// The permissions a member has beyond (or instead of) its level.
export function overrideText(override) {
  if (override === null || override === undefined) return 'As the level grants';
  const keys = Object.keys(override);
  if (keys.length === 0) return 'No permissions beyond the level';
  return keys.map((key) => `${key} ${override[key] ? 'allowed' : 'denied'}`).join(', ');
}

export function memberName(entry) {
  if (entry?.fieldStates?.name === 'known' && entry.name) return entry.name;
  if (entry?.fieldStates?.email === 'known' && entry.email) return entry.email;
  return `Entry ${entry?.id ?? ''}`.trim();
}

export function visibilityText(snapshot) {
  switch (snapshot?.visibility) {
    case 'full':
      return snapshot.staffCount === null || snapshot.staffCount === undefined
        ? 'This account sees the whole staff.'
        : `This account sees the whole staff: ${snapshot.staffCount} ${snapshot.staffCount === 1 ? 'member' : 'members'}.`;
    case 'self':
      return 'This account sees only its own entry on the staff.';
    default:
      return 'The staff list has not been pulled from Quorvane yet.';
  }
}

export function manageText(snapshot) {
  if (snapshot?.canManage === true) return 'This account can manage staff.';
  if (snapshot?.canManage === false) return 'This account cannot manage staff.';
  if (!snapshot || snapshot.visibility === 'unknown') return null;
  return snapshot.complete
    ? 'Whether this account can manage staff is not known from the list Quorvane sent.'
    : 'Whether this account can manage staff is not known until the staff list is pulled again in full.';
}

// Notes on a copy that could not be read in full.
export function snapshotNotes(snapshot) {
  const notes = [];
  if (!snapshot) return notes;
  if (snapshot.unopened > 0) notes.push({ key: 'unopened', text: 'The saved staff list could not be opened on this device. Pull it again.' });
  if (snapshot.invalid > 0) {
    notes.push({
      key: 'invalid',
      text: `${snapshot.invalid} ${snapshot.invalid === 1 ? 'problem was' : 'problems were'} found in the saved staff list, so it is incomplete and staff cannot be changed until it is pulled again.`,
    });
  }
  return notes;
}

// Why a staff change cannot be made now, or null when it can. `entry` is
// the member or invite it is made to (none for an invite).
export function staffWriteRefusal(action, snapshot, entry = null) {
  if (!snapshot || snapshot.visibility === 'unknown' || !snapshot.revision) return 'Pull the staff list first.';
  if (!snapshot.complete) return 'The saved staff list is incomplete. Pull it again first.';
  if (snapshot.visibility !== 'full') return 'This account sees only its own entry, so it cannot change the staff.';
  if (snapshot.canManage === false) return 'This account cannot manage staff.';
  if (snapshot.canManage !== true) return 'Whether this account can manage staff is not known.';
  if (action === 'override' && entry?.fieldStates?.override !== 'known') {
    return 'The permissions of this member are not in a form this app accepts. Pull the staff list again.';
  }
  return null;
}

// What a change sends beside its form: the revision of the copy it was made
// against, and the entry it is made to.
export function staffWriteParams(action, snapshot, entry = null) {
  const params = { cache_revision: snapshot.revision };
  if (action === 'remove' || action === 'override') params.permission_id = entry.id;
  if (action === 'revoke-invite') params.invite_id = entry.id;
  return params;
}

// The form's starting values: the entry's path id and, for a change of
// permissions, what the copy says now.
export function staffWriteInitial(action, entry = null) {
  if (action === 'remove' || action === 'override') {
    const initial = { permission_id: entry.id };
    if (action === 'override') {
      if (entry.fieldStates?.level === 'known' && STAFF_LEVELS.includes(entry.level)) initial.level = entry.level;
      if (entry.fieldStates?.override === 'known' && entry.override) initial.override = entry.override;
    }
    return initial;
  }
  if (action === 'revoke-invite') return { invite_id: entry.id };
  return {};
}

export function matchesStaff(entry, terms) {
  if (!terms) return true;
  const text = ['name', 'email', 'level'].map((key) => (entry.fieldStates?.[key] === 'known' ? entry[key] ?? '' : '')).join(' ');
  return text.toLowerCase().includes(terms);
}

export const STAFF_REFRESH_TEXTS = Object.freeze({
  refreshing: 'Pulling the staff list again…',
  done: 'Staff list pulled again.',
  failed: 'The staff list could not be pulled again.',
});
