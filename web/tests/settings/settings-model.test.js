import { describe, expect, it } from 'vitest';
import { nextTick, reactive } from 'vue';
import {
  DOMAIN_WRITES,
  FONT_DELETE,
  SETTINGS_SECTIONS,
  THEME_UNSYNCED,
  VERIFICATION_DELETE,
  capacityText,
  documentText,
  isNotFetched,
  themeDraft,
  themeRefusal,
  themeRequestBody,
} from '../../src/views/settings/settingsModel.js';
import { STAFF_WRITES } from '../../src/views/settings/staffModel.js';
import { useSettingsAsset } from '../../src/views/settings/useSettingsReads.js';
import { findOperation, findUpload } from '../../src/operations/catalogue.js';
import { demoShopSettings } from '../../src/app/demo/settings.js';

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await nextTick();
};

describe('settings changes', () => {
  it('name only operations the catalogue has, with uploads among the uploads', () => {
    const writes = [
      ...Object.values(SETTINGS_SECTIONS).flatMap((s) => s.writes),
      ...DOMAIN_WRITES, FONT_DELETE, VERIFICATION_DELETE, ...Object.values(STAFF_WRITES),
    ];
    const unknown = writes.filter((w) => (w.upload ? !findUpload(w.operation) : !findOperation(w.operation))).map((w) => w.operation);
    expect(unknown).toEqual([]);
  });

  it('prefill forms only with fields the operation takes', () => {
    const read = demoShopSettings('910001');
    const context = { settings: read.settings, shop: { email: 'a@example.com' }, read };
    for (const section of Object.values(SETTINGS_SECTIONS)) {
      for (const write of section.writes.filter((w) => w.initial && !w.upload)) {
        const names = new Set([...findOperation(write.operation).params.map((p) => p.name)]);
        const extra = Object.keys(write.initial(context)).filter((key) => !names.has(key));
        expect([write.operation, extra]).toEqual([write.operation, []]);
      }
    }
  });
});

describe('the theme editor', () => {
  const synced = demoShopSettings('910001');

  it('starts from the stored theme and the stored shop-wide code, empty parts as empty texts', () => {
    expect(themeDraft(synced)).toMatchObject({
      theme: 'harbour', primary_color: '#2f4f3a', accent: '#c56a2b', font: 'Lora',
      head: synced.customCode.head, body_start: '', body_end: synced.customCode.bodyEnd,
    });
    expect(themeDraft({ ...synced, customCode: null })).toMatchObject({ head: '', body_start: '', body_end: '' });
  });

  it('always sends the three parts of the custom code, unchanged or emptied', () => {
    const { errors, body } = themeRequestBody({ ...themeDraft(synced), head: '' });
    expect(errors).toEqual({});
    expect(body).toEqual({
      theme: 'harbour', primary_color: '#2f4f3a', secondary_color: '#f3ead8', text_color: '#1d1d1b', accent: '#c56a2b',
      font: 'Lora', head: '', body_start: '', body_end: synced.customCode.bodyEnd,
    });
  });

  it.each([
    ['no theme name', { theme: ' ' }, 'theme'],
    ['a missing required colour', { text_color: '' }, 'text_color'],
    ['an accent that is not a hex colour', { accent: 'red' }, 'accent'],
    ['a colour with markup', { primary_color: '#fff"><b>' }, 'primary_color'],
    ['a custom code part over 10,000 characters', { body_end: 'x'.repeat(10001) }, 'body_end'],
  ])('refuses %s', (_label, change, key) => {
    const { errors, body } = themeRequestBody({ ...themeDraft(synced), ...change });
    expect(Object.keys(errors)).toEqual([key]);
    expect(body[key]).toBeUndefined();
  });

  it.each([
    ['custom codes never synced', { ...synced, customCodeSynced: false }, THEME_UNSYNCED],
    ['a shop not stored yet', { ...synced, settings: null }, 'The shop is not stored on this device yet. Sync the shop first.'],
    ['synced custom codes without a shop-wide code', { ...synced, customCode: null }, null],
    ['synced custom codes', synced, null],
  ])('with %s saves or says why not', (_label, read, refusal) => {
    expect(themeRefusal(read)).toBe(refusal);
  });
});

describe('facts', () => {
  it.each([[1048576, '1 GB'], [1536, '1.5 MB'], [512, '512 KB'], [null, 'Not set']])('capacity %s kB reads %s', (kb, text) => {
    expect(capacityText(kb)).toBe(text);
  });
});

