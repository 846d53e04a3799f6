import { describe, expect, it } from 'vitest';
import {
  articleCounts,
  articleRows,
  articleState,
  articleWriteBody,
  checkArticle,
  filterArticles,
  isFaqList,
  scheduleForWrite,
} from '../../src/views/content/blog/blogModel.js';

const draft = (over = {}) => ({
  title: 'Title', description: '', pageTitle: '', slug: '', imageReference: '', language: '', scheduleAt: '',
  isPublished: true, isPrivate: false, categoryId: '', ...over,
});

describe('article limits before sending', () => {
  // [what, draft changes, body, field with an error or null]
  const CASES = [
    ['a title of 128 characters', { title: 'x'.repeat(128) }, '<p>b</p>', null],
    ['a title of 129 characters', { title: 'x'.repeat(129) }, '<p>b</p>', 'title'],
    ['a blank title', { title: '  ' }, '<p>b</p>', 'title'],
    ['a title of two lines', { title: 'a\nb' }, '<p>b</p>', 'title'],
    ['a description of 256 characters over lines', { description: `${'d'.repeat(254)}\r\n` }, '<p>b</p>', null],
    ['a description of 257 characters', { description: 'd'.repeat(257) }, '<p>b</p>', 'description'],
    ['a page title of 129 characters', { pageTitle: 'p'.repeat(129) }, '<p>b</p>', 'pageTitle'],
    ['a body of 65535 characters', {}, 'b'.repeat(65535), null],
    ['a body of 65536 characters', {}, 'b'.repeat(65536), 'body'],
    ['a body of 65535 four-byte characters', {}, '😀'.repeat(65535), null],
    ['a body with tabs and line breaks', {}, 'a\n\tb\r\n', null],
    ['a body with a form feed', {}, 'a\fb', 'body'],
    ['an empty body', {}, '', 'body'],
    ['a schedule that is not a time', { scheduleAt: 'tomorrow' }, '<p>b</p>', 'scheduleAt'],
    ['a schedule with a zone', { scheduleAt: '2027-02-01T08:00:00+01:00' }, '<p>b</p>', null],
  ];
  it.each(CASES)('%s', (_what, changes, body, field) => {
    const errors = checkArticle(draft(changes), body);
    expect(Object.keys(errors)).toEqual(field ? [field] : []);
  });

  it('refuses stored FAQs the platform would not take back, and over-long tags', () => {
    expect(checkArticle(draft(), 'b', { faqsJson: '[{"q":"Why?","a":"Because."}]' })).toHaveProperty('faqs');
    expect(checkArticle(draft(), 'b', { faqsJson: '[{"question":"Why?","answer":"Because."}]' })).toEqual({});
    expect(checkArticle(draft(), 'b', { tags: ['ok', 't'.repeat(256)] })).toHaveProperty('tags');
    expect([null, 'null', '[]'].map(isFaqList)).toEqual([true, true, true]);
    expect(['{}', '[{"question":"a"}]', '[{"question":"a","answer":"b","x":1}]', 'nope'].map(isFaqList)).toEqual([false, false, false, false]);
  });
});

describe('article write body', () => {
  it('sends empty optional texts as null and names the article only on update', () => {
    const common = { shopId: '101', draft: draft({ slug: 'a', categoryId: '' }), body: '<p>x</p>', faqsJson: '[]', structuresJson: null, clusterId: '9' };
    const update = articleWriteBody({ ...common, articleId: '900' });
    expect(update).toEqual({
      shop_id: '101', article_id: '900', title: 'Title', body: '<p>x</p>', description: null, page_title: null, slug: 'a',
      image: null, lang: null, published: true, private: false, schedule_at: null, category: null, cluster_id: '9',
      faqs_json: '[]', structures_json: null,
    });
    expect(articleWriteBody(common)).not.toHaveProperty('article_id');
  });
});

describe('schedule sent with a write', () => {
  it.each([
    ['', null],
    ['2024-06-01T08:00:00Z', '2024-06-01T08:00:00'],
    ['2024-06-01T08:00:00.000000Z', '2024-06-01T08:00:00'],
    ['2024-06-01T08:30:00+02:00', '2024-06-01T06:30:00'],
    ['2024-06-01 08:00', '2024-06-01 08:00'],
  ])('%j is sent as %j', (stored, sent) => expect(scheduleForWrite(stored)).toBe(sent));
});

describe('article rows', () => {
  const now = Date.parse('2026-12-18T00:00:00Z');
  it.each([
    [{ isPublished: true, isPrivate: true }, 'private'],
    [{ isPublished: false, isPrivate: false }, 'draft'],
    [{ isPublished: true, scheduledAt: '2027-01-01T00:00:00.000Z' }, 'scheduled'],
    [{ isPublished: true, scheduledAt: '2026-01-01T00:00:00.000Z' }, 'published'],
  ])('%o is %s', (row, state) => expect(articleState(row, now)).toBe(state));

  it('names rows without a public title and filters by text and state', () => {
    const rows = articleRows([
      { id: 1, title: 'Teapots', slug: 'pots', isPublished: true, contentAvailable: true },
      { id: 2, title: null, isPublished: false, contentAvailable: false },
    ], now);
    expect(rows.map((r) => r.displayTitle)).toEqual(['Teapots', 'Article 2 (not public)']);
    expect(filterArticles(rows, { search: 'POTS' }).map((r) => r.id)).toEqual(['1']);
    expect(filterArticles(rows, { state: 'draft' }).map((r) => r.id)).toEqual(['2']);
    expect(articleCounts(rows)).toEqual({ all: 2, published: 1, scheduled: 0, draft: 1, private: 0 });
  });
});
