// The renderer page in Chromium as the desktop runs it: served on its own
// loopback origin by page-render-server (the application's page-render
// handler, with its policy header and framing rule) and framed by a
// stand-in host page on another origin that talks to it only through
// window messages.
//
// Run from web/ after building the front end and page-render-server:
//   QV_WEB_DIST=<dist> QV_PAGE_RENDER_SERVER=<build>/tests/tools/page-render-server \
//     node --test tests/browser/page-render.spec.mjs

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { distDir, flow, launchBrowser, newPage, outputDir, serveStatic, waitUntil } from './harness.mjs';
import { FIXTURES, openHost, renderAddress, renderRoot, rendererMessages, sendToRenderer, startRenderServer } from './page-render-host.mjs';
import {
  CODE_FAILURES,
  ELEMENT_NAMES,
  STOREFRONT,
  allElementsDocument,
  customCodeDocument,
  interactionDocument,
  loadMessage,
  pageDocument,
  section,
  text,
} from './fixtures/page-render/documents.mjs';

const PROTOCOL = 'quorvane-page-render/1';
const WAITING = 'Waiting for the page…';
// Long enough for a message the renderer should not send to have arrived.
const QUIET_MS = 600;

const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));
const squeeze = (value) => value.replace(/\s+/g, ' ').trim();

