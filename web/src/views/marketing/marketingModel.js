// The Marketing view's model: how campaigns, affiliate partners, e-mail
// sends and the audience read as rows and facts, a campaign's funnel as a
// chart, the audience's search and sort as the native read does them (the
// demo workspace answers with it), and the changes each sub-section offers.
// Kept apart from the components so it can be checked without a browser.
import { formatDate } from '../../frame/format.js';

const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);
const orDash = (value) => (value == null || value === '' ? '—' : String(value));
const yesNo = (flag) => (flag ? 'Yes' : 'No');
const when = (value) => formatDate(value, { time: true });

export const REFRESH_TEXTS = {
  syncing: 'Sent. Syncing the change to this device…',
  done: 'Change synced to this device.',
  failed: 'The change was sent, but syncing it to this device failed.',
};

// ---------------------------------------------------------------- campaigns

export const CAMPAIGN_COLUMNS = [
  { key: 'name', label: 'Campaign', value: (r) => text(r.name) ?? `Campaign ${r.id}` },
  { key: 'state', label: 'Status', value: (r) => (r.isEnabled ? 'Enabled' : 'Off'), badge: (r) => (r.isEnabled ? 'success' : 'neutral') },
  { key: 'sessions', label: 'Sessions', numeric: true, value: (r) => orDash(r.sessionsDecimal) },
  { key: 'orders', label: 'Orders', numeric: true, value: (r) => orDash(r.ordersDecimal) },
  { key: 'valid', label: 'Runs', value: (r) => (r.startsAt || r.endsAt ? `${formatDate(r.startsAt) || '…'} – ${formatDate(r.endsAt) || '…'}` : 'Always') },
];

export const campaignTitle = (r) => text(r.name) ?? `Campaign ${r.id}`;

export function campaignFacts(r) {
  return [
    ['ID', r.id], ['Name', orDash(r.name)], ['Enabled', yesNo(r.isEnabled)], ['Automatic', yesNo(r.isAutomatic)],
    ['Starts', when(r.startsAt)], ['Ends', when(r.endsAt)], ['Desktop', orDash(r.desktopDecimal)], ['Mobile', orDash(r.mobileDecimal)],
    ['Tablet', orDash(r.tabletDecimal)], ['Discount', orDash(r.discountId)], ['Created on Quorvane', when(r.remoteCreatedAt)],
    ['Updated on Quorvane', when(r.remoteUpdatedAt)], ['Stored on this device', when(r.lastSyncedAt)],
  ];
}

// The stages of a campaign's funnel, from visit to order. A figure that is
// not a plain count reads as none rather than as a guess.
export const FUNNEL_STAGES = [
  ['sessionsDecimal', 'Sessions'],
  ['productViewsDecimal', 'Product views'],
  ['addCartsDecimal', 'Added to basket'],
  ['buysDecimal', 'Checkouts'],
  ['ordersDecimal', 'Orders'],
];
export function funnelStages(r) {
  return FUNNEL_STAGES.map(([key, label]) => {
    const value = typeof r?.[key] === 'string' && /^\d+$/.test(r[key]) ? Number(r[key]) : null;
    return { label, value };
  });
}
export function funnelOption(r) {
  const stages = funnelStages(r);
  return {
    animation: false,
    tooltip: { trigger: 'axis' },
    grid: { left: 110, right: 24, top: 8, bottom: 24 },
    xAxis: { type: 'value', minInterval: 1 },
    yAxis: { type: 'category', inverse: true, data: stages.map((s) => s.label) },
    series: [{ type: 'bar', name: 'People', data: stages.map((s) => s.value ?? 0), label: { show: true, position: 'right' } }],
  };
}

// ---------------------------------------------------------------- affiliates

