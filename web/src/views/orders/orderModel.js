// The Orders view's model: how a stored order (the native order record)
// reads as a table row, its stage flow and delivery stepper, its money flow,
// when buyer details are masked, the list's paging state, and which writes
// the view offers with the sync resources each one changes. Kept apart from
// the components so it can be checked without a browser.
import { formatDate, formatMoney } from '../../frame/format.js';
import { identitiesMasked } from '../shared/privacy.js';

export const ORDER_TYPES = ['physical', 'virtual', 'file', 'service', 'subscription'];
export const FORBIDDEN_TEXT = 'This account cannot read one or more requested resources for the selected shop.';
export const ORDER_RESOURCES = ['customers', 'baskets', 'basket-items'];

const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);
const finite = (value) => typeof value === 'number' && Number.isFinite(value);

export const STATUS_LABELS = {
  open: 'Open',
  reserved: 'Reserved',
  paid: 'Paid',
  canceled: 'Canceled',
  cod: 'Cash on delivery',
};
const STATUS_TONES = { open: 'neutral', reserved: 'warning', paid: 'accent', canceled: 'danger', cod: 'warning' };

export const PAYMENT_LABELS = {
  pending: 'Awaiting payment',
  paid: 'Paid',
  canceled: 'Canceled',
  'cash-on-delivery': 'Paid on delivery',
};
const PAYMENT_TONES = { pending: 'warning', paid: 'success', canceled: 'danger', 'cash-on-delivery': 'warning' };

// The delivery stages in the order they happen, with the server's names the
// state write takes.
export const DELIVERY_STEPS = [
  { key: 'check-queue', label: 'In the queue', wire: 'CheckQueue' },
  { key: 'order-confirmed', label: 'Confirmed', wire: 'OrderConfirm' },
  { key: 'preparing', label: 'Preparing', wire: 'PreparingOrder' },
  { key: 'shipped', label: 'Shipped', wire: 'SentOrder' },
  { key: 'delivered', label: 'Delivered', wire: 'ToCustomer' },
];
const FULFILLMENT_TONES = { 'check-queue': 'neutral', 'order-confirmed': 'accent', preparing: 'warning', shipped: 'accent', delivered: 'success' };

export const TYPE_LABELS = { physical: 'Physical', virtual: 'Virtual', file: 'File', service: 'Service', subscription: 'Subscription' };

// The rejection codes the platform takes, with the words the merchant reads.
// The stored form is the lower-case, hyphenated one.
export const REJECT_REASONS = [
  ['CantAcceptCOD', 'cant-accept-cod', 'Cash on delivery not accepted'],
  ['PaymentReturned', 'payment-returned', 'Payment returned'],
  ['PaymentFraud', 'payment-fraud', 'Payment fraud'],
  ['LocationOutOfService', 'location-out-of-service', 'Location out of service'],
  ['UserNotResponding', 'user-not-responding', 'Customer not responding'],
  ['ShopOwnerFault', 'shop-owner-fault', 'Shop fault'],
  ['LackOfInventory', 'lack-of-inventory', 'Out of stock'],
  ['LegalRestriction', 'legal-restriction', 'Legal restriction'],
  ['PricingFault', 'pricing-fault', 'Pricing fault'],
  ['SystemFault', 'system-fault', 'System fault'],
];

export function rejectLabel(code) {
  const found = REJECT_REASONS.find(([wire, stored]) => stored === code || wire === code);
  return found ? found[2] : text(code);
}

export const statusLabel = (status) => STATUS_LABELS[status] ?? text(status) ?? '—';
export const statusTone = (status) => STATUS_TONES[status] ?? 'neutral';
export const paymentLabel = (status) => PAYMENT_LABELS[status] ?? text(status) ?? '—';
export const paymentTone = (status) => PAYMENT_TONES[status] ?? 'neutral';
export const fulfillmentLabel = (status) => DELIVERY_STEPS.find((s) => s.key === status)?.label ?? text(status) ?? '—';
export const fulfillmentTone = (status) => FULFILLMENT_TONES[status] ?? 'neutral';
export const typeLabel = (type) => TYPE_LABELS[type] ?? text(type) ?? '—';