describe('page renderer framed from another loopback origin', { timeout: 240000 }, () => {
  let root;
  let host;
  let unlisted;
  let render;
  let browser;
  let page;
  let blocked;
  let problems;

  before(async () => {
    root = renderRoot(distDir(), ['counted-script.js']);
    host = await serveStatic(FIXTURES);
    unlisted = await serveStatic(FIXTURES);
    render = await startRenderServer({ root: root.root, frameAncestors: [host.origin] });
    browser = await launchBrowser();
    ({ page, blocked, problems } = await newPage(browser, { width: 1300, height: 900 }));
  });

  after(async () => {
    await browser?.close();
    await render?.close();
    await host?.close();
    await unlisted?.close();
    root?.remove();
  });

  const renderer = () => page.frame({ name: 'renderer' });
  const messages = (type) => rendererMessages(page, type);
  const send = (message, targetOrigin) => sendToRenderer(page, message, targetOrigin);
  const inRenderer = (fn, arg) => renderer().evaluate(fn, arg);
  const textOf = (selector) => inRenderer((s) => document.querySelector(s)?.textContent ?? null, selector).then((t) => (t === null ? null : squeeze(t)));

  // A fresh host page framing a fresh renderer, which has said ready.
  async function openRenderer() {
    await openHost(page, host.origin, renderAddress(render.origin, host.origin));
    await waitUntil(async () => (await messages('qv-render:ready')).length === 1, { what: 'the renderer saying ready' });
    return renderer();
  }

  async function waitForMessage(type, { since = 0, what = type } = {}) {
    return waitUntil(async () => (await messages(type)).slice(since)[0], { what });
  }

  async function waitForText(selector, expected) {
    return waitUntil(async () => {
      const got = await textOf(selector);
      return got !== null && got.includes(expected) ? got : null;
    }, { what: `"${expected}" in ${selector}` });
  }

  describe('start-up and drawing', () => {
    const step = flow(it, () => page);

    step('says ready with the protocol to the host origin and waits for the page', async () => {
      await openRenderer();
      const [ready] = await messages('qv-render:ready');
      assert.equal(ready.protocol, PROTOCOL);
      assert.equal(ready.origin, render.origin);
      assert.equal(await textOf('.qv-empty-page'), WAITING);
    });

    step('draws every row of the element table', async () => {
      const videoAddress = `${host.origin}/no-such-clip.webm`;
      await send(loadMessage(allElementsDocument({ videoAddress })));
      await waitForText('[data-qv-uid="row-video"]', 'Text over a background video.');
      // Slider, animation and code start after drawing.
      await waitUntil(() => inRenderer(() => !!document.querySelector('[data-qv-component="XLottie"] svg')), { what: 'the animation drawing its SVG' });

      const missing = await inRenderer((names) => names.filter((n) => !document.querySelector(`[data-qv-component="${n}"]`)), ELEMENT_NAMES);
      assert.deepEqual(missing, [], 'element rows without a drawn element');
      assert.equal(await inRenderer(() => document.querySelectorAll('.x--unknown, .x--code-error').length), 0);

      const drawn = [
        { what: 'column image text button', selector: '[data-qv-component="XColumnImageText"]', has: 'Read more' },
        { what: 'product card', selector: '[data-qv-component="XProduct"]', has: 'Green sencha' },
        { what: 'product grid', selector: '[data-qv-component="XProducts"]', has: 'Clay teapot' },
        { what: 'product overview', selector: '[data-qv-component="XProductOverview"]', has: 'Add to cart' },
        { what: 'listing frames', selector: '[data-qv-component="XFeederProducts"]', has: 'Black assam' },
        { what: 'article cards', selector: '[data-qv-component="XFeederBlogs"]', has: 'Caring for clay' },
        { what: 'embedded page', selector: '[data-qv-component="XEmbedPage"]', has: 'An embedded page drawn from the mirror.' },
        { what: 'article body', selector: '[data-qv-component="XArticle"]', has: 'Two minutes at 70 °C.' },
        { what: 'Vue custom code', selector: '[data-qv-uid="row-code"]', has: 'Hello from section code, tea-house' },
        { what: 'HTML custom code', selector: '[data-qv-uid="row-code"]', has: 'Section HTML code' },
        { what: 'form button', selector: '[data-qv-component="XForm"]', has: 'Subscribe' },
      ];
      for (const c of drawn) {
        const got = await textOf(c.selector);
        assert.ok(got?.includes(c.has), `${c.what}: expected "${c.has}" in ${JSON.stringify(got)}`);
      }
      assert.equal(await inRenderer(() => document.querySelectorAll('[data-qv-component="XFeederProducts"] .qv-frame').length), 2);
      assert.ok(await inRenderer(() => !!document.querySelector('[data-qv-component="XSwiper"].swiper-initialized, [data-qv-component="XSwiper"] .swiper-initialized')), 'the slider started');
      assert.ok(await inRenderer((a) => [...document.querySelectorAll('video source')].some((s) => s.src === a && s.type === 'video/webm'), videoAddress), 'background video with its type');
      assert.deepEqual(await messages('qv-render:error'), [], 'errors posted while drawing');

      // A picture of the whole page: the frame, and the window around it (lazy
      // images load only once they are on screen), made as tall as the page.
      const { height } = (await messages('qv-render:height')).at(-1);
      const viewport = page.viewportSize();
      await page.setViewportSize({ width: viewport.width, height: height + 20 });
      await page.evaluate((h) => { document.getElementById('renderer').style.height = `${h}px`; }, height);
      // Lazy images off to the side (scroller, later slides) never load.
      const waiting = () => [...document.images].filter((i) => {
        const r = i.getBoundingClientRect();
        return !i.complete && r.right > 0 && r.left < innerWidth && r.bottom > 0 && r.top < innerHeight;
      }).map((i) => `${i.alt} at ${Math.round(i.getBoundingClientRect().top)}`);
      await waitUntil(async () => {
        const left = await inRenderer(waiting);
        if (left.length) throw new Error(`still loading: ${left.join(', ')}`);
        return true;
      }, { what: 'the images in view loaded' });
      await pause(400);
      await page.screenshot({ path: join(outputDir(), 'page-render-all-elements.png'), fullPage: true });
      await page.evaluate(() => { document.getElementById('renderer').style.height = '800px'; });
      await page.setViewportSize(viewport);
    });

    // The slides' images arrive after the slider started; it must still
    // grow to show them rather than keep the height it had without them.
    step('a slider is as tall as its active slide', async () => {
      await renderer().locator('section[data-qv-uid="row-slider"]').scrollIntoViewIfNeeded();
      await waitUntil(() => inRenderer(() => {
        const image = document.querySelector('[data-qv-component="XSwiper"] .swiper-slide-active img');
        const wrapper = document.querySelector('[data-qv-component="XSwiper"] .swiper-wrapper');
        return image?.complete && image.offsetHeight > 0 && wrapper.offsetHeight >= image.offsetHeight;
      }), { timeout: 5000, what: 'the slider as tall as the image of its active slide' });
    }, { prerequisite: false });

    step('posts the page height on change only, never the same twice in a row', async () => {
      await pause(QUIET_MS);
      const heights = (await messages('qv-render:height')).map((m) => m.height);
      assert.ok(heights.length > 0, 'a height was posted');
      heights.forEach((h, i) => assert.ok(Number.isInteger(h) && h >= 0, `height ${h} is a whole number`));
      for (let i = 1; i < heights.length; i += 1) assert.notEqual(heights[i], heights[i - 1], `heights ${heights.join(', ')}`);
      assert.equal(heights.at(-1), await inRenderer(() => Math.ceil(document.documentElement.scrollHeight)));

      // The same document again draws the same height: nothing is posted.
      const before = heights.length;
      await send(loadMessage(allElementsDocument({ videoAddress: `${host.origin}/no-such-clip.webm` })));
      await pause(QUIET_MS);
      assert.equal((await messages('qv-render:height')).length, before);
    });
  });

  describe('edit mode: picking and in-place text', () => {
    const step = flow(it, () => page);
    const textAt = (n) => `[data-qv-uid="s-main"][data-qv-path="0.${n}.0"]`;
    const textMessages = () => messages('qv-render:text');

    step('picks an element with its path numbers and the section background with []', async () => {
      await openRenderer();
      await send(loadMessage(interactionDocument(), { mode: 'edit' }));
      await waitForText(textAt(0), 'Edit me');

      await renderer().locator(textAt(0)).click();
      const pick = await waitForMessage('qv-render:pick', { what: 'a pick of the first text' });
      assert.deepEqual({ selection: pick.selection, component: pick.component }, { selection: { uid: 's-main', path: [0, 0, 0] }, component: 'XText' });
      await waitUntil(() => inRenderer((s) => document.querySelector(s).classList.contains('-qv-selected'), textAt(0)), { what: 'the picked text marked selected' });

      // A click on the section itself, outside every element in it.
      await renderer().locator('section[data-qv-uid="s-main"]').dispatchEvent('click');
      const background = await waitForMessage('qv-render:pick', { since: 1, what: 'a pick of the section background' });
      assert.deepEqual({ selection: background.selection, component: background.component }, { selection: { uid: 's-main', path: [] }, component: 'XSection' });
      assert.equal(await renderer().url(), renderAddress(render.origin, host.origin), 'the frame stayed where it was');
    });

    step('double-click, type and leave posts the new HTML once', async () => {
      const target = renderer().locator(textAt(0));
      await target.dblclick();
      await waitUntil(() => inRenderer((s) => document.querySelector(s).getAttribute('contenteditable') === 'true', textAt(0)), { what: 'the text becoming editable' });
      await inRenderer((s) => {
        // The caret after the last character, wherever the double-click put it.
        const el = document.querySelector(s);
        const range = document.createRange();
        range.selectNodeContents(el);
        range.collapse(false);
        getSelection().removeAllRanges();
        getSelection().addRange(range);
      }, textAt(0));
      await page.keyboard.type('!');
      await inRenderer((s) => document.querySelector(s).blur(), textAt(0));
      await waitForMessage('qv-render:text', { what: 'the text message' });
      await pause(QUIET_MS);
      const posted = await textMessages();
      assert.equal(posted.length, 1, JSON.stringify(posted));
      const [{ selection, key, value }] = posted;
      assert.deepEqual({ selection, key, value }, { selection: { uid: 's-main', path: [0, 0, 0] }, key: 'value', value: 'Edit me!' });
    });

    const quietCases = [
      { name: 'Escape puts the text back and posts nothing', n: 1, raw: 'Escape me', typed: 'xyz', escape: true },
      { name: 'leaving without a change posts nothing', n: 2, raw: 'Leave me', typed: '', escape: false },
    ];
    for (const c of quietCases) {
      step(c.name, async () => {
        const before = (await textMessages()).length;
        await renderer().locator(textAt(c.n)).dblclick();
        await waitUntil(() => inRenderer((s) => document.querySelector(s).getAttribute('contenteditable') === 'true', textAt(c.n)), { what: 'the text becoming editable' });
        if (c.typed) await page.keyboard.type(c.typed);
        if (c.escape) {
          await page.keyboard.press('Escape');
          await waitUntil(async () => (await inRenderer((s) => document.querySelector(s).innerHTML, textAt(c.n))) === c.raw, { what: 'the raw text put back' });
        }
        await inRenderer((s) => document.querySelector(s).blur(), textAt(c.n));
        await pause(QUIET_MS);
        assert.equal((await textMessages()).length, before, JSON.stringify(await textMessages()));
        assert.equal(await inRenderer((s) => document.querySelector(s).innerHTML, textAt(c.n)), c.raw);
      }, { prerequisite: false });
    }
  });

  describe('preview links', () => {
    const step = flow(it, () => page);

    step('a link posts navigate on the storefront, "#..." posts nothing, the frame never follows', async () => {
      await send({ type: 'qv-render:mode', mode: 'preview' });
      await waitUntil(() => inRenderer(() => !document.querySelector('.page-builder.-editing')), { what: 'preview mode' });
      const address = renderAddress(render.origin, host.origin);
      const picksBefore = (await messages('qv-render:pick')).length;
      const cases = [
        { selector: '#link-about', href: `${STOREFRONT}/about` },
        { selector: '#link-hash', href: null },
        { selector: '#link-absolute', href: 'https://www.quorvane.com/pricing' },
        { selector: '[data-qv-uid="s-links"] a[data-qv-component="XButton"], [data-qv-uid="s-links"] [data-qv-component="XButton"] a', href: `${STOREFRONT}/contact-us` },
      ];
      for (const c of cases) {
        const before = (await messages('qv-render:navigate')).length;
        await renderer().locator(c.selector).first().click();
        await pause(c.href ? 0 : QUIET_MS);
        if (c.href) {
          const posted = await waitForMessage('qv-render:navigate', { since: before, what: `navigate for ${c.selector}` });
          assert.equal(posted.href, c.href, c.selector);
        }
        assert.equal((await messages('qv-render:navigate')).length, before + (c.href ? 1 : 0), c.selector);
        assert.equal(renderer().url(), address, `the frame stayed at its address after ${c.selector}`);
      }
      assert.equal(await page.evaluate(() => window.frameLoads), 1, 'the frame loaded once');
      assert.deepEqual(blocked.filter((u) => /about|pricing|contact/.test(u)), [], 'no link was followed');
      assert.equal((await messages('qv-render:pick')).length, picksBefore, 'clicks in preview picked something');
    });
  });

  describe('custom code', () => {
    const step = flow(it, () => page);
    const scriptAddress = '/counted-script.js';
    const codeMessages = async (uid) => (await messages('qv-render:code')).filter((m) => m.selection?.uid === uid);
    const scriptRuns = () => inRenderer(() => window.__countedScriptRuns ?? 0);
    const scriptFetches = () => inRenderer(() => performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/counted-script.js')).length);

    step('failing Vue code draws the failure and posts a code and an error message', async () => {
      await openRenderer();
      await send(loadMessage(customCodeDocument({ scriptAddress })));
      for (const c of CODE_FAILURES) {
        const shown = await waitForText(`[data-qv-uid="${c.uid}"] .x--code-error`, '🚫 Can not render!');
        assert.ok(shown.includes(c.message), `${c.uid}: ${shown}`);
        const [code] = await waitUntil(async () => ((await codeMessages(c.uid)).length ? codeMessages(c.uid) : null), { what: `code message of ${c.uid}` });
        assert.equal(code.mode, 'vue', c.uid);
        assert.ok(typeof code.error === 'string' && code.error.includes(c.message), `${c.uid} code error: ${code.error}`);
        assert.deepEqual([code.defaults, code.structure], [null, null], c.uid);
        const errors = (await messages('qv-render:error')).filter((m) => m.uid === c.uid);
        assert.equal(errors.length, 1, `${c.uid} error messages: ${JSON.stringify(errors)}`);
        assert.ok(errors[0].message.includes(c.message), `${c.uid} error: ${errors[0].message}`);
      }
    });

    step('working Vue code draws and reports no error', async () => {
      await waitForText('[data-qv-uid="code-vue-ok"]', 'Hello from section code, tea-house');
      const [code] = await codeMessages('code-vue-ok');
      assert.deepEqual({ mode: code.mode, error: code.error }, { mode: 'vue', error: null });
      assert.equal((await messages('qv-render:error')).filter((m) => m.uid === 'code-vue-ok').length, 0);
    });

    step('HTML code loads its script file once, however often it is drawn again', async () => {
      await waitForText('[data-qv-uid="code-html"]', 'first');
      await waitUntil(async () => (await scriptRuns()) === 1, { what: 'the script having run' });
      const [code] = await codeMessages('code-html');
      assert.deepEqual([code.mode, code.defaults, code.structure, code.error], ['html', null, null, null]);

      const redraws = [
        { what: 'the markup around the script changed', document: customCodeDocument({ scriptAddress, scriptMarkup: 'second' }), shows: 'second' },
        { what: 'the whole page drawn anew (title changed)', document: customCodeDocument({ scriptAddress, scriptMarkup: 'third', title: 'Custom code again' }), shows: 'third' },
      ];
      for (const r of redraws) {
        await send(loadMessage(r.document));
        await waitForText('[data-qv-uid="code-html"]', r.shows);
        await pause(QUIET_MS);
        assert.deepEqual([await scriptRuns(), await scriptFetches()], [1, 1], r.what);
      }
    });
  });

  describe('messages from anyone but the framing host', () => {
    const step = flow(it, () => page);
    const drawnTitles = () => inRenderer(() => [...document.querySelectorAll('[data-qv-uid]')].map((e) => e.textContent).join(' '));
    const withoutProtocol = (message) => {
      const copy = { ...message };
      delete copy.protocol;
      return copy;
    };
    const marked = (marker) => loadMessage(pageDocument([section(`s-${marker}`, marker, [text(`Drawn from ${marker}`)])], { title: marker }));

    step('ignores another frame, protocol-less loads and renderer-type messages', async () => {
      await openRenderer();
      await send(marked('host'));
      await waitForText('[data-qv-uid="s-host"]', 'Drawn from host');
      const sent = (await page.evaluate(() => window.received.length));

      // Another frame of the host page (same origin as the host, but not
      // the renderer's parent window).
      await page.frame({ name: 'sibling' }).evaluate((m) => parent.frames.renderer.postMessage(m, '*'), marked('sibling'));
      const foreign = [
        { what: 'a load without protocol', message: withoutProtocol(marked('no-protocol')) },
        { what: 'a load with another protocol', message: { ...marked('other-protocol'), protocol: 'quorvane-page-render/2' } },
        { what: 'a renderer-type message', message: { ...marked('ready-type'), type: 'qv-render:ready', protocol: PROTOCOL } },
        { what: 'a select of renderer-type', message: { ...marked('pick-type'), type: 'qv-render:pick' } },
        { what: 'an array', message: [marked('array')] },
      ];
      for (const f of foreign) await send(f.message);
      await pause(QUIET_MS);
      const shown = await drawnTitles();
      assert.ok(shown.includes('Drawn from host'), shown);
      for (const marker of ['sibling', 'no-protocol', 'other-protocol', 'ready-type', 'pick-type', 'array']) {
        assert.ok(!shown.includes(`Drawn from ${marker}`), `${marker} was drawn`);
      }
      // Nothing was answered either (no height, no error for any of them).
      assert.deepEqual((await page.evaluate(() => window.received)).slice(sent).filter((m) => m.data?.type !== 'qv-render:height'), []);
    });

    const wrongHosts = [
      { what: 'no host in its address', host: null },
      { what: 'another origin named as host', host: 'http://127.0.0.1:9' },
      { what: 'a host address that is not an origin', host: 'http://127.0.0.1:1/path' },
    ];
    for (const w of wrongHosts) {
      step(`with ${w.what}, takes nothing from its parent and posts nothing`, async () => {
        const frame = await openHost(page, host.origin, renderAddress(render.origin, host.origin, { host: w.host }));
        await waitUntil(() => frame.evaluate(() => !!document.querySelector('.qv-empty-page')).catch(() => false), { what: 'the renderer drawn' });
        await send(marked('parent'));
        await pause(QUIET_MS * 2);
        assert.equal(await textOf('.qv-empty-page'), WAITING);
        assert.deepEqual(await messages(), [], 'messages the renderer posted');
      }, { prerequisite: false });
    }
  });

  describe('framing origins', () => {
    it('refuses to be framed by an origin it was not told about', async () => {
      await openHost(page, unlisted.origin, renderAddress(render.origin, unlisted.origin));
      await waitUntil(() => page.evaluate(() => window.frameLoads >= 1), { what: 'the frame settling' });
      await pause(QUIET_MS * 2);
      assert.deepEqual(await messages(), [], 'messages from a refused frame');
      const drawn = await renderer().evaluate(() => !!document.getElementById('page-render')).catch(() => false);
      assert.equal(drawn, false, 'the renderer page was drawn in the refused frame');
    });
  });

  it('left no page or console errors', () => {
    // The refused framing and the missing video clip are the tests' own doing.
    const unexpected = problems.filter((p) => !/no-such-clip|Failed to load resource|violates the following Content Security Policy directive: "frame-ancestors/.test(p));
    assert.deepEqual(unexpected, []);
  });
});