export const AFFILIATE_COLUMNS = [
  { key: 'name', label: 'Partner', value: (r) => text(r.name) ?? `Partner ${r.id}` },
  { key: 'email', label: 'E-mail', value: (r) => orDash(r.email) },
  { key: 'state', label: 'Status', value: (r) => (r.enable ? 'Enabled' : 'Off'), badge: (r) => (r.enable ? 'success' : 'neutral') },
  { key: 'commission', label: 'Commission', numeric: true, value: (r) => commissionText(r) },
  { key: 'balance', label: 'Balance', numeric: true, value: (r) => money(r.balance, r.currency) },
];
export const affiliateTitle = (r) => text(r.name) ?? `Partner ${r.id}`;

export function money(value, currency) {
  if (value == null || value === '') return '—';
  return text(currency) ? `${value} ${currency.toUpperCase()}` : String(value);
}

export function commissionText(r) {
  if (!r.commission) return 'None';
  const parts = [];
  if (Number.isSafeInteger(r.percent) && r.percent > 0) parts.push(`${r.percent} %`);
  if (text(r.fix)) parts.push(money(r.fix, r.currency));
  return parts.length ? parts.join(' + ') : 'None';
}

export function affiliateFacts(r) {
  return [
    ['ID', r.id], ['Name', orDash(r.name)], ['E-mail', orDash(r.email)], ['Enabled', yesNo(r.enable)], ['Point of sale', yesNo(r.pos)],
    ['Commission', commissionText(r)], ['Code', orDash(r.code)], ['Balance', money(r.balance, r.currency)],
    ['Last payout', r.payment ? `${money(r.payment, r.currency)} · ${formatDate(r.payment_at)}` : '—'], ['Website', orDash(r.web)],
    ['Phone', orDash(r.tel)], ['Address', orDash(r.address)], ['Joined', when(r.created_at)], ['Updated', when(r.updated_at)],
  ];
}

// A page's records with a usable id only, so a row can always be selected.
export function withIds(items) {
  return (Array.isArray(items) ? items : []).filter((item) => item && typeof item === 'object' && typeof item.id === 'string' && item.id !== '');
}

// ---------------------------------------------------------------- e-mails

export const EMAIL_COLUMNS = [
  { key: 'name', label: 'E-mail', value: (r) => text(r.name) ?? text(r.subject) ?? `E-mail ${r.id}` },
  { key: 'state', label: 'State', value: (r) => emailState(r), badge: (r) => ({ Sent: 'success', Queued: 'warning', Failed: 'danger' })[emailState(r)] ?? 'neutral' },
  { key: 'sends', label: 'Sent to', numeric: true, value: (r) => String(r.sends ?? 0) },
  { key: 'views', label: 'Opened', numeric: true, value: (r) => String(r.views ?? 0) },
  { key: 'clicks', label: 'Clicked', numeric: true, value: (r) => String(r.clicks ?? 0) },
  { key: 'schedule', label: 'Scheduled', value: (r) => formatDate(r.schedule_at) || '—' },
];
export const emailTitle = (r) => text(r.name) ?? text(r.subject) ?? `E-mail ${r.id}`;

export function emailState(r) {
  if (text(r.error)) return 'Failed';
  if (r.sent) return 'Sent';
  if (r.in_que) return 'Queued';
  return 'Draft';
}

export function emailFacts(r) {
  return [
    ['ID', r.id], ['Name', orDash(r.name)], ['Subject', orDash(r.subject)], ['From', orDash(r.from)], ['State', emailState(r)],
    ['Review', orDash(r.approve)], ['Scheduled', when(r.schedule_at)], ['Sent to', String(r.sends ?? 0)], ['Delivered', String(r.delivers ?? 0)],
    ['Opened', String(r.views ?? 0)], ['Clicked', String(r.clicks ?? 0)], ['Bought', String(r.buys ?? 0)], ['Revenue', money(r.amount_buy, r.currency)],
    ['Error', orDash(r.error)], ['Created', when(r.created_at)], ['Updated', when(r.updated_at)],
  ];
}

// The body the editor starts from: the stored e-mail's HTML when its
// structure carries one as text, otherwise nothing.
export function emailBody(r) {
  const s = r?.structure;
  if (s && typeof s === 'object' && !Array.isArray(s)) {
    for (const key of ['body', 'html']) if (typeof s[key] === 'string') return s[key];
  }
  return '';
}

