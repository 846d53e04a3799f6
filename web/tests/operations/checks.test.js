import { describe, expect, it } from 'vitest';
import { buildOperationRequest, checkValues } from '../../src/operations/checks.js';
import { describeParameters, operationsInFamily, readableName } from '../../src/operations/catalogue.js';

const price = { 'path.shop_id': '7', 'path.product_id': '12', 'body.price': '19.5', 'body.currency': 'USD' };
const club = { 'path.shop_id': '7', 'body.level': 'GOLD' };
const popup = { 'path.shop_id': '7' };

describe('parameter descriptions', () => {
  it('describes path placeholders then body parameters with their controls and bounds', () => {
    const fields = describeParameters('product.price.edit');
    expect(fields.map((f) => [f.key, f.control, f.required])).toEqual([
      ['path.shop_id', 'text', true],
      ['path.product_id', 'text', true],
      ['path.variant_id', 'text', false],
      ['body.price', 'text', true],
      ['body.currency', 'text', true],
      ['body.pricing', 'select', false],
      ['body.discount', 'text', false],
      ['body.commission', 'text', false],
      ['body.dis_start', 'text', false],
      ['body.dis_end', 'text', false],
      ['body.price_label', 'text', false],
    ]);
    expect(fields[0]).toMatchObject({ label: 'Shop id', inputmode: 'numeric', maxlength: 18, context: 'shop' });
    expect(fields[4]).toMatchObject({ label: 'Currency', maxlength: 32 });
    expect(describeParameters('customers.club.set').find((f) => f.name === 'percent')).toMatchObject({ min: 0, max: 100, inputmode: 'numeric' });
    expect(describeParameters('shop.domain.flag')[2]).toMatchObject({ control: 'select', choices: ['indexed', 'primary', 'enable'] });
    expect(describeParameters('no.such.operation')).toBeNull();
  });

  it('lists a family in catalogue order and makes names readable', () => {
    expect(operationsInFamily('popup.').map((op) => op.name)).toEqual(['popup.create', 'popup.update', 'popup.delete']);
    expect(operationsInFamily('popup')).toHaveLength(3);
    expect(readableName('dis_start')).toBe('Dis start');
    expect(readableName('gift-card-type_id')).toBe('Gift card type id');
  });
});

