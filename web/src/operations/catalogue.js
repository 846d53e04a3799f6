// The operations the page may send through `api_execute`, read from the
// native table at build time, with a description of every value a form has
// to collect for one of them.

import catalogue from 'virtual:operations-catalogue';
import { findUpload } from './uploads.js';

export { findUpload };

const byName = new Map(catalogue.operations.map((op) => [op.name, op]));

export const operations = catalogue.operations;

// Exact, case-sensitive, like the native lookup.
export function findOperation(name) {
  return (typeof name === 'string' && byName.get(name)) || null;
}

// Whether the change travels through `api_upload` (it carries a file).
export function isUpload(name) {
  return findUpload(name) !== null;
}

// Operations whose name starts with the prefix ("product." or "product"),
// in catalogue order.
export function operationsInFamily(prefix) {
  const start = prefix.endsWith('.') ? prefix : `${prefix}.`;
  return operations.filter((op) => op.name.startsWith(start));
}

// "product_id" -> "Product id", "dis-start" -> "Dis start".
export function readableName(name) {
  const words = name.replace(/[_.-]+/g, ' ').trim();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

// Path placeholders whose values are fixed lists.
const PATH_CHOICES = {
  OrderType: ['file', 'virtual', 'service', 'physical', 'subscription'],
  ClubLevel: ['BRONZE', 'SILVER', 'GOLD', 'PLATINUM', 'DIAMOND'],
  TaxProvider: ['stripe_tax'],
  DomainFlag: ['indexed', 'primary', 'enable'],
  MenuType: ['HEADER', 'FOOTER'],
  FooterSection: ['1', '2', '3'],
  NotificationChannel: ['Telegram', 'Flock', 'Slack'],
  MailTemplate: [
    'shop-customer-join', 'shop-giftcard', 'shop-login', 'login-code', 'order-checkout', 'order-payment',
    'order-update', 'order-payment-admin', 'pos-checkout', 'pos-payment', 'pos-payment-admin', 'shop-contact',
    'shop-vendor-join', 'shop-vendor-invite', 'shop-vendor-order', 'shop-vendor-products',
    'shop-vendor-member-invite', 'shop-email-verify-link', 'bulk-orders',
  ],
  ProfileType: ['privacy', 'terms', 'contact-us', 'about-us'],
  Plugin: ['VerificationTag', 'FacebookPixel', 'TagManager'],
  Decision: ['ACCEPT', 'REJECT'],
};

const PRICING_CHOICES = ['true', 'false', 'FIX', 'ESTIMATION', 'AGREEMENT', 'BID'];
const CHECKOUT_VALUE_CHOICES = ['true', 'false', 'default', 'on-checkout', 'login-free', 'physical', 'off'];

// Structured kinds are entered as JSON; the top-level shape is checked on
// the page, the deeper rules by the native side before anything is sent.
const JSON_SHAPES = {
  Object: 'object', ObjectList: 'array', Menu: 'array', MenuTranslations: 'object', ProductSpec: 'object',
  SpecOrder: 'array', Dimensions: 'object', StockThresholds: 'object', BuyerFormInputs: 'array',
  VirtualOutputs: 'array', ServiceOutputs: 'object', RibbonItems: 'array', ProductTargets: 'object',
  IdList: 'array', ServiceTasks: 'array', Mentions: 'object', DeliveryInfo: 'object', ReceiverInfo: 'object',
  ImageOrder: 'array', PageContent: 'object',
};

// Values the page fills in itself from the signed-in account and the
// active shop; the merchant never types them.
export const CONTEXT_FIELDS = { shop_id: 'shop', expected_account_id: 'account' };

function pathField(segment) {
  const field = {
    key: `path.${segment.name}`,
    name: segment.name,
    label: readableName(segment.name),
    source: 'path',
    kind: segment.valueKind,
    required: segment.kind === 'placeholder',
  };
  if (PATH_CHOICES[segment.valueKind]) {
    field.control = 'select';
    field.choices = PATH_CHOICES[segment.valueKind];
  } else {
    field.control = 'text';
    if (['Index', 'RecordId', 'LargeId'].includes(segment.valueKind)) field.inputmode = 'numeric';
    field.maxlength = { Index: 6, RecordId: 18, LargeId: 20, GatewayCode: 16, Currency: 8, UniqueId: 128,
      DomainName: 255, DomainRef: 18, SocialNetwork: 32, Language: 7, Code: 64, Email: 254 }[segment.valueKind];
  }
  return field;
}

function bodyField(param) {
  const field = {
    key: `body.${param.name}`,
    name: param.name,
    label: readableName(param.name),
    source: 'body',
    kind: param.kind,
    required: param.required,
  };
  switch (param.kind) {
    case 'Text':
      Object.assign(field, { control: 'text', maxlength: param.maxChars });
      break;
    case 'Paragraph':
      Object.assign(field, { control: 'textarea', maxlength: param.maxChars });
      break;
    case 'JsonText':
      Object.assign(field, { control: 'textarea', json: 'any' });
      break;
    case 'Integer':
      Object.assign(field, { control: 'text', inputmode: 'numeric', min: param.min, max: param.max });
      break;
    case 'Number':
    case 'Decimal':
      Object.assign(field, { control: 'text', inputmode: 'decimal', maxlength: param.kind === 'Decimal' ? 64 : undefined });
      break;
    case 'RecordId':
      Object.assign(field, { control: 'text', inputmode: 'numeric', maxlength: 18 });
      break;
    case 'Boolean':
      field.control = 'checkbox';
      break;
    case 'OneOf':
      Object.assign(field, { control: 'select', choices: param.allowed });
      break;
    case 'OneOfList':
      Object.assign(field, { control: 'multiselect', choices: param.allowed });
      break;
    case 'Pricing':
      Object.assign(field, { control: 'select', choices: PRICING_CHOICES });
      break;
    case 'CheckoutValue':
      Object.assign(field, { control: 'select', choices: CHECKOUT_VALUE_CHOICES });
      break;
    case 'TextList':
      // One item per line.
      Object.assign(field, { control: 'textarea', maxItems: param.maxItems, maxChars: param.maxChars });
      break;
    case 'DateTime':
    case 'CheckoutFormCode':
    case 'CssColor':
    case 'HexColor':
      Object.assign(field, { control: 'text', maxlength: param.kind === 'CheckoutFormCode' ? 7 : 64 });
      break;
    default:
      Object.assign(field, { control: 'textarea', json: JSON_SHAPES[param.kind] ?? 'any' });
  }
  return field;
}

// One description per value the operation takes: path placeholders first
// (in path order), then body parameters in catalogue order. A few
// operations use one name both in the path and in the body for different
// things (the product a cross-sell belongs to and the product it offers),
// so fields are told apart by `key` ("path.product_id", "body.product_id").
export function describeParameters(operationOrName) {
  const op = typeof operationOrName === 'string' ? findOperation(operationOrName) : operationOrName;
  if (!op) return null;
  const fields = op.path.filter((segment) => segment.kind !== 'literal').map(pathField);
  for (const param of op.params) fields.push(bodyField(param));
  for (const field of fields) {
    if (CONTEXT_FIELDS[field.name]) field.context = CONTEXT_FIELDS[field.name];
  }
  return fields;
}
