// The blog articles pane's rules without Vue: list rows and their state,
// search and counts, the limits an article write must keep, and the bodies
// of the writes.

// Resources the pane's data comes from; a sync of these brings it.
export const BLOG_RESOURCES = ['blogs', 'shop-blogs', 'blog-categories', 'blog-article-tags'];
// What an article write changes on the platform.
export const ARTICLE_WRITE_RESOURCES = ['blogs', 'shop-blogs'];
export const TAG_WRITE_RESOURCES = ['blog-article-tags'];

export const FORBIDDEN_TEXT = 'Quorvane does not let this account read the shop\'s blog.';

// The platform's limits on an article write: characters, and the bytes
// those characters may take. Title and page title are one line.
export const LIMITS = {
  title: { label: 'Title', chars: 128, bytes: 512, lines: false, required: true },
  body: { label: 'Body', chars: 65535, bytes: 262140, lines: true, required: true },
  description: { label: 'Description', chars: 256, bytes: 1024, lines: true },
  pageTitle: { label: 'Page title', chars: 128, bytes: 512, lines: false },
  slug: { label: 'Slug', chars: 255, bytes: 1020, lines: false },
  imageReference: { label: 'Cover image', chars: 16384, bytes: 16384, lines: false },
  language: { label: 'Language', chars: 64, bytes: 64, lines: false },
};
export const MAX_TAGS = 1000;
export const MAX_TAG_CHARS = 255;

const encoder = new TextEncoder();
export const charCount = (value) => [...value].length;
const byteCount = (value) => encoder.encode(value).length;

// eslint-disable-next-line no-control-regex
const CONTROLS = /[\u0000-\u001f\u007f-\u009f]/;
// eslint-disable-next-line no-control-regex
const CONTROLS_BUT_LINES = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/;

export function articleState(article, now = Date.now()) {
  if (article.isPrivate) return 'private';
  if (!article.isPublished) return 'draft';
  const when = Date.parse(article.scheduledAt ?? article.scheduleAt ?? '');
  return Number.isFinite(when) && when > now ? 'scheduled' : 'published';
}

export const STATE_LABELS = { published: 'Published', scheduled: 'Scheduled', draft: 'Draft', private: 'Private' };
export const STATE_TONES = { published: 'success', scheduled: 'info', draft: 'neutral', private: 'warning' };

// The list answer's items as rows of the table.
export function articleRows(items, now = Date.now()) {
  return (Array.isArray(items) ? items : []).map((item) => ({
    ...item,
    id: String(item.id),
    state: articleState(item, now),
    displayTitle: item.title ?? (item.contentAvailable ? `Article ${item.id}` : `Article ${item.id} (not public)`),
  }));
}

export function filterArticles(rows, { search = '', state = 'all' } = {}) {
  const needle = search.trim().toLowerCase();
  return rows.filter((row) => {
    if (state !== 'all' && row.state !== state) return false;
    if (!needle) return true;
    return [row.id, row.title, row.slug, row.description].some((v) => typeof v === 'string' && v.toLowerCase().includes(needle));
  });
}

export function articleCounts(rows) {
  const counts = { all: rows.length, published: 0, scheduled: 0, draft: 0, private: 0 };
  for (const row of rows) counts[row.state] += 1;
  return counts;
}

export function countText(shown, total) {
  const noun = total === 1 ? 'article' : 'articles';
  return shown === total ? `${total} ${noun}` : `${shown} of ${total} ${noun}`;
}

// The editable part of a stored article.
export function draftFromDocument(doc) {
  return {
    title: doc?.title ?? '',
    description: doc?.description ?? '',
    pageTitle: doc?.pageTitle ?? '',
    slug: doc?.slug ?? '',
    imageReference: doc?.imageReference ?? '',
    language: doc?.language ?? '',
    scheduleAt: doc?.scheduleAt ?? '',
    isPublished: doc?.isPublished === true,
    isPrivate: doc?.isPrivate === true,
    categoryId: doc?.categoryId ?? '',
  };
}

// How much of a limit a value uses, for the counter beside its field.
export function usage(field, value) {
  const limit = LIMITS[field];
  const used = charCount(value ?? '');
  return { used, max: limit.chars, over: used > limit.chars || byteCount(value ?? '') > limit.bytes };
}

function textProblem(field, value) {
  const limit = LIMITS[field];
  const v = value ?? '';
  if (limit.required && v.trim() === '') return `${limit.label} is required.`;
  if ((limit.lines ? CONTROLS_BUT_LINES : CONTROLS).test(v)) {
    return limit.lines ? `${limit.label} cannot contain control characters.` : `${limit.label} must be one line without control characters.`;
  }
  if (charCount(v) > limit.chars) return `${limit.label} must be at most ${limit.chars} characters (it has ${charCount(v)}).`;
  if (byteCount(v) > limit.bytes) return `${limit.label} is too long for Quorvane (${byteCount(v)} bytes, at most ${limit.bytes}).`;
  return null;
}

