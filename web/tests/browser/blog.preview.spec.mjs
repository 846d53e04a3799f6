// The blog articles pane in the browser preview (demo workspace, no bridge):
// the list, the inspector, the article editor with its rich-text body, the
// round trip of article markup through the editor, the source editor for
// markup it cannot hold, the refused write, and the empty, refused and
// failed states.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  expectAttribute,
  expectInPage,
  expectValue,
  flow,
  openBuiltPage,
  screenshot,
} from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';
const PANE = 'section.qv-blog-pane';
const EDITOR = '.qv-blog-editor';

// Article markup and whether the rich editor holds it. Held markup must come
// back out of the editor with the same elements and text.
const ROUND_TRIPS = [
  ['<h2>Heading</h2><h3>Sub</h3><p>Plain <strong>bold</strong> <b>b</b> <em>em</em> <i>i</i> <u>u</u> <s>s</s> <del>d</del> <code>c</code>.</p>', true],
  ['<p>See <a href="https://shop.example/a" target="_blank" rel="noopener noreferrer">the guide</a> and <a href="/b">this</a>.</p>', true],
  ['<p><img src="https://shop.example/i.webp" alt="Leaves" width="640"></p>', true],
  ['<p style="text-align: center">Look: <img src="https://shop.example/i.webp" alt="Leaves"></p>', true],
  ['<img src="https://shop.example/i.webp" alt="Leaves" width="640" height="320" title="T">', true],
  ['<ul><li>one</li><li>two<ul><li>nested</li></ul></li></ul><ol start="3"><li><p>three</p></li></ol>', true],
  ['<blockquote><p>Quote</p></blockquote><hr><pre><code class="language-js">let a = 1;\n  a += 2;</code></pre>', true],
  ['<table><tbody><tr><th>A</th><th>B</th></tr><tr><td>1</td><td colspan="1">2</td></tr></tbody></table>', true],
  ['<table><tr><td colspan="2">wide</td></tr><tr><td>1</td><td>2</td></tr></table>', true],
  ['<p style="text-align: center">Centred</p><h2 style="text-align:right">Right</h2>', true],
  ['<p>Line one<br>Line two</p>', true],
  ['Body of post 3.\n\tIndented line.', true],
  ['<div class="callout"><p>Boxed</p></div>', false],
  ['<p><span style="color: red">Red</span></p>', false],
  ['<iframe src="https://video.example/embed/1" width="560" height="315"></iframe>', false],
  ['<p id="anchor">Anchored</p>', false],
  ['<p><a href="javascript:alert(1)">x</a></p>', false],
  ['<table><thead><tr><th>H</th></tr></thead><tbody><tr><td>x</td></tr></tbody></table>', false],
  ['<p style="color: blue; text-align: center">Styled</p>', false],
  ['<figure><img src="https://shop.example/i.webp"><figcaption>Cap</figcaption></figure>', false],
  ['<p>x<sup>2</sup></p>', false],
];