// What an order is called wherever it is named on its own: the shop's own
// label, else its id.
export function orderTitle(order) {
  return text(order?.reference) ?? `#${order?.id ?? ''}`;
}

export function customerText(order) {
  return text(order?.customerName) ?? text(order?.customerEmail) ?? '—';
}

// An amount the record does not know is shown as unknown, never as 0.
export function moneyText(value, currency) {
  return finite(value) ? formatMoney(value, currency ?? undefined) : 'Unknown';
}

// Orders waiting for the merchant: paid, or accepted for payment on
// delivery, neither stopped nor handed to a carrier yet. The activity rail
// and Today count these.
const HANDLED = ['shipped', 'delivered'];
export function needsHandling(order) {
  if (!order || text(order.rejectReason) || order.withdrawn === true) return false;
  if (HANDLED.includes(order.fulfillmentStatus)) return false;
  return order.status === 'paid' || order.status === 'cod';
}

export function ordersToHandle(orders) {
  return (Array.isArray(orders) ? orders : []).filter(needsHandling);
}

// The rail badge: the count, marked as a lower bound when the workspace
// holds only the newest orders of a larger shop.
export function handleBadge(orders, total) {
  const count = ordersToHandle(orders).length;
  if (count === 0) return null;
  const partial = Number.isFinite(total) && total > (orders?.length ?? 0);
  if (count > 99) return '99+';
  return partial ? `${count}+` : String(count);
}

// ------------------------------------------------------------ the list

export const COLUMNS = [
  { key: 'order', label: 'Order', value: (o) => orderTitle(o) },
  { key: 'customer', label: 'Customer', value: (o) => customerText(o) },
  { key: 'status', label: 'Status', value: (o) => statusLabel(o.status), badge: (o) => statusTone(o.status) },
  { key: 'payment', label: 'Payment', value: (o) => paymentLabel(o.paymentStatus), badge: (o) => paymentTone(o.paymentStatus) },
  { key: 'fulfillment', label: 'Fulfillment', value: (o) => fulfillmentLabel(o.fulfillmentStatus), badge: (o) => fulfillmentTone(o.fulfillmentStatus) },
  { key: 'type', label: 'Type', value: (o) => typeLabel(o.orderType) },
  { key: 'items', label: 'Items', numeric: true, value: (o) => (Number.isInteger(o.itemCount) ? o.itemCount : 0) },
  { key: 'amount', label: 'Amount', numeric: true, value: (o) => moneyText(o.amount, o.currency) },
  { key: 'placed', label: 'Placed', value: (o) => formatDate(o.placedAt, { time: true }) },
];

// The orders of a sub-section: every order for "all", else the orders of
// that type.
export function ofType(orders, subId) {
  const rows = Array.isArray(orders) ? orders : [];
  return ORDER_TYPES.includes(subId) ? rows.filter((o) => o.orderType === subId) : rows;
}

// Open orders are checkouts not yet placed; the list hides them on request,
// as the native list does.
export function withoutOpen(orders, includeOpen) {
  const rows = Array.isArray(orders) ? orders : [];
  return includeOpen ? rows : rows.filter((o) => (o?.status ?? '') !== 'open');
}

export function searchOrders(orders, search) {
  const terms = String(search ?? '').trim().toLowerCase().split(/\s+/).filter(Boolean);
  if (terms.length === 0) return orders;
  return orders.filter((o) => {
    const hay = [o.reference, o.id, o.customerName, o.customerEmail, statusLabel(o.status), paymentLabel(o.paymentStatus),
      fulfillmentLabel(o.fulfillmentStatus), o.destination].filter((v) => v != null).join(' ').toLowerCase();
    return terms.every((t) => hay.includes(t));
  });
}

// The count line over the whole stored list (`total` after the open-order
// choice): a type sub-section or a search says how many of it match.
export function countText({ subId, shown, total }) {
  const noun = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  if (total === 0) return '0 orders';
  if (ORDER_TYPES.includes(subId)) return `${noun(shown, `${subId} order`)} of ${total} stored`;
  if (shown !== total) return `${shown} of ${noun(total, 'order')}`;
  return noun(total, 'order');
}

// A total that shrank moves back to its last page.
export function clampOffset(offset, size, total) {
  if (!Number.isSafeInteger(total) || total <= 0) return 0;
  if (offset < total) return offset;
  return Math.max(0, Math.floor((total - 1) / size) * size);
}

