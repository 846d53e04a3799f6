import { describe, expect, it, vi } from 'vitest';
import {
  staffField,
  staffWriteInitial,
  staffWriteParams,
  staffWriteRefusal,
  visibilityText,
} from '../../src/views/settings/staffModel.js';
import { demoStaffManagement } from '../../src/app/demo/settings.js';
import { createLocalDataClient } from '../../src/clients/local-data.js';

const snapshot = demoStaffManagement('910001');
const [owner, officer] = snapshot.members;
const unnamed = snapshot.members.find((m) => m.fieldStates.name === 'invalid');
const [invite] = snapshot.invites;

describe('staff fields by their state', () => {
  it.each([
    ['a known text', officer, 'email', 'known', 'ana@example.com'],
    ['a field not in a form this app accepts', unnamed, 'name', 'invalid', 'Not in a form this app accepts'],
    ['a field Quorvane did not send', invite, 'userId', 'missing', 'Not in the list Quorvane sent'],
    ['a known null', { ...officer, email: null }, 'email', 'known', 'Not set'],
    ['permissions beyond the level', officer, 'override', 'known', 'ORDERS-WRITE allowed, PRODUCTS-WRITE denied'],
    ['no override', owner, 'override', 'known', 'As the level grants'],
  ])('%s', (_label, entry, key, state, text) => {
    expect(staffField(entry, key)).toEqual({ state, text });
  });

  it.each([
    ['full', 4, 'This account sees the whole staff: 4 members.'],
    ['self', null, 'This account sees only its own entry on the staff.'],
    ['unknown', null, 'The staff list has not been pulled from Quorvane yet.'],
  ])('visibility %s', (visibility, staffCount, text) => {
    expect(visibilityText({ visibility, staffCount })).toBe(text);
  });
});

describe('staff changes', () => {
  it.each([
    ['a manager on a full, complete copy', {}, 'remove', officer, null],
    ['a copy never pulled', { revision: null, visibility: 'unknown' }, 'invite', null, 'Pull the staff list first.'],
    ['an incomplete copy', { complete: false }, 'remove', officer, 'The saved staff list is incomplete. Pull it again first.'],
    ['a self-only copy', { visibility: 'self' }, 'invite', null, 'This account sees only its own entry, so it cannot change the staff.'],
    ['an account that cannot manage', { canManage: false }, 'revoke-invite', invite, 'This account cannot manage staff.'],
    ['an undecided right to manage', { canManage: null }, 'invite', null, 'Whether this account can manage staff is not known.'],
    [
      'permissions the copy could not read',
      {},
      'override',
      { ...officer, fieldStates: { ...officer.fieldStates, override: 'invalid' } },
      'The permissions of this member are not in a form this app accepts. Pull the staff list again.',
    ],
  ])('with %s', (_label, change, action, entry, refusal) => {
    expect(staffWriteRefusal(action, { ...snapshot, ...change }, entry)).toBe(refusal);
  });

  it.each([
    ['invite', null, { cache_revision: '4' }, {}],
    ['remove', officer, { cache_revision: '4', permission_id: '5502' }, { permission_id: '5502' }],
    ['override', officer, { cache_revision: '4', permission_id: '5502' }, { permission_id: '5502', level: 'OFFICER', override: officer.override }],
    ['revoke-invite', invite, { cache_revision: '4', invite_id: '6601' }, { invite_id: '6601' }],
  ])('%s carries the copy revision and its target', (action, entry, params, initial) => {
    expect(staffWriteParams(action, snapshot, entry)).toEqual(params);
    expect(staffWriteInitial(action, entry)).toEqual(initial);
  });
});

describe('the staff snapshot answer', () => {
  const scope = { expectedAccountId: 'demo', shopId: '910001' };
  const read = (answer) => createLocalDataClient(vi.fn(async () => answer)).staffManagement({ ...scope, shopId: answer.shopId });
  const refused = 'The staff answer did not match a readable account and shop.';

  it('is accepted as the desktop writes it', async () => {
    await expect(read(snapshot)).resolves.toMatchObject({ revision: '4', visibility: 'full' });
    await expect(read(demoStaffManagement('1'))).resolves.toMatchObject({ visibility: 'unknown', revision: null });
  });

  it.each([
    ['an unknown visibility', { visibility: 'some' }],
    ['a revision that is not a decimal text', { revision: 4 }],
    ['a revision of zero', { revision: '0' }],
    ['a field state the screen cannot word', { members: [{ ...officer, fieldStates: { ...officer.fieldStates, name: 'withheld' } }] }],
    ['an entry without a text id', { invites: [{ ...invite, id: 6601 }] }],
    ['a permission that is not a flag', { members: [{ ...officer, override: { 'ORDERS-WRITE': 'yes' } }] }],
    ['a right to manage that is not a flag', { canManage: 'true' }],
  ])('is refused with %s', async (_label, change) => {
    await expect(read({ ...snapshot, ...change })).rejects.toThrow(refused);
  });
});
