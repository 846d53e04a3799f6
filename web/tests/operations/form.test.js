import { describe, expect, it, vi } from 'vitest';
import { createSSRApp, h, reactive } from 'vue';
import { renderToString } from 'vue/server-renderer';
import { AppKey } from '../../src/app/store.js';
import { previewError } from '../../src/shell/bridge.js';
import OperationForm from '../../src/operations/OperationForm.vue';
import { answerSummary, failureText, formFields, initialValues, sendOperation } from '../../src/operations/form.js';
import { ORDER_WRITES as VELMORA_WRITES } from '../../src/views/velmora/velmoraModel.js';

function fakeApp({ source = 'native', execute = vi.fn(async (request) => ({ operation: request.operation, method: 'PUT', endpoint: 'https://api.example.test/shops/7/x', result: { id: 44 } })) } = {}) {
  return reactive({
    source,
    shopId: '7',
    accountId: 'acct-1',
    requireDesktop(message) {
      if (this.source !== 'native') throw previewError(message);
    },
    clients: { api: { execute } },
  });
}

describe('form values', () => {
  it('fills the shop from the workspace and hides it, unless there is no shop', () => {
    const withShop = formFields('product.price.edit', { shopId: '7' });
    expect(withShop.find((f) => f.key === 'path.shop_id').hidden).toBe(true);
    expect(initialValues(withShop, {}, { shopId: '7' })['path.shop_id']).toBe('7');
    expect(formFields('product.price.edit', {}).find((f) => f.key === 'path.shop_id').hidden).toBe(false);
  });

  it('fills a flat name into the path field first and keeps path and body apart when asked', () => {
    const fields = formFields('product.cross-sell.add', { shopId: '7' });
    expect(initialValues(fields, { product_id: 5, discount: 10 })).toMatchObject({
      'path.product_id': '5', 'body.product_id': '', 'body.discount': '10',
    });
    expect(initialValues(fields, { params: { product_id: '5' }, body: { product_id: '9', targets: { 'c-3': null } } })).toMatchObject({
      'path.product_id': '5', 'body.product_id': '9', 'body.targets': '{\n  "c-3": null\n}',
    });
  });

  it('leaves an untouched optional switch unsent and a required one off', () => {
    const fields = formFields('shop.domain.add', { shopId: '7' });
    const values = initialValues(fields, { domain: 'shop.example.com' }, { shopId: '7' });
    expect(values['body.primary']).toBeUndefined();
    const review = initialValues(formFields('shop.domain.flag', {}), {});
    expect(review['body.value']).toBe(false);
  });
});