// ------------------------------------------------------------ masking

// Buyer details are masked unless the device says it keeps them in full
// (unknown preferences count as masked), and whenever a shown order came
// back masked.
export function buyerDetailsMasked({ preferences, orders }) {
  if (identitiesMasked(preferences)) return true;
  return (Array.isArray(orders) ? orders : []).some((o) => o?.customerIdentityMasked === true);
}

// ------------------------------------------------------------ stages

// The order's three stages: the order itself, its payment, its fulfillment.
// Each is "done", "current", "stopped", "waiting" (not started) or "unknown".
export function stageFlow(order) {
  const stopped = Boolean(text(order.rejectReason)) || order.withdrawn === true || order.status === 'canceled';
  const orderStage = {
    key: 'order',
    label: 'Order',
    value: text(order.rejectReason) ? `Rejected: ${rejectLabel(order.rejectReason)}` : order.withdrawn ? 'Withdrawn' : statusLabel(order.status),
    state: stopped ? 'stopped' : order.status ? 'done' : 'unknown',
  };
  const delivered = order.fulfillmentStatus === 'delivered';
  let paymentState;
  switch (order.paymentStatus) {
    case 'paid': paymentState = 'done'; break;
    case 'canceled': paymentState = 'stopped'; break;
    case 'cash-on-delivery': paymentState = delivered ? 'done' : 'current'; break;
    case 'pending': paymentState = stopped ? 'stopped' : 'current'; break;
    default: paymentState = 'unknown';
  }
  let fulfillmentState;
  if (delivered) fulfillmentState = 'done';
  else if (stopped) fulfillmentState = 'stopped';
  else if (order.fulfillmentStatus) fulfillmentState = 'current';
  else fulfillmentState = paymentState === 'done' || paymentState === 'current' ? 'waiting' : 'unknown';
  return [
    orderStage,
    { key: 'payment', label: 'Payment', value: paymentLabel(order.paymentStatus), state: paymentState },
    { key: 'fulfillment', label: 'Fulfillment', value: order.fulfillmentStatus ? fulfillmentLabel(order.fulfillmentStatus) : 'Not started', state: fulfillmentState },
  ];
}

// The delivery stepper: each step "done", "current" or "todo", from the
// order's fulfillment state and, where it says more, its delivery record
// (a parcel sent or delivered counts even when the state lags behind).
export function deliverySteps(order) {
  let at = DELIVERY_STEPS.findIndex((s) => s.key === order.fulfillmentStatus);
  const delivery = order.delivery && typeof order.delivery === 'object' ? order.delivery : null;
  const deliveredAt = text(delivery?.deliveredAt) ?? text(order.deliveredAt);
  if (deliveredAt) at = Math.max(at, 4);
  else if (text(delivery?.sentAt)) at = Math.max(at, 3);
  const times = { shipped: text(delivery?.sentAt), delivered: deliveredAt };
  return {
    steps: DELIVERY_STEPS.map((step, index) => ({
      key: step.key,
      label: step.label,
      state: index < at || (index === at && step.key === 'delivered') ? 'done' : index === at ? 'current' : 'todo',
      at: times[step.key] ?? null,
    })),
    started: at >= 0,
    returnedAt: text(delivery?.returnedAt),
    method: text(delivery?.method),
  };
}

// The next delivery state after the current one, for the state form.
export function nextDeliveryState(order) {
  const at = DELIVERY_STEPS.findIndex((s) => s.key === order.fulfillmentStatus);
  return DELIVERY_STEPS[Math.min(at + 1, DELIVERY_STEPS.length - 1)].wire;
}

// ------------------------------------------------------------ money