const SCHEDULE = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?([Zz]|[+-]\d{2}:\d{2})?$/;

// A stored FAQ list the platform takes back: question and answer texts.
export function isFaqList(text) {
  if (text == null) return true;
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return false;
  }
  if (value === null) return true;
  return Array.isArray(value) && value.every((item) =>
    item !== null && typeof item === 'object' && !Array.isArray(item) &&
    Object.keys(item).length === 2 && typeof item.question === 'string' && typeof item.answer === 'string');
}

// Everything that keeps a write from being sent, by field. `body` is the
// text that would be sent; `faqsJson` the stored FAQs sent back unchanged.
export function checkArticle(draft, body, { faqsJson = null, tags = null } = {}) {
  const errors = {};
  for (const field of ['title', 'description', 'pageTitle', 'slug', 'imageReference', 'language']) {
    const problem = textProblem(field, draft[field]);
    if (problem) errors[field] = problem;
  }
  const bodyProblem = textProblem('body', body);
  if (bodyProblem) errors.body = bodyProblem;
  const schedule = (draft.scheduleAt ?? '').trim();
  if (schedule && !SCHEDULE.test(schedule)) errors.scheduleAt = 'Schedule must be a date and time such as 2025-01-31T09:00:00Z.';
  if (draft.categoryId && !/^[1-9][0-9]{0,19}$/.test(draft.categoryId)) errors.categoryId = 'Choose a category.';
  if (!isFaqList(faqsJson)) errors.faqs = 'The stored FAQs are not question and answer pairs, so Quorvane would refuse the article.';
  if (tags) {
    const problem = tagsProblem(tags);
    if (problem) errors.tags = problem;
  }
  return errors;
}

// The platform takes a schedule as a date and time without offset, read as
// UTC, while stored articles often carry one ("…Z"): a time with an offset
// is sent as the same instant in UTC.
export function scheduleForWrite(value) {
  const text = typeof value === 'string' ? value.trim() : '';
  if (text === '') return null;
  const zone = /([Zz]|[+-]\d{2}:\d{2})$/.exec(text);
  if (!zone) return text;
  const when = Date.parse(text);
  if (!Number.isFinite(when)) return text;
  return new Date(when).toISOString().slice(0, 19);
}

const orNull = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);

// The body of `shop.blog.update` (with `articleId`) or `shop.blog.create`.
export function articleWriteBody({ shopId, articleId = null, draft, body, faqsJson = null, structuresJson = null, clusterId = null }) {
  const out = { shop_id: String(shopId) };
  if (articleId) out.article_id = String(articleId);
  Object.assign(out, {
    title: draft.title,
    body,
    description: orNull(draft.description),
    page_title: orNull(draft.pageTitle),
    slug: orNull(draft.slug),
    image: orNull(draft.imageReference),
    lang: orNull(draft.language),
    published: draft.isPublished === true,
    private: draft.isPrivate === true,
    schedule_at: scheduleForWrite(draft.scheduleAt),
    category: orNull(draft.categoryId),
    cluster_id: clusterId ?? null,
    faqs_json: faqsJson ?? null,
    structures_json: structuresJson ?? null,
  });
  return out;
}

// Tags are entered one per line; blank lines do not count.
export function tagsFromText(textValue) {
  return String(textValue ?? '').split('\n').map((t) => t.trim()).filter((t) => t.length > 0);
}

export function tagsProblem(tags) {
  if (tags.length > MAX_TAGS) return `At most ${MAX_TAGS} tags.`;
  const long = tags.find((t) => charCount(t) > MAX_TAG_CHARS);
  if (long) return `A tag may have at most ${MAX_TAG_CHARS} characters.`;
  if (tags.some((t) => CONTROLS.test(t))) return 'Tags cannot contain control characters.';
  return null;
}

export const sameTags = (a, b) => a.length === b.length && a.every((t, i) => t === b[i]);

// Lines for the inspector: the stored FAQs, or null when there are none.
export function faqLines(faqsJson) {
  if (faqsJson == null) return null;
  try {
    const value = JSON.parse(faqsJson);
    if (!Array.isArray(value) || value.length === 0) return null;
    return value.map((item) => ({
      question: String(item?.question ?? item?.q ?? ''),
      answer: String(item?.answer ?? item?.a ?? ''),
    }));
  } catch {
    return null;
  }
}

export function prettyJson(textValue) {
  if (textValue == null) return null;
  try {
    return JSON.stringify(JSON.parse(textValue), null, 2);
  } catch {
    return textValue;
  }
}

// Why a document cannot be edited, for states other than ready.
export function documentProblem(answer) {
  switch (answer?.state) {
    case 'ready': return null;
    case 'missing': return 'This article is not stored on this device. Sync the blog to bring it.';
    case 'unopened': return 'This article is stored but could not be opened on this device.';
    case 'incomplete': return `This article is stored without some of its details (${(answer.missingFields ?? []).join(', ') || 'unknown'}). Sync the blog again.`;
    default: return 'This article could not be read.';
  }
}