describe('blog articles pane in the browser preview', { timeout: 180000 }, () => {
  let preview;
  let server;
  let page;
  let blocked;
  let problems;

  before(async () => {
    preview = await openBuiltPage();
    ({ server, page, blocked, problems } = preview);
  });

  after(() => preview?.close());

  const step = flow(it, () => page);
  const rail = (title) => page.locator('nav[aria-label="Activity"]').getByRole('button', { name: title, exact: true });
  const row = (id) => page.locator(`${PANE} tr[data-record-id="${id}"]`);
  const source = () => page.locator(`${EDITOR} textarea[data-editor="source"]`);
  const richDoc = () => page.locator(`${EDITOR} .qv-rte__doc`);
  const save = () => page.locator(`${EDITOR} button[data-save]`);

  async function openBlog() {
    await rail('Content').click();
    await page.locator('[role="tab"][data-tab="blogs"]').click();
    await page.locator(PANE).waitFor();
  }

  async function pickShop(name) {
    await page.locator('[aria-label="Switch shop"]').click();
    await page.locator(`[role="group"][aria-label="Shops"] [aria-label="${name}"]`).click();
  }

  async function openArticle(id) {
    if (await page.locator(EDITOR).count()) await page.getByRole('button', { name: 'Back to blog articles' }).click();
    await row(id).click();
    await page.locator(`${PANE} [data-open-article]`).click();
    await page.locator(`${EDITOR}[data-article-id="${id}"]`).waitFor();
  }

  const mode = () => page.locator(EDITOR).getAttribute('data-editor-mode');

  step('lists the demo shop\'s blog articles with counts and search', async () => {
    await page.getByRole('button', { name: 'Open demo workspace' }).click();
    await expectAttribute(page, '#qv-root', 'data-source', 'demo');
    await openBlog();
    await row('4101').waitFor();
    await expectInPage(page, 'article rows', () => document.querySelectorAll('section.qv-blog-pane tbody tr').length, undefined, 8);
    assert.match(await row('4104').innerText(), /Article 4104 \(not public\)\s+Draft/);
    assert.match(await row('4105').innerText(), /Private/);
    assert.match(await row('4106').innerText(), /Scheduled/);
    assert.equal((await page.locator(`${PANE} [data-blog-count]`).innerText()).trim(), '8 articles');
    assert.deepEqual(server.requests.filter((url) => /editorKit|RichTextEditor/.test(url)), [], 'the editor loads only with an article');
    await screenshot(page, 'blog-list');

    await page.keyboard.press('Control+f');
    await expectInPage(page, 'focused search', () => document.activeElement?.getAttribute('placeholder'), undefined, 'Search blog articles…');
    await page.keyboard.type('teapot');
    await expectInPage(page, 'rows after search', () => document.querySelectorAll('section.qv-blog-pane tbody tr').length, undefined, 1);
    assert.equal((await page.locator(`${PANE} [data-blog-count]`).innerText()).trim(), '1 of 8 articles');
    await page.locator(`${PANE} input[type="search"]`).fill('');
    await page.locator(`${PANE} select[aria-label="State"]`).selectOption('private');
    await expectInPage(page, 'private rows', () => document.querySelectorAll('section.qv-blog-pane tbody tr').length, undefined, 1);
    await page.locator(`${PANE} select[aria-label="State"]`).selectOption('all');
  });

  step('shows the selected article and its tags in the inspector', async () => {
    await row('4101').click();
    const inspector = page.locator(`${PANE} aside[aria-label="Article inspector"]`);
    await inspector.locator('li.qv-badge').getByText('first flush', { exact: true }).waitFor();
    await inspector.getByText('first-flush-explained', { exact: true }).waitFor();
    await screenshot(page, 'blog-inspector');
  });

  step('opens an article in the rich editor and leaves it unsent while untouched', async () => {
    await page.locator(`${PANE} [data-open-article]`).click();
    await expectValue('editor mode', mode, 'rich');
    assert.ok(server.requests.some((url) => /editorKit/.test(url)), 'the editor came in its own script');
    await richDoc().getByText('Why first flush matters').waitFor();
    assert.equal(await richDoc().locator('table').count(), 1);
    assert.equal(await richDoc().locator('img[alt="Fresh leaves"]').getAttribute('width'), '640');
    assert.equal(await richDoc().locator('a[href*="brewing"]').getAttribute('target'), '_blank');
    assert.equal(await save().isDisabled(), true, 'an untouched article cannot be saved');
    assert.equal(await page.locator(`${EDITOR} [data-body-changed]`).count(), 0);
    await page.locator(`${EDITOR}`).getByText('How hot should the water be?').waitFor();
    await screenshot(page, 'blog-editor');
  });

  step('edits the body, enables Save and is refused before sending in the preview', async () => {
    await richDoc().locator('blockquote p').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Edited in the preview.');
    await page.locator(`${EDITOR} [data-body-changed]`).waitFor();
    assert.equal(await save().isDisabled(), false);
    await page.locator(`${EDITOR} button[aria-label="Bold"]`).click();
    await save().click();
    await expectInPage(page, 'refusal', () => document.querySelector('[data-refusal]')?.textContent.trim() ?? null, undefined, DESKTOP_ONLY);
    assert.equal(await page.locator('[data-outcome]').count(), 0);
    await screenshot(page, 'blog-editor-refused');
    await page.getByRole('button', { name: 'Discard changes' }).click();
    await expectValue('save after discard', () => save().isDisabled(), true);
  });

  step('counts a title against its limit', async () => {
    const title = page.locator(`${EDITOR} input[name="title"]`);
    await title.fill('x'.repeat(129));
    await expectInPage(page, 'title counter', () => {
      const count = document.querySelector('.qv-blog-editor .qv-blog-field__count');
      return count ? `${count.textContent.trim()} ${count.classList.contains('qv-hint--error')}` : null;
    }, undefined, '129 / 128 true');
    await page.getByRole('button', { name: 'Discard changes' }).click();
  });

  step('keeps article markup through the editor or opens it as source', async () => {
    await page.getByRole('button', { name: 'Edit HTML source' }).click();
    await source().waitFor();
    const failures = [];
    for (const [html, held] of ROUND_TRIPS) {
      await source().fill(html);
      await page.getByRole('button', { name: 'Back to the rich editor' }).click();
      const outcome = await Promise.race([
        page.locator(`${EDITOR}[data-editor-mode="rich"] .qv-rte__doc`).waitFor().then(() => 'held'),
        page.locator(`${EDITOR} [role="alert"]`).filter({ hasText: 'cannot hold' }).waitFor().then(() => 'refused'),
      ]);
      if ((outcome === 'held') !== held) failures.push(`${held ? 'lost' : 'kept'}: ${html}`);
      if (outcome === 'held') {
        // What would be sent: the editor's version, elements and text kept.
        await page.getByRole('button', { name: 'Edit HTML source' }).click();
        const sent = await source().inputValue();
        const same = await page.evaluate(([a, b]) => {
          const parse = (h) => new DOMParser().parseFromString(`<body>${h}</body>`, 'text/html').body;
          const text = (n) => n.textContent.replace(/[ \t\n\r\f]+/g, '');
          return text(parse(a)) === text(parse(b));
        }, [html, sent]);
        if (!same) failures.push(`text changed: ${html} -> ${sent}`);
      }
    }
    assert.deepEqual(failures, []);
    await page.getByRole('button', { name: 'Discard changes' }).click();
  });

  step('opens an article the editor cannot hold in the source editor, unchanged', async () => {
    await openArticle('4103');
    await expectValue('editor mode', mode, 'source');
    const notice = await page.locator(`${EDITOR} [data-markup-loss]`).innerText();
    assert.match(notice, /cannot hold/);
    assert.match(notice, /<iframe>/);
    assert.match(notice, /<div> with class, style/);
    const body = await source().inputValue();
    assert.match(body, /^<div class="callout callout--gold"/);
    assert.match(body, /<iframe src="https:\/\/video.example\/embed\/winter"/);
    assert.equal(await save().isDisabled(), true);
    await source().press('End');
    await source().type('<p>Added.</p>');
    assert.equal(await save().isDisabled(), false);
    await screenshot(page, 'blog-source-editor');
    await page.getByRole('button', { name: 'Discard changes' }).click();
  });

  step('shows an incomplete article and a failed read', async () => {
    await openArticle('4107');
    await page.locator(`${EDITOR} [data-document-problem]`).getByText('wrapper.record').waitFor();
    assert.equal(await page.locator(`${EDITOR} form`).count(), 0);
    await openArticle('4108');
    await page.locator(`${EDITOR} [role="alert"]`).getByText('The local database could not apply synchronization data.').waitFor();
    await page.locator(`${EDITOR} h2`).getByText('Meet our growers').waitFor();
    await screenshot(page, 'blog-read-error');
    await page.getByRole('button', { name: 'Back to blog articles' }).click();
  });

  step('writes a new article, refused before sending in the preview', async () => {
    await page.locator(`${PANE} [data-new-article]`).click();
    await page.locator(`${EDITOR}[data-article-id="new"]`).waitFor();
    await expectValue('editor mode', mode, 'rich');
    assert.equal(await page.locator(`${EDITOR} select[name="category"]`).inputValue(), '301');
    await page.locator(`${EDITOR} input[name="title"]`).fill('Autumn blends');
    await richDoc().click();
    await page.keyboard.type('Smoky and warm.');
    await page.getByRole('button', { name: 'Create article' }).click();
    await expectInPage(page, 'refusal', () => document.querySelector('[data-refusal]')?.textContent.trim() ?? null, undefined, DESKTOP_ONLY);
  });

  const question = () => page.getByRole('dialog', { name: 'Unsaved changes' });
  const titleField = () => page.locator(`${EDITOR} input[name="title"]`);

  step('keeps an unsaved article across views and asks before it is dropped', async () => {
    // Back asks first; staying keeps the editor and what was typed.
    await page.getByRole('button', { name: 'Back to blog articles' }).click();
    await question().getByText('The new article has changes that are not saved yet.').waitFor();
    await screenshot(page, 'blog-unsaved-question');
    await question().getByRole('button', { name: 'Stay here' }).click();
    await question().waitFor({ state: 'detached' });
    assert.equal(await titleField().inputValue(), 'Autumn blends');
    // Another view and back: the draft is where it was left.
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Control+3');
    await page.getByRole('heading', { level: 1, name: 'Orders' }).waitFor();
    await page.keyboard.press('Control+7');
    await titleField().waitFor();
    assert.equal(await titleField().inputValue(), 'Autumn blends');
    assert.match(await richDoc().innerText(), /Smoky and warm\./);
    // Another Content section asks too; Escape stays, Discard goes.
    await page.locator('[role="tab"][data-tab="popups"]').click();
    await question().waitFor();
    await page.keyboard.press('Escape');
    await question().waitFor({ state: 'detached' });
    assert.equal(await page.locator('[role="tab"][data-tab="blogs"]').getAttribute('aria-selected'), 'true');
    await page.locator('[role="tab"][data-tab="popups"]').click();
    await question().getByRole('button', { name: 'Discard changes' }).click();
    await expectAttribute(page, '[role="tab"][data-tab="popups"]', 'aria-selected', 'true');
    await page.locator('[role="tab"][data-tab="blogs"]').click();
    await page.locator(`${PANE} [data-new-article]`).waitFor();
    assert.equal(await page.locator(EDITOR).count(), 0);
  });

  step('shows the empty and refused blog of other shops', async () => {
    await pickShop('Northwind Ceramics');
    await page.locator(`${PANE} [data-state="empty"]`).getByText('This shop has no blog articles').waitFor();
    await screenshot(page, 'blog-empty');
    await pickShop('Atlas Cycle Works');
    await page.locator(`${PANE} [data-state="forbidden"]`).getByText('Blog articles cannot be read for this shop').waitFor();
    await screenshot(page, 'blog-forbidden');
    await pickShop('Copperleaf Tea House');
    await row('4101').waitFor();
  });

  step('fits 900 px and a right-to-left layout', async () => {
    await page.setViewportSize({ width: 900, height: 800 });
    await row('4102').click();
    await screenshot(page, 'blog-narrow-list');
    await openArticle('4102');
    await expectValue('editor mode', mode, 'rich');
    await screenshot(page, 'blog-narrow-editor');
    const overflow = await page.evaluate(() => document.querySelector('.qv-blog-editor').scrollWidth - document.querySelector('.qv-blog-editor').clientWidth);
    assert.ok(overflow <= 1, `editor overflows sideways by ${overflow}px`);

    await page.setViewportSize({ width: 1280, height: 800 });
    await rail('Settings').click();
    await page.locator('nav[aria-label="Sections"]:visible').getByRole('button', { name: 'This device', exact: true }).click();
    await page.getByLabel('Layout direction').selectOption({ label: 'Right to left' });
    await openBlog();
    await openArticle('4101');
    await expectValue('editor mode', mode, 'rich');
    await expectAttribute(page, 'html', 'dir', 'rtl');
    await screenshot(page, 'blog-rtl-editor');
    await page.getByRole('button', { name: 'Back to blog articles' }).click();
    await row('4101').click();
    await screenshot(page, 'blog-rtl-list');
    await rail('Settings').click();
    await page.getByLabel('Layout direction').selectOption({ label: 'Automatic' });
  }, { prerequisite: false });

  step('reached nothing beyond loopback and raised no page errors', async () => {
    assert.deepEqual(blocked.filter((url) => !/\.example\//.test(url)), []);
    assert.deepEqual(problems.filter((p) => !/net::ERR_BLOCKED_BY_CLIENT|Failed to load resource/.test(p)), []);
  }, { prerequisite: false });
});