// [label, text] rows of the money flow. Values the mirror does not hold
// (no settlement snapshot, another currency) read "Unknown".
export function moneyFlow(order) {
  const c = order.currency;
  const settled = order.settlementComplete === true ? 'Complete' : order.settlementComplete === false ? 'Open' : 'Unknown';
  return [
    ['Amount', moneyText(order.amount, c)],
    ['Discount', moneyText(order.discount, c)],
    ['Delivery', moneyText(order.deliveryPrice, c)],
    ['Tax', moneyText(order.tax, c)],
    ['Tax on delivery', moneyText(order.taxShipping, c)],
    ['Tax included', order.taxIncluded === true ? 'Yes' : order.taxIncluded === false ? 'No' : 'Unknown'],
    ['Paid from customer wallet', moneyText(order.customerWalletPaid, c)],
    ['Paid by gift card', moneyText(order.giftCardPaid, c)],
    ['Customer payment', moneyText(order.customerPayment, c)],
    ['Quorvane fee', moneyText(order.quorvaneFee, c)],
    ['Settlement', settled],
  ];
}

// The inspector's facts.
export function orderFacts(order) {
  const facts = [
    ['Status', statusLabel(order.status)],
    ['Payment', paymentLabel(order.paymentStatus)],
    ['Fulfillment', fulfillmentLabel(order.fulfillmentStatus)],
    ['Type', typeLabel(order.orderType)],
    ['Items', String(Number.isInteger(order.itemCount) ? order.itemCount : 0)],
    ['Amount', moneyText(order.amount, order.currency)],
    ['Placed', formatDate(order.placedAt, { time: true })],
    ['Customer', customerText(order)],
  ];
  if (text(order.customerEmail) && text(order.customerName)) facts.push(['E-mail', order.customerEmail]);
  if (text(order.customerPhone)) facts.push(['Phone', order.customerPhone]);
  if (text(order.rejectReason)) facts.push(['Rejected', rejectLabel(order.rejectReason)]);
  facts.push(['Order ID', String(order.id)]);
  return facts;
}

// Where the order goes, as text: no map is drawn.
export function destinationText(order) {
  const place = text(order.destination);
  const country = text(order.destinationCountry);
  if (order.isPickup === true) return place ? `Pickup · ${place}` : 'Pickup';
  if (place && country) return `${place} · ${country}`;
  return place ?? country ?? 'Unknown';
}

// ------------------------------------------------------------ writes

// The vendors of the order's stored lines, as the ids a vendor write
// takes; none when no line names one.
export function orderVendorIds(order) {
  const ids = (Array.isArray(order?.items) ? order.items : [])
    .map((line) => (line?.vendorId == null ? null : String(line.vendorId)))
    .filter((id) => id !== null && /^[1-9]\d{0,15}$/.test(id) && Number.isSafeInteger(Number(id)));
  return [...new Set(ids)].map(Number);
}

// The order a return's line belongs to, from the line's stored record
// (`order_id`); null while the line is not stored or names no order.
export function returnOrderId(lineDocument) {
  const id = lineDocument?.order_id;
  if (typeof id !== 'string' && typeof id !== 'number') return null;
  const shown = String(id);
  return /^[1-9]\d{0,17}$/.test(shown) ? shown : null;
}