export function unopenedText(unopened, noun) {
  if (!Number.isSafeInteger(unopened) || unopened <= 0) return null;
  return unopened === 1 ? `1 ${noun} could not be opened on this device.` : `${unopened} ${noun}s could not be opened on this device.`;
}

// ---------------------------------------------------------------- audience

export const AUDIENCE_SORTS = [
  ['created_at', 'Joined'],
  ['updated_at', 'Updated'],
  ['name', 'Name'],
  ['email', 'E-mail'],
  ['phone', 'Phone'],
  ['uid', 'User'],
  ['id', 'ID'],
];

export const AUDIENCE_COLUMNS = [
  { key: 'name', label: 'Name', value: (r) => orDash(r.name) },
  { key: 'email', label: 'E-mail', value: (r) => orDash(r.email) },
  { key: 'phone', label: 'Phone', value: (r) => orDash(r.phone) },
  { key: 'joined', label: 'Joined', value: (r) => formatDate(r.created_at) || '—' },
];

const utf8 = new TextEncoder();
function compareBytes(a, b) {
  const x = utf8.encode(a);
  const y = utf8.encode(b);
  const n = Math.min(x.length, y.length);
  for (let i = 0; i < n; i += 1) if (x[i] !== y[i]) return x[i] - y[i];
  return x.length - y.length;
}
function sortKey(user, by) {
  const value = typeof user[by] === 'string' ? user[by] : '';
  if (by === 'id') return value.length >= 20 ? value : value.padStart(20, ' ');
  if (by === 'uid' || by === 'name' || by === 'email') return value.toLowerCase();
  return value;
}

// Search, sort and one page of the audience, as the native read answers:
// the search (trimmed, lower-cased) looks in uid, name, e-mail and phone;
// keys compare by their UTF-8 bytes, equal keys keep their order, and
// descending reverses the whole sorted list.
export function pageAudience(users, { search = null, sortBy = 'created_at', sortDesc = true, limit = 20, offset = 0 } = {}) {
  const needle = typeof search === 'string' && search.trim() !== '' ? search.trim().toLowerCase() : null;
  let list = users.filter(
    (u) => !needle || ['uid', 'name', 'email', 'phone'].some((k) => typeof u[k] === 'string' && u[k].toLowerCase().includes(needle)),
  );
  const total = list.length;
  list = list.map((u, index) => ({ u, index, key: sortKey(u, sortBy) }))
    .sort((a, b) => compareBytes(a.key, b.key) || a.index - b.index)
    .map((e) => e.u);
  if (sortDesc) list.reverse();
  return { total, cachedTotal: users.length, items: list.slice(offset, offset + limit) };
}

// A source's access key as shown until the merchant asks to see it.
export function maskedKey(key) {
  if (typeof key !== 'string' || key === '') return 'No key';
  return '•'.repeat(Math.min(12, key.length));
}

// ---------------------------------------------------------------- changes

