// The product screens' images against the real native side: the headless
// driver behind a test bridge, signed in to the fake platform, whose media
// routes serve the catalog's image host on loopback. The page asks the
// driver's media cache for each image it shows (list thumbnails, the
// inspector's cover, the gallery of the media copy the workbench refreshes);
// the driver answers with a file below its data home, downloaded once and a
// cache hit on every later view. Chromium cannot open the shell's asset://
// addresses, so each image ends on its placeholder here, never a broken
// image; the real window (e2e_shop_tests) shows the files themselves. Needs
// QV_DRIVER and a Secret Service (run under scripts/with-secret-service).

import assert from 'node:assert/strict';
import { existsSync, readFileSync, realpathSync, statSync } from 'node:fs';
import { join, sep } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectAttribute, expectInPage, expectValue, expectView, flow, screenshot, waitUntil } from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';
// The catalog's images and the media copies live on the first; the other
// two are the platform's own media hosts as the page and the cache know them.
const IMAGE_HOST = 'cdn.example.test';
const MEDIA_HOSTS = [IMAGE_HOST, 'storage.quorvane.com', 'www.quorvane.com'];
const ASSET_PREFIX = 'asset://localhost/';
const ANSWER_MEMBERS = ['byteLength', 'cacheHit', 'mediaType', 'path'];
// The first bytes of each image type the cache keeps.
const SIGNATURES = {
  'image/png': [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
  'image/jpeg': [0xff, 0xd8, 0xff],
};

describe('Product images through the media cache', { timeout: 240000 }, () => {
  let native;
  let side;
  let page;
  let sent;
  let problems;
  let blocked;
  let objectsDir;

  before(async () => {
    native = await openNativeShop({
      shops: [{ id: SHOP, name: 'north', title: 'North', currency: 'EUR' }],
      syncData: {
        shop: SHOP,
        resources: [manifestEntry('resources'), manifestEntry('shop')],
        records: { shop: [{ id: 101, name: 'North', title: 'North', updated_at: '2026-01-01T00:00:00Z' }] },
        catalog: true,
      },
      mediaHosts: MEDIA_HOSTS,
    });
    ({ side, page, sent, problems, blocked } = native);
    objectsDir = join(realpathSync(side.dataHome), 'data', 'com.quorvane.desktop.development', 'media-cache', 'v1', 'objects');
    // Every address an image of the cache was given to load, in order.
    await page.evaluate(() => {
      window.__imageSources = [];
      const note = () => {
        for (const img of document.querySelectorAll('.qv-cached-image img')) {
          const src = img.getAttribute('src');
          if (src && !window.__imageSources.includes(src)) window.__imageSources.push(src);
        }
      };
      new MutationObserver(note).observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
    });
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const request = (extra = {}) => ({ request: { expectedAccountId: ACCOUNT, shopId: SHOP, ...extra } });
  async function driverAnswer(command, args) {
    const answer = await side.driver.call(command, args);
    assert.ok('ok' in answer, `${command}: ${JSON.stringify(answer)}`);
    return answer.ok;
  }
  // The page's resolutions (command entries with their answers), from the
  // `since`th on.
  const resolves = (since = 0) => sent.commands.filter((c) => c.command === 'media_cache_resolve').slice(since);
  const resolveCount = () => resolves().length;
  const fetches = async () => (await side.platform.control('/__test/media/calls')).json.urls;

  // The cached image of each element matching `scope` (the element itself
  // or the first below it; keyed by the element's `keyAttribute`), as
  // drawn: its state, whether it is on screen, whether an <img> is in it
  // and whether the placeholder shows.
  const drawnImages = (scope, keyAttribute) =>
    page.evaluate(
      ([selector, key]) =>
        [...document.querySelectorAll(selector)].map((element) => {
          const holder = element.matches('.qv-cached-image') ? element : element.querySelector('.qv-cached-image');
          const box = holder?.getBoundingClientRect();
          const hit = box && box.width > 0 && box.height > 0 ? document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) : null;
          const placeholder = holder?.querySelector('.qv-cached-image__placeholder');
          return {
            key: element.getAttribute(key),
            state: holder?.dataset.imageState ?? null,
            onScreen: Boolean(hit && holder.contains(hit)),
            img: Boolean(holder?.querySelector('img')),
            placeholder: Boolean(placeholder) && placeholder.checkVisibility({ visibilityProperty: true }),
          };
        }),
      [scope, keyAttribute],
    );

  // Waits until no image of `scope` is still on its way (one off screen may
  // wait to be resolved), then
  // checks each against `addressOf(key)`: one with an address has asked the
  // cache, failed to open its asset address in Chromium and shows the
  // placeholder without an <img>; one without an address shows the
  // placeholder and asked nothing. The addresses of the images on screen.
  async function settledPlaceholders(scope, keyAttribute, addressOf) {
    const images = await waitUntil(
      async () => {
        const drawn = await drawnImages(scope, keyAttribute);
        const moving = drawn.some((d) => d.state === null || ['resolving', 'ready'].includes(d.state) || (d.onScreen && d.state === 'waiting'));
        return drawn.length > 0 && !moving ? drawn : false;
      },
      { timeout: 30000, what: `the images of ${scope} to settle` },
    );
    const wrong = [];
    const onScreen = [];
    for (const image of images) {
      const address = addressOf(image.key);
      const expected = !address ? 'none' : image.onScreen ? 'failed' : image.state;
      if (image.state !== expected || image.img || !image.placeholder) wrong.push({ ...image, address });
      if (address && image.onScreen) onScreen.push(address);
    }
    assert.deepEqual(wrong, [], `images not on their placeholder (${scope})`);
    return onScreen;
  }

  // Checks a native answer for `address`: exactly the four members, a file
  // below the data home's media objects of `byteLength` bytes that starts
  // as `mediaType` does, and the asset address the page gave the image.
  async function expectAnswerFile(entry, { cacheHit, mediaType }) {
    const address = entry.args.request.sourceUrl;
    assert.ok(entry.answer && 'ok' in entry.answer, `${address}: ${JSON.stringify(entry.answer)}`);
    const answer = entry.answer.ok;
    assert.deepEqual(Object.keys(answer).sort(), ANSWER_MEMBERS, `${address}: ${JSON.stringify(answer)}`);
    assert.equal(answer.cacheHit, cacheHit, `${address}: cacheHit`);
    assert.equal(answer.mediaType, mediaType, `${address}: mediaType`);
    assert.ok(answer.path.startsWith(objectsDir + sep), `${address}: ${answer.path} is not below ${objectsDir}`);
    assert.ok(existsSync(answer.path) && statSync(answer.path).isFile(), `${address}: no file at ${answer.path}`);
    const bytes = readFileSync(answer.path);
    assert.equal(bytes.length, answer.byteLength, `${address}: the file's size`);
    assert.deepEqual([...bytes.subarray(0, SIGNATURES[mediaType].length)], SIGNATURES[mediaType], `${address}: not a ${mediaType} file`);
    await expectInPage(page, `asset address of ${address}`, (src) => window.__imageSources.includes(src), `${ASSET_PREFIX}${encodeURIComponent(answer.path)}`, true);
    return answer.path;
  }

  // The resolutions of `addresses` from the `since`th on: one each, answered
  // as `expected` says. The file of each address.
  async function expectResolved(addresses, since, expected) {
    const files = new Map();
    for (const address of addresses) {
      const asked = resolves(since).filter((c) => c.args.request.sourceUrl === address);
      assert.equal(asked.length, 1, `${address} resolved ${asked.length} times`);
      await waitUntil(() => asked[0].answer, { what: `the answer for ${address}` });
      files.set(address, await expectAnswerFile(asked[0], expected));
    }
    return files;
  }

  let firstPage;
  let rowFiles;
  let chosen;
  let copy;
  let galleryFiles;
  const rowAddress = (id) => firstPage.items.find((p) => p.id === id)?.imageUrl ?? null;
  const galleryAddress = (id) => copy.images.find((i) => String(i.id) === id)?.path ?? null;
  const GALLERY = '[data-section="media-copy"] li[data-image-id]';

  step('signs in and mirrors the catalog at launch', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 150000 });
    // The catalog holds records the desktop must refuse.
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
    firstPage = await driverAnswer('local_products', request({ limit: 200, offset: 0 }));
    assert.ok(firstPage.items.some((p) => p.imageUrl?.startsWith(`https://${IMAGE_HOST}/`)), 'no stored product has an image');
  });

  step('resolves the thumbnails of the rows on screen and shows placeholders', async () => {
    await page.locator('nav[aria-label="Activity"]').getByRole('button', { name: 'Products', exact: true }).click();
    await expectView(page, 'Products');
    await page.locator('nav[aria-label="Sections"]:visible').getByRole('button', { name: 'Products', exact: true }).click();
    await page.locator('table[aria-label="Products"] tbody tr').first().waitFor();
    const rows = 'table[aria-label="Products"] tbody tr';
    const onScreen = await settledPlaceholders(rows, 'data-record-id', rowAddress);
    assert.ok(onScreen.length > 0, 'no row with an image on screen');
    // Only images of the rows drawn were asked for.
    const drawnAddresses = (await drawnImages(rows, 'data-record-id')).map((d) => rowAddress(d.key)).filter(Boolean);
    assert.deepEqual(resolves().map((c) => c.args.request.sourceUrl).filter((a) => !drawnAddresses.includes(a)), []);
    rowFiles = await expectResolved(onScreen, 0, { cacheHit: false, mediaType: 'image/png' });
    // Two addresses are two files.
    assert.equal(new Set(rowFiles.values()).size, rowFiles.size);
    const fetched = await fetches();
    for (const address of onScreen) assert.equal(fetched[address], 1, `${address} fetched ${fetched[address]} times`);
    await screenshot(page, 'media-native-products');
  });

  step('answers the same rows from the cache when the page is shown again', async () => {
    const mark = resolveCount();
    const shownIds = () => page.evaluate(() => [...document.querySelectorAll('table[aria-label="Products"] tbody tr')].map((r) => r.dataset.recordId).join(','));
    const first = await shownIds();
    await page.getByRole('button', { name: 'Next page' }).click();
    await expectValue('rows after Next page', async () => (await shownIds()) !== first, true);
    await page.getByRole('button', { name: 'Previous page' }).click();
    await expectValue('rows after Previous page', shownIds, first);
    const onScreen = await settledPlaceholders('table[aria-label="Products"] tbody tr', 'data-record-id', rowAddress);
    const again = await expectResolved(onScreen.filter((a) => rowFiles.has(a)), mark, { cacheHit: true, mediaType: 'image/png' });
    assert.ok(again.size > 0, 'none of the first view\'s thumbnails is on screen again');
    for (const [address, file] of again) assert.equal(file, rowFiles.get(address), `${address}: another file`);
    const fetched = await fetches();
    for (const address of rowFiles.keys()) assert.equal(fetched[address], 1, `${address} fetched again`);
  });

  step('shows the cover of the selected product from the cached thumbnail', async () => {
    chosen = firstPage.items.find((p) => rowFiles.has(p.imageUrl));
    const mark = resolveCount();
    await page.locator(`table[aria-label="Products"] tr[data-record-id="${chosen.id}"]`).click();
    await page.locator('aside[aria-label="Inspector"] .qv-product-cover').waitFor();
    const onScreen = await settledPlaceholders('aside[aria-label="Inspector"] .qv-product-cover', 'class', () => chosen.imageUrl);
    assert.deepEqual(onScreen, [chosen.imageUrl], 'the cover on screen');
    const [file] = (await expectResolved([chosen.imageUrl], mark, { cacheHit: true, mediaType: 'image/png' })).values();
    assert.equal(file, rowFiles.get(chosen.imageUrl));
  });

  step('resolves the gallery the workbench refreshes, and shows it again from the cache', async () => {
    await page.locator('aside[aria-label="Inspector"]').getByRole('button', { name: 'Open workbench' }).click();
    await page.locator(`.qv-workbench[data-product-id="${chosen.id}"]`).waitFor();
    const tabs = page.getByRole('tablist', { name: 'Product workbench' });
    await tabs.locator('[data-tab="media"]').click();
    await expectInPage(page, 'media copy before a refresh', () => document.querySelector('[data-media-refreshed]')?.textContent.trim() ?? null, undefined, 'Never refreshed on this device');

    const mark = resolveCount();
    await page.locator('[data-refresh-media]').click();
    await expectInPage(page, 'refresh time', () => document.querySelector('[data-media-refreshed]')?.textContent.trim().startsWith('Refreshed') ?? false, undefined, true, { timeout: 30000 });
    await expectValue('media alerts', async () => JSON.stringify(await page.locator('[data-section="media-copy"] [role="alert"]').allTextContents()), '[]');
    copy = await driverAnswer('local_product_media', request({ productId: chosen.id }));
    assert.ok(copy.images.length > 0, 'the copy holds no image');
    await expectValue('gallery', () => page.locator(GALLERY).evaluateAll((items) => items.map((li) => li.dataset.imageId).join(',')), copy.images.map((i) => String(i.id)).join(','));
    const onScreen = await settledPlaceholders(GALLERY, 'data-image-id', galleryAddress);
    assert.deepEqual([...onScreen].sort(), copy.images.map((i) => i.path).sort(), 'gallery images on screen');
    galleryFiles = await expectResolved(onScreen, mark, { cacheHit: false, mediaType: 'image/jpeg' });
    assert.equal(new Set(galleryFiles.values()).size, galleryFiles.size);
    await screenshot(page, 'media-native-gallery');

    // Another visit of the tab asks again and is answered from the cache.
    const again = resolveCount();
    await tabs.locator('[data-tab="overview"]').click();
    await expectValue('shown tab', () => page.locator('[role="tabpanel"][data-panel]').getAttribute('data-panel'), 'overview');
    await tabs.locator('[data-tab="media"]').click();
    await expectValue('gallery drawn again', () => page.locator(GALLERY).count(), copy.images.length);
    const shownAgain = await settledPlaceholders(GALLERY, 'data-image-id', galleryAddress);
    const files = await expectResolved(shownAgain, again, { cacheHit: true, mediaType: 'image/jpeg' });
    for (const [address, file] of files) assert.equal(file, galleryFiles.get(address), `${address}: another file`);
    const fetched = await fetches();
    for (const address of galleryFiles.keys()) assert.equal(fetched[address], 1, `${address} fetched ${fetched[address]} times`);
  });

  it('asked for no image address itself and threw no error', () => {
    assert.deepEqual(blocked.filter((url) => MEDIA_HOSTS.some((host) => url.includes(host))), []);
    assert.deepEqual(problems.filter((p) => p.startsWith('page error')), []);
  });
});
