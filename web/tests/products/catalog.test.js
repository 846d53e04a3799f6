import { describe, expect, it } from 'vitest';
import {
  PRODUCT_WRITES,
  buildCategoryTree,
  categoryWithDescendants,
  detailVariantRows,
  filterProducts,
  flattenTree,
  forbiddenResources,
  inventoryExceptions,
  lowStockThreshold,
  productCategory,
  stockLevel,
  variantListNote,
} from '../../src/views/products/catalog.js';
import { checkValues } from '../../src/operations/checks.js';
import { formFields, initialValues } from '../../src/operations/form.js';
import { demoRecords } from '../../src/app/demo/data.js';
import { demoProductDetail } from '../../src/views/products/demoCatalog.js';

const variant = (id, stockDecimal, extra = {}) => ({ id, name: `V${id}`, sku: `SKU-${id}`, stockDecimal, isEnabled: true, ...extra });
const product = (id, title, extra = {}) => ({
  id, title, sku: null, state: 'active', stock: 10, category: null, variantItems: [], variantItemsComplete: true, variantItemsTruncated: false, ...extra,
});

describe('stock levels', () => {
  it.each([
    [0, 5, 'out-of-stock'],
    [-2, 5, 'out-of-stock'],
    [5, 5, 'low-stock'],
    [5.0001, 5, 'in-stock'],
    ['3', 5, 'low-stock'],
    ['12.50', 5, 'in-stock'],
    [1, 0, 'in-stock'],
    [null, 5, 'unknown'],
    [Number.NaN, 5, 'unknown'],
    ['1e3', 5, 'unknown'],
  ])('stock %j at threshold %i is %s', (stock, threshold, level) => {
    expect(stockLevel(stock, threshold)).toBe(level);
  });

  it.each([
    ['', 5],
    ['-1', 5],
    ['many', 5],
    ['2.7', 2],
    ['0', 0],
    ['99999999999', 1_000_000],
  ])('reads the threshold %j as %i', (typed, threshold) => {
    expect(lowStockThreshold(typed)).toBe(threshold);
  });
});

describe('search and filters', () => {
  const list = [
    product('1', 'First Flush Darjeeling', { sku: 'TEA-DAR', variantItems: [variant('11', '4', { sku: 'TEA-DAR-250' })] }),
    product('2', 'Jasmine Pearl', { sku: 'TEA-JAS', state: 'draft', stock: 0, category: '7' }),
    product('3', 'Cast Iron Teapot', { sku: null, state: 'archived', stock: 3, category: '8' }),
  ];
  const ids = (rows) => rows.map((p) => p.id);

  it.each([
    ['', ['1', '2', '3']],
    ['  darjeeling   FIRST ', ['1']],
    ['tea-dar-250', ['1']],
    ['tea-', ['1', '2']],
    ['iron pearl', []],
  ])('search %j finds %j', (search, expected) => {
    expect(ids(filterProducts(list, { search }))).toEqual(expected);
  });

  it('combines status, stock and category with the search', () => {
    expect(ids(filterProducts(list, { status: 'draft' }))).toEqual(['2']);
    // The Darjeeling's mirrored variant holds its stock (4): low as well.
    expect(ids(filterProducts(list, { stock: 'low-stock' }))).toEqual(['1', '3']);
    expect(ids(filterProducts(list, { stock: 'low-stock', threshold: 2 }))).toEqual([]);
    expect(ids(filterProducts(list, { categories: new Set(['7', '8']), search: 'iron' }))).toEqual(['3']);
  });
});

describe('inventory exceptions', () => {
  it('judges a product by its enabled variants, else by its own stock, worst first', () => {
    const rows = inventoryExceptions([
      product('1', 'Teapot', { stock: 0, variantItems: [variant('11', '5'), variant('12', '0'), variant('13', '0', { isEnabled: false }), variant('14', '40')] }),
      product('2', 'Bowl', { stock: 2 }),
      product('3', 'Mug', { stock: 0 }),
      product('4', 'Vase', { stock: 6 }),
    ], 5);
    expect(rows.map((r) => [r.key, r.level, r.stock])).toEqual([
      ['3', 'out-of-stock', 0],
      ['1/12', 'out-of-stock', 0],
      ['2', 'low-stock', 2],
      ['1/11', 'low-stock', 5],
    ]);
    expect(rows[1]).toMatchObject({ productId: '1', variantId: '12', variant: 'V12', sku: 'SKU-12' });
  });

  it.each([
    ['its own image', { imageUrl: '/app/v.png' }, '/app/p.png', '/app/v.png'],
    ["the product's image without one of its own", { imageUrl: '  ' }, '/app/p.png', '/app/p.png'],
    ['no image when neither has one', {}, null, null],
  ])('shows a variant row with %s', (_label, variantExtra, productImage, image) => {
    const [row] = inventoryExceptions([product('1', 'Teapot', { imageUrl: productImage, variantItems: [variant('11', '0', variantExtra)] })], 5);
    expect(row.image).toBe(image);
  });

  it('lists the demo shop the way the inventory screen counts it', () => {
    const rows = inventoryExceptions(demoRecords('910001').products, 5);
    expect(rows.filter((r) => r.level === 'out-of-stock')).toHaveLength(3);
    expect(rows.filter((r) => r.level === 'low-stock')).toHaveLength(4);
  });
});

