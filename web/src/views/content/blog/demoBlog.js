// The demo workspace's blog, in the shapes the native blog reads answer.
// Copperleaf Tea House has articles (rich bodies, one whose markup the rich
// editor cannot hold, a private one, one stored incomplete, one that fails
// to read); Northwind Ceramics has never synced its blog; Atlas Cycle Works
// is refused the blog.

const SHOP = '910001';
const EMPTY_SHOP = '910002';
const FORBIDDEN_SHOP = '910003';

const stamp = (day) => `2026-12-${String(day).padStart(2, '0')}T09:00:00.000Z`;

const BODIES = {
  '4101': [
    '<h2>Why first flush matters</h2>',
    '<p>The <strong>first flush</strong> of the season is picked in <em>early spring</em>, when the leaves are young.',
    ' Read our <a href="https://copperleaf-tea.example/guides/brewing" target="_blank" rel="noopener">brewing guide</a>.</p>',
    '<p style="text-align: center"><img src="https://copperleaf-tea.example/media/first-flush.webp" alt="Fresh leaves" width="640"></p>',
    '<ul><li><p>Light, floral cup</p></li><li><p>Brew at <code>85 °C</code></p></li></ul>',
    '<blockquote><p>Tea is a quiet conversation.</p></blockquote>',
    '<table><tbody><tr><th><p>Grade</p></th><th><p>Steep</p></th></tr>',
    '<tr><td><p>FTGFOP</p></td><td><p>3 min</p></td></tr></tbody></table>',
    '<hr><pre><code>water: 250 ml\nleaves: 3 g</code></pre>',
  ].join(''),
  '4102': [
    '<h2>Caring for cast-iron teapots</h2>',
    '<ol><li><p>Rinse with hot water only.</p></li><li><p>Dry over a low flame.</p></li></ol>',
    '<p>Never use <u>soap</u> or <s>steel wool</s>.</p>',
  ].join(''),
  // A layout the rich editor has no place for: a styled box and an embed.
  '4103': [
    '<div class="callout callout--gold" style="border: 1px solid #c9a227; padding: 12px">',
    '<p><span style="color: #8a5a00">Winter sampler</span> ships on 12 December.</p></div>',
    '<iframe src="https://video.example/embed/winter" width="560" height="315" title="Winter sampler"></iframe>',
    '<p>Order before the 10th.</p>',
  ].join(''),
  '4104': '<p>Draft notes for the spring menu.</p>',
  '4105': '<p>Staff-only tasting notes.</p>',
};

const article = (id, title, overrides = {}) => ({
  kind: 'blogs', id, parentId: String(Number(id) - 3400), title, slug: title.toLowerCase().replace(/[^a-z0-9]+/g, '-'),
  description: `${title}: notes from the tea house.`, isPublished: true, isPrivate: false, contentAvailable: true,
  imageReference: `blog/${id}.webp`, views: Number(id) % 97 * 13, likeCount: Number(id) % 11, commentsCount: Number(id) % 5,
  newCommentsCount: 0, language: 'en', scheduledAt: null, remoteUpdatedAt: stamp(Number(id) % 20 + 1),
  lastSyncedAt: '2026-12-17 09:30:00', ...overrides,
});

const ARTICLES = [
  article('4101', 'First flush, explained'),
  article('4102', 'Caring for cast-iron teapots'),
  article('4103', 'Winter sampler announcement'),
  article('4104', 'Spring menu draft', { isPublished: false, contentAvailable: false, title: null, slug: null, description: null }),
  article('4105', 'Tasting notes', { isPrivate: true, contentAvailable: false, title: null, slug: null, description: null }),
  article('4106', 'Harvest calendar 2027', { scheduledAt: '2027-02-01T08:00:00.000Z' }),
  article('4107', 'Teaware gift guide'),
  article('4108', 'Meet our growers'),
];

// Documents of the articles the list shows; the stored ones for hidden
// articles carry their titles.
const TITLES = { '4104': 'Spring menu draft', '4105': 'Tasting notes' };

export function demoBlogArticles(shopId) {
  if (shopId === FORBIDDEN_SHOP) {
    const error = new Error('This account cannot read one or more requested resources for the selected shop.');
    error.code = 'sync_forbidden';
    throw error;
  }
  const items = shopId === SHOP ? ARTICLES.map((row) => ({ ...row })) : [];
  return { accountId: 'demo', shopId, kind: 'blogs', total: items.length, limit: 200, offset: 0, items };
}

export function demoBlogCategories(shopId) {
  const items = shopId === SHOP
    ? [['301', 'Guides'], ['302', 'News'], ['303', 'Recipes']].map(([id, category]) => ({ kind: 'blog-categories', id, category }))
    : [];
  return { items, total: items.length };
}

export function demoBlogDocument(shopId, articleId) {
  const base = { accountId: 'demo', shopId, articleId, state: 'missing', document: null, missingFields: [] };
  const row = shopId === SHOP ? ARTICLES.find((a) => a.id === articleId) : null;
  if (!row) return base;
  if (articleId === '4107') return { ...base, state: 'incomplete', missingFields: ['wrapper.record'] };
  if (articleId === '4108') {
    const error = new Error('The local database could not apply synchronization data.');
    error.code = 'sync_database_error';
    throw error;
  }
  const title = row.title ?? TITLES[articleId];
  return {
    ...base,
    state: 'ready',
    document: {
      articleId, wrapperId: row.parentId, shopId, authorId: '77', title,
      body: BODIES[articleId] ?? `<p>${title}.</p>`, slug: row.slug ?? title.toLowerCase().replace(/[^a-z0-9]+/g, '-'),
      pageTitle: `${title} | Copperleaf Tea House`, description: row.description ?? 'Not public yet.',
      imageReference: row.imageReference, language: 'en', scheduleAt: row.scheduledAt, isPublished: row.isPublished,
      isPrivate: row.isPrivate,
      faqsJson: articleId === '4101' ? '[{"question":"How hot should the water be?","answer":"About 85 °C."}]' : null,
      structuresJson: articleId === '4101' ? '{"@type":"Article","author":"Copperleaf"}' : null,
      createdAt: stamp(1), updatedAt: row.remoteUpdatedAt, views: row.views, likeCount: row.likeCount,
      commentsCount: row.commentsCount, newCommentsCount: 0, categoryId: '301', clusterId: null, wrapperUpdatedAt: stamp(2),
    },
  };
}

export function demoBlogTags(shopId, articleId) {
  const tags = shopId === SHOP && ['4101', '4102'].includes(articleId)
    ? ['first flush', 'darjeeling'].map((tag, i) => ({
      id: String(60 + i), pivotId: String(900 + i), shopId, tag, identityUnique: true, createdAt: stamp(1), updatedAt: stamp(1),
    }))
    : [];
  return {
    accountId: 'demo', shopId, articleId, wrapperId: tags.length ? String(Number(articleId) - 3400) : null,
    manifestState: 'ready', state: tags.length ? 'ready' : 'missing', tags, missingFields: [], checkpoint: stamp(17),
  };
}

export function demoEligibleAuthors() {
  return { users: [{ id: '77', name: 'Mira Okafor', email: 'mira@copperleaf-tea.example', isVerified: true, profileName: null }] };
}

export const DEMO_SHOPS = { SHOP, EMPTY_SHOP, FORBIDDEN_SHOP };