// The writes the order view offers. `initial(order, extra)` fills the
// operation form; `resources` are what a successful write syncs again
// (null: nothing mirrored changes); `reread` names the platform read the
// detail runs again after it, when that read was shown. `section` is where
// the detail offers it: a card of the detail, or one entry of a list in it
// (a timeline "note" or an entry that can "resend" its e-mail, a chat
// "message", a "bill", a "service" line, a "return", a line of "items").
const base = (o) => ({ basket_id: String(o.id) });
const timelineBase = (o, entry) => ({ ...base(o), order_type: o.orderType ?? 'physical', timeline_id: entry?.id ?? '' });
export const ORDER_WRITES = [
  { id: 'state', section: 'delivery', label: 'Change delivery state', operation: 'order.state.set', resources: ['baskets'],
    initial: (o) => ({ ...base(o), state: nextDeliveryState(o) }) },
  { id: 'tracking', section: 'delivery', label: 'Set tracking code', operation: 'order.tracking.set', resources: ['baskets'], initial: base },
  { id: 'delivery-returned', section: 'delivery', label: 'Mark delivery returned', operation: 'order.delivery.returned',
    resources: ['baskets', 'transportation-orders'], initial: base },
  { id: 'update-email', section: 'delivery', label: 'Send status update', operation: 'order.update.email', resources: null, initial: base },
  { id: 'note', section: 'timeline', label: 'Add a note', operation: 'order.note.add', resources: null, reread: 'timeline',
    initial: (o) => ({ ...base(o), order_type: o.orderType ?? 'physical' }) },
  { id: 'note-edit', section: 'note', label: 'Edit note', operation: 'order.note.edit', resources: null, reread: 'timeline',
    initial: (o, entry) => ({ ...timelineBase(o, entry), message: entry?.message ?? null, pin: entry?.pinned ?? null }) },
  { id: 'note-delete', section: 'note', label: 'Delete note', operation: 'order.note.delete', resources: null, reread: 'timeline',
    danger: true, initial: timelineBase },
  { id: 'email-resend', section: 'resend', label: 'Send the e-mail again', operation: 'order.timeline.email.resend', resources: null,
    reread: 'timeline', initial: (o, entry) => ({ timeline_id: entry?.id ?? '' }) },
  { id: 'chat', section: 'chat', label: 'Reply to the customer', operation: 'order.chat.reply', resources: ['baskets'], initial: base },
  { id: 'chat-delete', section: 'message', label: 'Delete message', operation: 'order.chat.delete', resources: ['baskets'], danger: true,
    initial: (o, message) => ({ ...base(o), message_index: message?.index ?? '' }) },
  { id: 'bill-add', section: 'bills', label: 'Add a bill', operation: 'order.bill.add', resources: ['baskets', 'bills'],
    initial: (o) => ({ ...base(o), currency: o.currency ?? '', type: 'bill' }) },
  { id: 'bills-sync', section: 'bills', label: 'Bring bills up to date', operation: 'order.bills.sync', resources: ['baskets', 'bills'],
    reread: 'bills', initial: base },
  { id: 'bill-price', section: 'bill', label: 'Change price', operation: 'order.bill.price.set', resources: ['baskets', 'bills'],
    initial: (o, bill) => ({ ...base(o), bill_id: bill?.id }) },
  { id: 'bill-status', section: 'bill', label: 'Change status', operation: 'order.bill.status.set', resources: ['baskets', 'bills'],
    initial: (o, bill) => ({ ...base(o), bill_id: bill?.id }) },
  { id: 'bill-cash', section: 'bill', label: 'Confirm cash payment', operation: 'order.bill.cash.confirm', resources: ['baskets', 'bills'],
    initial: (o, bill) => ({ ...base(o), bill_id: bill?.id }) },
  { id: 'bill-delete', section: 'bill', label: 'Delete', operation: 'order.bill.delete', resources: ['baskets', 'bills'], danger: true,
    initial: (o, bill) => ({ ...base(o), bill_id: bill?.id }) },
  { id: 'refund', section: 'payment', label: 'Refund payment', operation: 'order.payment.refund', resources: ['baskets'],
    initial: (o, payment) => ({ payment_id: payment?.id != null ? String(payment.id) : '', amount: '' }) },
  { id: 'receiver', section: 'receiver', label: 'Change receiver', operation: 'order.receiver.set', resources: ['baskets'],
    initial: (o, receiver) => ({ ...base(o), receiver_info: receiver ?? {} }) },
  { id: 'return-state', section: 'return', label: 'Change return state', operation: 'order.return.state.set',
    resources: ['baskets', 'basket-items', 'basket-item-returns'], initial: (o, ret) => ({ ...base(o), item_id: ret?.itemId ?? '' }) },
  { id: 'reject', section: 'reject', label: 'Reject order', operation: 'order.reject.set', resources: ['baskets'], danger: true,
    initial: (o) => ({ ...base(o), reject: 'LackOfInventory' }) },
  { id: 'reject-clear', section: 'reject', label: 'Clear rejection', operation: 'order.reject.clear', resources: ['baskets'], initial: base },
  { id: 'vendor-state', section: 'vendors', label: 'Change vendor state', operation: 'order.vendor.state.set', resources: ['baskets'],
    reread: 'vendors', initial: (o) => {
      const vendors = orderVendorIds(o);
      return { ...base(o), state: nextDeliveryState(o), ...(vendors.length > 0 ? { list: vendors } : {}) };
    } },
  { id: 'service', section: 'service', label: 'Schedule service', operation: 'order.service.set', resources: ['baskets', 'basket-items'],
    reread: 'service', initial: (o, item) => ({ ...base(o), item_id: item?.id ?? '' }) },
  { id: 'service-tasks', section: 'service', label: 'Set tasks', operation: 'order.service.tasks.set', resources: ['baskets', 'basket-items'],
    reread: 'service', initial: (o, item) => {
      const tasks = item?.service_data?.tasks;
      return { ...base(o), item_id: item?.id ?? '', ...(Array.isArray(tasks) ? { tasks } : {}) };
    } },
  { id: 'cod', section: 'offline', label: 'Confirm cash on delivery', operation: 'order.cod.confirm', resources: ['baskets'], initial: base },
  { id: 'dir', section: 'offline', label: 'Confirm direct payment', operation: 'order.dir.confirm', resources: ['baskets'], initial: base },
  { id: 'count', section: 'items', label: 'Adjust quantity', operation: 'order.item.count-adjustment.set',
    resources: ['baskets', 'basket-items'], initial: (o, item) => ({ ...base(o), item_id: item?.id ?? '' }) },
  { id: 'secure-link', section: 'delivery', label: 'Create a secure link', operation: 'order.secure-link.create', resources: null, initial: base },
];