// A native app double whose kept-copy reads wait until the test answers.
function nativeApp() {
  const pending = [];
  const call = (name) => (scope, request) => new Promise((resolve, reject) => pending.push({ name, scope, request, resolve, reject }));
  const app = reactive({
    source: 'native', accountId: '42', shopId: '101', sync: { lastCompletedAt: null },
    clients: {
      localData: {
        verificationFilesPage: call('read'), refreshVerificationFilesPage: call('refresh'),
        fontCatalogue: call('read'), refreshFontCatalogue: call('refresh'),
      },
    },
  });
  return { app, pending };
}

const page = (offset, ids) => ({
  accountId: '42', shopId: '101', fetchedAt: '2025-03-01T08:15:00.123Z',
  value: { items: ids.map((id) => ({ id, shopId: '101', file: `${id}.txt` })), limit: 20, offset, search: '', total: 25 },
});

describe('kept copies of verification files and fonts', () => {
  it('reads nothing until opened, then the page asked for; another page is its own copy', async () => {
    const { app, pending } = nativeApp();
    const query = reactive({ offset: 0, search: '', open: false });
    const files = useSettingsAsset(app, 'verifications', () => ({ offset: query.offset, search: query.search }), () => query.open);
    await settle();
    expect(pending).toEqual([]);
    query.open = true;
    await settle();
    expect(pending.map((p) => p.request)).toEqual([{ limit: 20, offset: 0, search: '' }]);
    pending.shift().resolve(page(0, ['1', '2']));
    await settle();
    expect(files.value.value.items.map((i) => i.id)).toEqual(['1', '2']);
    query.offset = 20;
    await settle();
    expect(pending.map((p) => p.request)).toEqual([{ limit: 20, offset: 20, search: '' }]);
    // Nothing kept for that page yet.
    pending.shift().resolve({ accountId: '42', shopId: '101', value: null, fetchedAt: null });
    await settle();
    expect([files.value.value, files.fetchedAt.value]).toEqual([null, null]);
  });

  it('takes a read refused as not configured for a copy never pulled, and keeps other failures apart', async () => {
    const { app, pending } = nativeApp();
    const fonts = useSettingsAsset(app, 'fonts');
    await settle();
    pending.shift().reject(Object.assign(new Error('Secure storage is not configured.'), { code: 'sync_not_configured' }));
    await settle();
    expect([fonts.value.value, fonts.error.value, fonts.loaded.value]).toEqual([null, null, true]);
    expect(isNotFetched({ code: 'sync_database_error' })).toBe(false);
  });

  it('drops a pull answered after the page moved on, and shows a refused pull as forbidden', async () => {
    const { app, pending } = nativeApp();
    const query = reactive({ offset: 0 });
    const files = useSettingsAsset(app, 'verifications', () => ({ offset: query.offset }));
    const take = (name) => pending.splice(pending.findIndex((p) => p.name === name), 1)[0];
    await settle();
    pending.shift().resolve(page(0, ['1']));
    await settle();
    const pulled = files.refresh();
    query.offset = 20;
    await settle();
    take('refresh').resolve(page(0, ['9']));
    expect(await pulled).toBe(false);
    take('read').resolve(page(20, ['21']));
    await settle();
    expect(files.value.value.items.map((i) => i.id)).toEqual(['21']);

    const refused = files.refresh();
    await settle();
    take('refresh').reject(Object.assign(new Error('Quorvane refused this account.'), { code: 'sync_forbidden' }));
    expect(await refused).toBe(false);
    expect([files.forbidden.value, files.value.value, files.refreshError.value]).toEqual([true, null, 'Quorvane refused this account.']);
  });
});

describe('documentText', () => {
  it.each([
    [null, 'Not set'],
    [{}, 'Not set'],
    [{ address: { city: 'Berlin', zip: '10115' }, phone: '+49 30 1234' }, 'address city: Berlin · address zip: 10115 · phone: +49 30 1234'],
    [{ links: [{ title: 'Home', url: '/' }, { title: 'Shop', url: '/shop' }] }, 'links 1 title: Home · links 1 url: / · links 2 title: Shop · links 2 url: /shop'],
    [{ tags: ['a', 'b'], open: true, empty: '' }, 'tags: a, b · open: Yes'],
  ])('%j reads as %s', (value, expected) => {
    expect(documentText(value)).toBe(expected);
  });
});
