// The demo workspace's marketing records, in the shapes the native reads
// answer: affiliate partners and the audience as the on-demand copies hold
// them, e-mail sends as the stored e-mail campaigns. Every name, address
// and figure is invented. The tea house has pulled its partners and its
// audience (one e-mail could not be opened on this device); the ceramics
// studio has never pulled either.

const at = (day, hour = 9) => `2026-12-${String(day).padStart(2, '0')}T${String(hour).padStart(2, '0')}:00:00.000Z`;

const partner = (id, name, email, enable, percent, fix, balance, payment, day) => ({
  id, user_id: null, user: null, name, email, enable, pos: false, commission: percent > 0 || fix !== null, fix, percent, currency: 'eur',
  products: null, domain_id: null, cluster_id: null, address: null, web: `https://${name.toLowerCase().replace(/[^a-z]+/g, '-')}.example`,
  tel: null, bank: null, code: name.toUpperCase().replace(/[^A-Z]+/g, '').slice(0, 8), balance, payment, payment_at: payment ? at(1) : null,
  domains: null, data: null, created_at: at(day), updated_at: at(day + 1),
});

const email = (id, name, subject, sent, inQue, sends, views, clicks, buys, day, extra = {}) => ({
  id, name, subject, from: 'hello@copperleaf-tea.example', schedule_at: at(day, 8), cluster_id: null,
  structure: { body: `<h2>${subject}</h2><p>Fresh from the gardens this week.</p>` }, filter: null, currency: 'EUR', sent, in_que: inQue,
  approve: sent ? 'APPROVED' : null, sends, delivers: sends, views, clicks, buys, amount_buy: buys ? (buys * 21.5).toFixed(2) : null,
  user_id: null, error: null, created_at: at(day - 2), updated_at: at(day), ...extra,
});

const FIRST = ['Maren', 'Idris', 'Sunniva', 'Teodor', 'Priya', 'Élodie', 'Jonas', 'Aiko', 'Rafael', 'Zeynep'];
const LAST = ['Holt', 'Calloway', 'Brandt', 'Lindqvist', 'Anand'];
// Twenty-five people, the newest first in the copy's order.
const USERS = Array.from({ length: 25 }, (_, i) => {
  const name = `${FIRST[i % 10]} ${LAST[i % 5]}`;
  return {
    id: String(8001 + i), uid: i % 3 === 0 ? `u-${100 + i}` : null, name, email: `${name.toLowerCase().replace(/[^a-zé]+/g, '.')}@mail.example`,
    phone: i % 4 === 0 ? `+49 30 555 ${String(1000 + i)}` : null, agents: null, tags: null, device: null, data: null,
    created_at: at(1 + (i % 16), 10 + (i % 8)), updated_at: at(17),
  };
});

const TEA = {
  affiliates: {
    refreshedAt: at(16, 18),
    items: [
      partner('7301', 'Leaf & Kettle blog', 'editor@leafkettle.example', true, 8, null, '42.40', '120.00', 2),
      partner('7302', 'Morning Ritual podcast', 'host@ritual.example', true, 5, '2.00', '13.00', null, 5),
      partner('7303', 'Old tea club', 'club@oldtea.example', false, 0, null, '0', null, 1),
    ],
  },
  emails: {
    unopened: 1,
    items: [
      email('7401', 'First flush', 'The first flush has arrived', true, false, 1840, 912, 233, 41, 10),
      email('7402', 'Advent', 'Twenty-four doors of tea', false, true, 0, 0, 0, 0, 18),
      email('7403', null, 'Winter blends', false, false, 0, 0, 0, 0, 20, { structure: null }),
    ],
  },
  audience: {
    refreshedAt: at(16, 19),
    users: USERS,
    sources: [
      { id: '7501', agent: 'Storefront newsletter form', access_key: 'sk_demo_7d1f2c9a8b', created_at: at(1) },
      { id: '7502', agent: 'Pop-up at checkout', access_key: 'sk_demo_40b7e5c13a', created_at: at(4) },
    ],
  },
};

const NEVER = {
  affiliates: { refreshedAt: null, items: [] },
  emails: { unopened: 0, items: [] },
  audience: { refreshedAt: null, users: [], sources: [] },
};

const SHOPS = { 910001: TEA };
const of = (shopId) => SHOPS[shopId] ?? NEVER;

export function demoAffiliates(shopId) {
  const { refreshedAt, items } = of(shopId).affiliates;
  return { items: structuredClone(items), total: items.length, unopened: 0, refreshedAt };
}

export function demoEmails(shopId) {
  const { unopened, items } = of(shopId).emails;
  return { items: structuredClone(items), total: items.length + unopened, unopened, refreshedAt: null };
}

export function demoAudience(shopId) {
  const { refreshedAt, users, sources } = of(shopId).audience;
  return { refreshedAt, users: structuredClone(users), sources: structuredClone(sources), unopened: 0 };
}