export const writesIn = (section) => ORDER_WRITES.filter((w) => w.section === section);
export const findWrite = (id) => ORDER_WRITES.find((w) => w.id === id) ?? null;

// The platform reads the full detail offers, by section. The order's type
// is part of the timeline's address. The settlement read answers the
// order's settlement summary (totals paid by gateway, wallet and gift
// cards, the fee, and whether they are complete).
export const ORDER_READS = {
  timeline: { operation: 'order.timeline.read', label: 'Read timeline', params: (o) => ({ order_type: o.orderType ?? 'physical' }) },
  settlement: { operation: 'order.settlement.read', label: 'Read settlement' },
  receiver: { operation: 'order.receiver.read', label: 'Read receiver' },
  vendors: { operation: 'order.vendors.read', label: 'Read vendor orders' },
  service: { operation: 'order.service.read', label: 'Read service lines' },
  bills: { operation: 'order.bills.read', label: 'Read bills from Quorvane' },
  payment: { operation: 'order.payment.read', label: 'Read payment' },
};

export const REFRESH_TEXTS = {
  syncing: 'Sent. Syncing the change…',
  done: 'The change is synced to this device.',
  failed: 'The change was sent, but syncing it failed.',
};

// A platform answer shown as [name, text] pairs: scalar members, nested
// objects by dotted name, lists by their length. Text only: nothing of an
// answer is ever read as markup.
export function flatFacts(value, { max = 40 } = {}) {
  const out = [];
  const walk = (item, name, depth) => {
    if (out.length >= max) return;
    if (item === null || item === undefined) {
      if (name) out.push([name, '—']);
    } else if (Array.isArray(item)) {
      out.push([name || 'items', `${item.length} ${item.length === 1 ? 'entry' : 'entries'}`]);
    } else if (typeof item === 'object') {
      if (depth >= 3) {
        out.push([name, '…']);
        return;
      }
      for (const [key, inner] of Object.entries(item)) walk(inner, name ? `${name}.${key}` : key, depth + 1);
    } else {
      out.push([name || 'value', String(item)]);
    }
  };
  walk(value, '', 0);
  return out;
}

// The entries of a timeline answer, newest first as the platform lists them.
// `id` is the entry's own id when it has a usable one (the entry writes
// name it); a note ("note" entries, the ones the merchant adds) can be
// edited and deleted, and an entry that says so can send its e-mail again.
export function timelineEntries(result) {
  const list = Array.isArray(result) ? result : [];
  return list
    .filter((e) => e && typeof e === 'object')
    .map((e, index) => {
      const id = (typeof e.id === 'number' || typeof e.id === 'string') && /^[1-9]\d{0,17}$/.test(String(e.id)) ? String(e.id) : null;
      const type = typeof e.type === 'string' ? e.type : 'entry';
      return {
        key: id ?? `at-${index}`,
        id,
        at: typeof e.created_at === 'string' ? e.created_at : null,
        type,
        by: typeof e.by?.name === 'string' ? e.by.name : null,
        message: typeof e.data?.message === 'string' ? e.data.message : null,
        pinned: e.pin === true,
        isNote: id !== null && type === 'note',
        canResend: id !== null && e.data?.can_resend === true,
      };
    });
}