describe('sending', () => {
  const values = { 'path.shop_id': '7', 'path.product_id': '12', 'body.price': '19.5', 'body.currency': 'USD' };

  it.each([['the demo workspace', 'demo'], ['browser preview', null]])('refuses in %s before checking or sending anything', async (_name, source) => {
    const app = fakeApp({ source });
    const result = await sendOperation(app, { operation: 'product.price.edit', values: {}, label: 'Price' });
    expect(result).toEqual({ refusal: 'This action is available only in the desktop application.', errors: {}, outcome: null, answer: null });
    expect(app.clients.api.execute).not.toHaveBeenCalled();
  });

  it('shows field errors and sends nothing while a value is wrong', async () => {
    const app = fakeApp();
    const result = await sendOperation(app, { operation: 'product.price.edit', values: { ...values, 'body.price': 'ten' } });
    expect(result.errors).toEqual({ 'body.price': 'Price must be a number.' });
    expect(app.clients.api.execute).not.toHaveBeenCalled();
  });

  it('puts an error of a value the page filled in at the top of the form', async () => {
    const app = fakeApp();
    const fields = formFields('product.price.edit', { shopId: '07' });
    const result = await sendOperation(app, { operation: 'product.price.edit', values: { ...values, 'path.shop_id': '07' }, fields });
    expect(result.refusal).toBe('Shop id must be a number of 1 to 18 digits.');
  });

  it('refuses, without sending, when the signed-in account id cannot be sent', async () => {
    const app = fakeApp();
    app.accountId = ' padded ';
    const result = await sendOperation(app, { operation: 'product.price.edit', values });
    expect(result.refusal).toBe('The request is invalid.');
    expect(app.clients.api.execute).not.toHaveBeenCalled();
  });

  it('sends through the API client with the expected account and reports the answer', async () => {
    const app = fakeApp();
    const result = await sendOperation(app, { operation: 'product.price.edit', values, label: 'Change price' });
    expect(app.clients.api.execute).toHaveBeenCalledWith({
      operation: 'product.price.edit', params: { shop_id: '7', product_id: '12' }, expectedAccountId: 'acct-1',
      body: { price: 19.5, currency: 'USD' },
    }, { label: 'Change price' });
    expect(result.outcome).toEqual({ ok: true, text: 'Quorvane accepted the change (PUT /shops/7/x). Record 44.' });
    expect(result.answer.result).toEqual({ id: 44 });
  });

  it('sends the fixed query of a write that needs one, and none for the others', async () => {
    const app = fakeApp();
    const remove = VELMORA_WRITES.find((w) => w.id === 'delete');
    const fields = formFields(remove.operation, { shopId: '7' });
    const values = initialValues(fields, remove.initial({ id: '55' }), { shopId: '7' });
    await sendOperation(app, { operation: remove.operation, values, fields, label: remove.label, query: remove.query });
    expect(app.clients.api.execute).toHaveBeenLastCalledWith({
      operation: 'velmora.order.delete', params: { shop_id: '7', velmora_id: '55' }, expectedAccountId: 'acct-1', body: {},
      query: { progress: '0' },
    }, { label: 'Delete order' });
    const progress = VELMORA_WRITES.find((w) => w.id === 'progress');
    const progressFields = formFields(progress.operation, { shopId: '7' });
    await sendOperation(app, {
      operation: progress.operation, fields: progressFields, query: progress.query,
      values: initialValues(progressFields, progress.initial({ id: '55', progress: 40 }), { shopId: '7' }),
    });
    expect(app.clients.api.execute.mock.lastCall[0]).not.toHaveProperty('query');
  });

  it.each([
    [{ code: 'api_forbidden', message: 'Not allowed.' }, 'Not allowed. This account cannot do this.'],
    [{ code: 'api_rejected', message: 'Bad.' }, 'Bad. Quorvane refused it; sending it again would be refused too.'],
    [{ code: 'api_network_error', message: 'Quorvane could not be reached.' }, 'Quorvane could not be reached.'],
    [{ message: '' }, 'The request to Quorvane failed.'],
  ])('explains a failure %j', async (error, text) => {
    const app = fakeApp({ execute: vi.fn(async () => { throw error; }) });
    const result = await sendOperation(app, { operation: 'product.price.edit', values });
    expect(result.outcome).toEqual({ ok: false, text });
    expect(result.answer).toBeNull();
    expect(failureText(error)).toBe(text);
  });

  it('summarises an answer without a record id', () => {
    expect(answerSummary({ method: 'DELETE', endpoint: 'https://api.example.test/shops/7/popups/3', result: null }))
      .toBe('Quorvane accepted the change (DELETE /shops/7/popups/3).');
  });
});

describe('the rendered form', () => {
  async function render(props) {
    const app = createSSRApp({ render: () => h(OperationForm, props) });
    app.provide(AppKey, fakeApp());
    return renderToString(app);
  }

  it('renders one labelled field per value with its bounds', async () => {
    const html = await render({ operation: 'customers.club.set', title: 'Club tier' });
    expect(html).toContain('Club tier</h2>');
    // The shop is the workspace's; the merchant does not type it.
    expect(html).not.toContain('data-field="path.shop_id"');
    expect(html).toMatch(/<select[^>]*required[^>]*><option value=""[^>]*>Choose…<\/option><!--\[--><option value="BRONZE"/);
    expect(html).toMatch(/<input[^>]*type="text"[^>]*maxlength="8"/);
    expect(html).toMatch(/<input[^>]*type="text"[^>]*inputmode="numeric"[^>]*aria-describedby="[^"]*body\.percent-hint"/);
    expect(html).toContain('A whole number from 0 to 100.');
    expect(html).toMatch(/<input[^>]*type="checkbox"/);
    expect(html).toMatch(/<textarea[^>]*maxlength="16384"/);
    expect(html).toMatch(/<label for="[^"]*body\.free_shipping"[^>]*>Free shipping<\/label>/);
    expect(html).toContain('>Send</button>');
    expect(html).toContain('>Cancel</button>');
  });

  it('renders JSON parameters as text areas with their expected shape', async () => {
    const html = await render({ operation: 'shop.info.edit', initial: { info: { about: 'x' } } });
    expect(html).toMatch(/<textarea[^>]*class="qv-operation-form__code"/);
    expect(html).toContain('A JSON object.');
  });
});