describe('category tree', () => {
  const row = (id, parentId = null, title = `C${id}`) => ({ id, parentId, title });
  const shape = (roots) => flattenTree(roots).map(({ node, depth }) => `${node.id}@${depth}${node.orphan ? '!' : ''}`);

  it.each([
    ['children under their parent in list order', [row('1'), row('2', '1'), row('3'), row('4', '1')], ['1@0', '2@1', '4@1', '3@0']],
    ['a child listed before its parent', [row('2', '1'), row('1')], ['1@0', '2@1']],
    ['a parent not stored on the device', [row('2', '9'), row('3', '2')], ['2@0!', '3@1']],
    ['a category that is its own parent', [row('1', '1'), row('2', '1')], ['1@0!', '2@1']],
    ['parents that loop', [row('1', '3'), row('2', '1'), row('3', '2'), row('4', '2')], ['1@0!', '2@1', '3@2', '4@2']],
    ['a repeated id, first kept', [row('1'), row('1', '5'), row('2', '1')], ['1@0', '2@1']],
    ['rows without an id', [null, { title: 'x' }, row('1')], ['1@0']],
  ])('keeps %s', (_label, rows, expected) => {
    expect(shape(buildCategoryTree(rows))).toEqual(expected);
  });

  it('hides the children of a collapsed category and finds a branch with everything below it', () => {
    const roots = buildCategoryTree([row('1'), row('2', '1'), row('3', '2'), row('4')]);
    expect(flattenTree(roots, new Set(['2'])).map(({ node }) => node.id)).toEqual(['1', '2', '4']);
    expect([...categoryWithDescendants(roots, '2')].sort()).toEqual(['2', '3']);
    // An id the tree does not hold still filters by itself.
    expect([...categoryWithDescendants(roots, '99')]).toEqual(['99']);
  });

  it('names a product category by its stored title, else shows the text the platform sent', () => {
    const byId = new Map([['7', { id: '7', title: ' ', name: 'Teas' }]]);
    expect(productCategory({ category: '7' }, byId)).toBe('Teas');
    expect(productCategory({ category: 'Loose leaf' }, byId)).toBe('Loose leaf');
    expect(productCategory({ category: null }, byId)).toBeNull();
  });
});

describe('variants of the stored detail', () => {
  const detailVariant = (extra) => ({ id: '9', sku: null, quantityDecimal: '0', hasIndependentPricing: false, priceDecimal: '3.5', isEnabled: true, ...extra });

  it.each([
    ['its options, the pack last', { color: ' Red ', volume: '   ', pack: '6' }, 'Red / Pack 6'],
    ['its SKU without options', { sku: 'MUG-1' }, 'MUG-1'],
    ['its id without options or SKU', { sku: '  ' }, 'Variant #9'],
  ])('names a variant by %s', (_label, extra, name) => {
    expect(detailVariantRows({ variants: [detailVariant(extra)] })[0].name).toBe(name);
  });

  it('keeps a price only where the variant prices itself, and reads its stock level', () => {
    const [own, shared] = detailVariantRows({ variants: [detailVariant({ hasIndependentPricing: true, quantityDecimal: '4' }), detailVariant({ isEnabled: false })] });
    expect(own).toMatchObject({ price: '3.5', stock: 4, level: 'low-stock', enabled: true });
    expect(shared).toMatchObject({ price: null, level: 'out-of-stock', enabled: false });
  });
});

describe('what the view says about missing data', () => {
  it('names the product datasets the platform refused, and only those', () => {
    const snapshot = {
      resources: [
        { resource: 'products', errorCode: 'sync_forbidden' },
        { resource: 'product-variants', errorCode: null },
        { resource: 'orders', errorCode: 'sync_forbidden' },
      ],
    };
    expect(forbiddenResources(snapshot)).toEqual(['products']);
    expect(forbiddenResources(null)).toEqual([]);
  });

  it.each([
    ['a complete list', product('1', 'A'), null, null],
    ['a list cut by the read', product('1', 'A', { variantItems: [variant('1', '1')], variantItemsTruncated: true }), null, 'Only the first 1 variants are shown.'],
    ['a detail cut by the read', product('1', 'A'), { variants: [{}, {}], variantsTruncated: true }, 'Only the first 2 variants are shown.'],
    ['a detail read in full after a cut list', product('1', 'A', { variantItemsTruncated: true }), { variants: [], variantsTruncated: false }, null],
    ['a variant mirror not complete', product('1', 'A', { variantItemsComplete: false }), { variants: [], variantsTruncated: false }, 'Variants may be incomplete until the next variant sync.'],
  ])('notes %s', (_label, summary, detail, note) => {
    expect(variantListNote(summary, detail)).toBe(note);
  });
});

describe('product changes', () => {
  // Each change opens with values the form accepts as they are (apart from
  // what only the merchant can say), so "Send" is not refused for a field
  // the view could have filled.
  const summary = demoRecords('910001').products.find((p) => p.id === '5101');
  const detail = demoProductDetail('910001', '5101');
  const merchantOnly = { ribbon: ['body.mode', 'body.items'] };

  it.each(PRODUCT_WRITES.map((w) => [w.id, w]))('%s opens ready to send', (id, write) => {
    const fields = formFields(write.operation, { shopId: '910001' });
    const values = initialValues(fields, write.initial(summary, detail), { shopId: '910001' });
    const { errors } = checkValues(write.operation, values);
    expect(Object.keys(errors).filter((key) => !(merchantOnly[id] ?? []).includes(key))).toEqual([]);
    expect(values['path.product_id']).toBe('5101');
  });

  it('maps the stored status and type onto the edit form choices', () => {
    const edit = PRODUCT_WRITES.find((w) => w.id === 'edit');
    expect(edit.initial({ ...summary, state: 'archived', productType: 'service' }, null)).toMatchObject({ status: 'Close', type: 'SERVICE' });
    expect(edit.initial({ ...summary, state: 'draft', productType: 'gadget' }, null)).toMatchObject({ status: 'Draft', type: null });
  });
});