// Changes per sub-section. `list` changes are offered above the list, the
// others on the selected row; `read` ones only ask Quorvane and show the
// answer. `resource` is the sync resource a change refreshes; changes to a
// cache pulled on demand set `refresh` instead.
export const MARKETING_WRITES = {
  campaigns: [
    { id: 'create', label: 'New campaign', operation: 'marketing.campaign.create', list: true, resource: 'campaigns', initial: () => ({}) },
    { id: 'detail', label: 'Read from Quorvane', operation: 'marketing.campaign.detail', read: true, initial: (r) => ({ campaign_id: r.id }) },
    {
      id: 'update', label: 'Edit campaign', operation: 'marketing.campaign.update', resource: 'campaigns',
      initial: (r) => ({ campaign_id: r.id, title: r.name, enable: r.isEnabled, start: r.startsAt, end: r.endsAt }),
    },
    { id: 'link-create', label: 'Add link', operation: 'marketing.campaign.link-create', resource: 'campaigns', group: 'Links', initial: (r) => ({ campaign_id: r.id }) },
    { id: 'link-delete', label: 'Remove link', operation: 'marketing.campaign.link-delete', resource: 'campaigns', group: 'Links', danger: true, initial: (r) => ({ campaign_id: r.id }) },
    { id: 'delete', label: 'Delete campaign', operation: 'marketing.campaign.delete', resource: 'campaigns', danger: true, initial: (r) => ({ campaign_id: r.id }) },
  ],
  affiliates: [
    { id: 'create', label: 'New partner', operation: 'marketing.affiliate.create', list: true, refresh: 'affiliates', initial: () => ({}) },
    { id: 'orders', label: 'Orders', operation: 'marketing.affiliate.orders', read: true, group: 'Orders and payouts', initial: (r) => ({ affiliate_id: r.id }) },
    { id: 'order-decision', label: 'Accept or reject an order', operation: 'marketing.affiliate.order-decision', refresh: 'affiliates', group: 'Orders and payouts', initial: (r) => ({ affiliate_id: r.id }) },
    { id: 'payments', label: 'Payouts', operation: 'marketing.affiliate.payments', read: true, group: 'Orders and payouts', initial: (r) => ({ affiliate_id: r.id }) },
    { id: 'payout', label: 'Pay out', operation: 'marketing.affiliate.payout', refresh: 'affiliates', group: 'Orders and payouts', initial: (r) => ({ affiliate_id: r.id, currency: r.currency?.toUpperCase() ?? null }) },
    {
      id: 'update', label: 'Edit partner', operation: 'marketing.affiliate.update', refresh: 'affiliates',
      initial: (r) => ({ affiliate_id: r.id, name: r.name, enable: r.enable, percent: r.percent, fix: r.fix, currency: r.currency?.toUpperCase() ?? null }),
    },
    { id: 'delete', label: 'Remove partner', operation: 'marketing.affiliate.delete', refresh: 'affiliates', danger: true, initial: (r) => ({ affiliate_id: r.id }) },
  ],
  emails: [
    { id: 'create', label: 'New e-mail', operation: 'marketing.email.create', list: true, body: true, resource: 'email-campaigns', initial: () => ({ test: false, track_clicks: true, track_views: true }) },
    {
      id: 'update', label: 'Edit e-mail', operation: 'marketing.email.update', body: true, resource: 'email-campaigns',
      initial: (r) => ({ email_id: r.id, name: r.name, subject: r.subject, from: r.from, schedule_at: r.schedule_at }),
    },
    { id: 'render', label: 'Preview', operation: 'marketing.email.render', read: true, initial: (r) => ({ email_id: r.id }) },
    { id: 'review', label: 'Ask for review', operation: 'marketing.email.review', resource: 'email-campaigns', initial: (r) => ({ email_id: r.id }) },
    { id: 'send', label: 'Send', operation: 'marketing.email.send', resource: 'email-campaigns', initial: (r) => ({ email_id: r.id }) },
    { id: 'cancel', label: 'Cancel sending', operation: 'marketing.email.cancel', resource: 'email-campaigns', initial: (r) => ({ email_id: r.id }) },
    { id: 'delete', label: 'Delete e-mail', operation: 'marketing.email.delete', resource: 'email-campaigns', danger: true, initial: (r) => ({ email_id: r.id }) },
  ],
  audience: [
    { id: 'delete', label: 'Remove from audience', operation: 'marketing.stream.delete', refresh: 'audience', danger: true, initial: (r) => ({ stream_user_id: r.id }) },
  ],
  funnels: [
    { id: 'count', label: 'Count who is left', operation: 'marketing.funnel.count', list: true, read: true, initial: () => ({}) },
    { id: 'segments', label: 'Customer segments', operation: 'marketing.customer-segments.list', list: true, read: true, initial: () => ({}) },
  ],
};

export function answerText(answer, max = 20000) {
  const result = answer?.result;
  if (result === undefined || result === null) return 'Quorvane answered with no content.';
  const full = JSON.stringify(result, null, 2);
  return full.length > max ? `${full.slice(0, max)}\n… (${full.length - max} more characters)` : full;
}