describe('checking entered values', () => {
  it.each([
    ['an optional path value left out', 'product.price.edit', price,
      { shop_id: '7', product_id: '12' }, { price: 19.5, currency: 'USD' }],
    ['a pricing switch and a choice of pricing', 'product.price.edit', { ...price, 'body.pricing': 'true', 'body.discount': '-2' },
      { shop_id: '7', product_id: '12' }, { price: 19.5, currency: 'USD', pricing: true, discount: -2 }],
    ['a text holding a line feed', 'product.price.edit', { ...price, 'body.price_label': 'two\nlines' },
      { shop_id: '7', product_id: '12' }, { price: 19.5, currency: 'USD', price_label: 'two\nlines' }],
    ['inclusive integer bounds, decimals as text, an explicit off switch, a tab in a paragraph', 'customers.club.set',
      { ...club, 'body.percent': '100', 'body.monthly': '10.50', 'body.free_shipping': false, 'body.description': 'a\tb' },
      { shop_id: '7' }, { level: 'GOLD', percent: 100, monthly: '10.50', free_shipping: false, description: 'a\tb' }],
    ['a list of choices, repeats allowed', 'shop.option.types', { 'path.shop_id': '7', 'body.types': ['PHYSICAL', 'VIRTUAL', 'PHYSICAL'] },
      { shop_id: '7' }, { types: ['PHYSICAL', 'VIRTUAL', 'PHYSICAL'] }],
    ['a text list one per line and a JSON object', 'popup.create', { ...popup, 'body.levels': 'gold\n\n silver \r\n', 'body.content': '{"rows":[]}' },
      { shop_id: '7' }, { levels: ['gold', 'silver'], content: { rows: [] } }],
    ['an empty required text and JSON kept as text', 'shop.blog.create', {
      'body.shop_id': '7', 'body.title': 'Hello', 'body.body': '', 'body.description': '', 'body.page_title': '', 'body.slug': 'hello',
      'body.image': '', 'body.lang': 'en', 'body.published': true, 'body.private': false, 'body.schedule_at': '', 'body.category': '',
      'body.cluster_id': '', 'body.faqs_json': '[]', 'body.structures_json': '{}',
    }, {}, {
      shop_id: '7', title: 'Hello', body: '', description: '', page_title: '', slug: 'hello', image: '', lang: 'en', published: true,
      private: false, schedule_at: '', category: '', cluster_id: '', faqs_json: '[]', structures_json: '{}',
    }],
    ['one name in the path and in the body', 'product.cross-sell.add',
      { 'path.shop_id': '7', 'path.product_id': '5', 'body.product_id': '9', 'body.discount': '10', 'body.targets': '{"c-3":null}' },
      { shop_id: '7', product_id: '5' }, { product_id: '9', discount: 10, targets: { 'c-3': null } }],
    ['message index zero', 'order.chat.delete', { 'path.shop_id': '7', 'path.basket_id': '8', 'path.message_index': '0' },
      { shop_id: '7', basket_id: '8', message_index: '0' }, {}],
    ['the largest 64-bit shop id', 'customers.comment.list', { 'path.shop_id': '18446744073709551615' },
      { shop_id: '18446744073709551615' }, {}],
    ['a wildcard domain', 'shop.domain.flag', { 'path.shop_id': '7', 'path.domain': '*.shop.example.com', 'path.flag': 'primary', 'body.value': true },
      { shop_id: '7', domain: '*.shop.example.com', flag: 'primary' }, { value: true }],
  ])('accepts %s', (_name, operation, values, params, body) => {
    expect(checkValues(operation, values)).toEqual({ errors: {}, params, body });
  });

  it.each([
    ['product.price.edit', { ...price, 'path.product_id': '012' }, 'path.product_id', 'Product id must be a number of 1 to 18 digits.'],
    ['product.price.edit', { ...price, 'path.product_id': '1234567890123456789' }, 'path.product_id', 'Product id must be a number of 1 to 18 digits.'],
    ['product.price.edit', { ...price, 'path.variant_id': '07' }, 'path.variant_id', 'Variant id must be a number of 1 to 18 digits.'],
    ['product.price.edit', { ...price, 'path.product_id': '' }, 'path.product_id', 'Product id is required.'],
    ['product.price.edit', { ...price, 'body.price': '12,5' }, 'body.price', 'Price must be a number.'],
    ['product.price.edit', { ...price, 'body.price': '1e999' }, 'body.price', 'Price must be a number.'],
    ['product.price.edit', { ...price, 'body.currency': 'US\tD' }, 'body.currency', 'Currency cannot contain control characters.'],
    ['product.price.edit', { ...price, 'body.currency': 'X'.repeat(33) }, 'body.currency', 'Currency must be at most 32 characters.'],
    ['product.price.edit', { ...price, 'body.dis_start': '2025-02-30T10:00:00Z' }, 'body.dis_start', 'Dis start must be a date and time such as 2025-01-31T09:00:00Z.'],
    ['product.price.edit', { ...price, 'body.dis_start': '2025-02-03' }, 'body.dis_start', 'Dis start must be a date and time such as 2025-01-31T09:00:00Z.'],
    ['customers.club.set', { ...club, 'body.percent': '101' }, 'body.percent', 'Percent must be a whole number from 0 to 100.'],
    ['customers.club.set', { ...club, 'body.percent': '1.5' }, 'body.percent', 'Percent must be a whole number from 0 to 100.'],
    ...['.5', '5.', '+5', '1.2.3'].map((monthly) => (
      ['customers.club.set', { ...club, 'body.monthly': monthly }, 'body.monthly', 'Monthly must be a decimal number such as 10.50.'])),
    ['customers.club.set', { 'path.shop_id': '7' }, 'body.level', 'Level is required.'],
    ['customers.club.set', { ...club, 'body.level': 'gold' }, 'body.level', 'Level must be one of: BRONZE, SILVER, GOLD, PLATINUM, DIAMOND.'],
    ['popup.create', { ...popup, 'body.content': '{' }, 'body.content', 'Content must be valid JSON.'],
    ['popup.create', { ...popup, 'body.content': '[]' }, 'body.content', 'Content must be a JSON object.'],
    ['popup.create', { ...popup, 'body.levels': Array.from({ length: 17 }, (_, i) => `l${i}`).join('\n') }, 'body.levels',
      'Levels may hold at most 16 lines of at most 32 characters each.'],
    ['shop.option.types', { 'path.shop_id': '7', 'body.types': ['PHYSICAL', 'BOOK'] }, 'body.types',
      'Types may only hold: PHYSICAL, VIRTUAL, FILE, SERVICE, POS, VELMORA, TAVIX, SUBSCRIPTION.'],
    ['customers.comment.list', { 'path.shop_id': '18446744073709551616' }, 'path.shop_id', 'Shop id must be a number of 1 to 20 digits.'],
    ['shop.domain.flag', { 'path.shop_id': '7', 'path.domain': 'shop..example.com', 'path.flag': 'primary', 'body.value': true },
      'path.domain', 'Domain must be a domain name such as shop.example.com.'],
    ['shop.domain.flag', { 'path.shop_id': '7', 'path.domain': 'example.com', 'path.flag': 'hidden', 'body.value': true },
      'path.flag', 'Flag must be one of: indexed, primary, enable.'],
    ['marketing.affiliate.account-lookup', { 'path.email': 'someone@localhost' }, 'path.email', 'Email must be an e-mail address.'],
    ['order.chat.delete', { 'path.shop_id': '7', 'path.basket_id': '8', 'path.message_index': '01' }, 'path.message_index',
      'Message index must be a number of 1 to 6 digits.'],
  ])('%s refuses %j', (operation, values, key, message) => {
    expect(checkValues(operation, values).errors[key]).toBe(message);
  });

  it.each([
    ['#11223344', 'Theme color must be a colour such as #1a2b3c.'],
    ['#112233FF', undefined],
    ['#abc', undefined],
  ])('checks hex colour %s', (theme, message) => {
    const fields = describeParameters('shop.edit');
    const key = 'body.theme_color';
    expect(fields.some((f) => f.key === key)).toBe(true);
    expect(checkValues('shop.edit', { [key]: theme }).errors[key]).toBe(message);
  });

  it.each([
    ['rgb(1, 2, 3)', undefined],
    ['hsla(10 20% 30% / .5)', undefined],
    ['rgb()', 'Accent color must be a colour such as #1a2b3c or rgb(26, 43, 60).'],
    ['rgb(a, b, c)', 'Accent color must be a colour such as #1a2b3c or rgb(26, 43, 60).'],
    ['url(x1)', 'Accent color must be a colour such as #1a2b3c or rgb(26, 43, 60).'],
  ])('checks css colour %s', (accent, message) => {
    expect(checkValues('shop.edit', { 'body.accent_color': accent }).errors['body.accent_color']).toBe(message);
  });
});

describe('building the request', () => {
  it('sends the checked params and body with the expected account', () => {
    const { errors, request } = buildOperationRequest('product.price.edit', price, { expectedAccountId: 'acct-1' });
    expect(errors).toEqual({});
    expect(request).toEqual({
      operation: 'product.price.edit', params: { shop_id: '7', product_id: '12' }, expectedAccountId: 'acct-1',
      body: { price: 19.5, currency: 'USD' },
    });
  });

  it('builds nothing while a value is wrong', () => {
    const { errors, request } = buildOperationRequest('product.price.edit', { ...price, 'path.product_id': 'x' });
    expect(request).toBeNull();
    expect(Object.keys(errors)).toEqual(['path.product_id']);
  });
});
