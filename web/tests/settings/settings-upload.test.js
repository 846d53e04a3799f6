import { describe, expect, it, vi } from 'vitest';
import { checkUploadRequest } from '../../src/clients/api-operations.js';
import {
  fontDraft,
  fontUploadRequest,
  newFace,
  verificationUploadRequest,
} from '../../src/views/settings/settingsUploads.js';

const MiB = 1024 * 1024;
const SIGNATURES = { woff2: 'wOF2', woff: 'wOFF', ttf: '\u0000\u0001\u0000\u0000', otf: 'OTTO' };

// A chosen file: its name and size as the browser reports them, with the
// bytes the reader gives back.
function file(name, { head = SIGNATURES[name.split('.').pop().toLowerCase()] ?? 'abcd', size = 64, bytes } = {}) {
  const content = bytes ?? Uint8Array.from({ length: size }, (_, i) => (i < head.length ? head.charCodeAt(i) : i % 251));
  return { name, size: content.length, bytes: content };
}
const read = vi.fn(async (f) => f.bytes);
const base64 = (f) => Buffer.from(f.bytes).toString('base64');
const scope = { shopId: '910001', accountId: 'acc-1', read };

const LORA = {
  id: '8101', name: 'Lora', family: 'Lora', fallback: 'serif', shopId: '910001',
  faces: [
    { weight: 400, style: 'normal', sources: [{ id: '81011', format: 'woff2', originalName: 'Lora-Regular.woff2' }] },
    { weight: 700, style: 'normal', sources: [{ id: '81012', format: 'woff2', originalName: 'Lora-Bold.woff2' }] },
  ],
};

function createDraft(faces, more = {}) {
  return { name: ' Brand Sans ', fallback: 'sans-serif', ...more, faces: faces.map((f) => ({ ...newFace(), ...f })) };
}

describe('font family upload requests', () => {
  it('sends a new family with its faces and one part per file, keys in order across faces', async () => {
    const regular = file('Brand-Regular.woff2', { size: 70000 });
    const regularTtf = file('Brand-Regular.ttf');
    const italic = file('Brand Italic!.OTF');
    const draft = createDraft([
      { weight: 400, style: 'normal', files: [regular, regularTtf] },
      { weight: 400, style: 'italic', files: [italic] },
    ]);
    const { request, errors } = await fontUploadRequest({ draft, ...scope });
    expect(errors).toBeUndefined();
    expect(request).toEqual({
      operation: 'shop.font.create',
      params: { shop_id: '910001' },
      expectedAccountId: 'acc-1',
      body: {
        name: 'Brand Sans',
        fallback: 'sans-serif',
        faces: [
          { weight: 400, style: 'normal', files: [{ key: 'font_file_0', format: 'woff2' }, { key: 'font_file_1', format: 'ttf' }] },
          { weight: 400, style: 'italic', files: [{ key: 'font_file_2', format: 'otf' }] },
        ],
      },
      files: [
        { key: 'font_file_0', fileName: 'Brand-Regular.woff2', contentBase64: base64(regular) },
        { key: 'font_file_1', fileName: 'Brand-Regular.ttf', contentBase64: base64(regularTtf) },
        { key: 'font_file_2', fileName: 'Brand Italic!.OTF', contentBase64: base64(italic) },
      ],
    });
    expect(checkUploadRequest(request)).toEqual({ multiFile: true, fileCount: 3 });
  });

  it('changes a family: untouched faces are not sent, changed ones keep the ticked stored files', async () => {
    const renamed = fontDraft(LORA);
    renamed.name = 'Lora Display';
    renamed.fallback = 'cursive';
    const rename = await fontUploadRequest({ draft: renamed, font: LORA, ...scope });
    expect(rename.request).toEqual({
      operation: 'shop.font.update',
      params: { shop_id: '910001', font_id: '8101' },
      expectedAccountId: 'acc-1',
      body: { name: 'Lora Display', fallback: 'cursive' },
      files: [],
    });

    const replaced = fontDraft(LORA);
    const bold = file('Lora-Bold-v2.woff2');
    replaced.faces[1].kept[0].keep = false;
    replaced.faces[1].files.push(bold);
    replaced.faces.push({ ...newFace(replaced.faces), weight: 400, style: 'italic', files: [file('Lora-Italic.woff')] });
    const { request } = await fontUploadRequest({ draft: replaced, font: LORA, ...scope });
    expect(request.body.faces).toEqual([
      { weight: 400, style: 'normal', keep_file_ids: ['81011'], files: [] },
      { weight: 700, style: 'normal', keep_file_ids: [], files: [{ key: 'font_file_0', format: 'woff2' }] },
      { weight: 400, style: 'italic', keep_file_ids: [], files: [{ key: 'font_file_1', format: 'woff' }] },
    ]);
    expect(request.files.map((f) => f.key)).toEqual(['font_file_0', 'font_file_1']);
    expect(checkUploadRequest(request).fileCount).toBe(2);

    // Removing a whole face is a change even without new files.
    const dropped = fontDraft(LORA);
    dropped.faces.splice(1, 1);
    expect((await fontUploadRequest({ draft: dropped, font: LORA, ...scope })).request.body.faces).toEqual([
      { weight: 400, style: 'normal', keep_file_ids: ['81011'], files: [] },
    ]);
  });

  it.each([
    ['an empty name', { name: '   ' }, { name: 'Name is required.' }],
    ['a name over 80 characters', { name: 'x'.repeat(81) }, { name: 'Name has at most 80 characters.' }],
    ['a name on two lines', { name: 'Brand\nSans' }, { name: 'Name must be one line without control characters.' }],
    ['no fallback', { fallback: '' }, { fallback: 'Choose a fallback font.' }],
    ['two faces 400 normal', { faces: [{ files: [file('a.woff2')] }, { files: [file('b.woff2')] }] }, { faces: { 1: 'Another face is already 400 normal.' } }],
    ['two new WOFF2 files in one face', { faces: [{ files: [file('a.woff2'), file('b.woff2')] }] }, { faces: { 0: 'Only one new WOFF2 file per face.' } }],
    ['a file that is not a font', { faces: [{ files: [file('a.zip')] }] }, { faces: { 0: 'a.zip: choose a WOFF2, WOFF, TTF or OTF font file.' } }],
    ['a font over 2 MiB', { faces: [{ files: [file('a.ttf', { size: 2 * MiB + 1 })] }] }, { faces: { 0: 'a.ttf is larger than 2 MiB.' } }],
    ['no file at all', { faces: [{ files: [] }] }, { form: 'Add at least one font file.' }],
    ['no face', { faces: [] }, { form: 'Add at least one face.' }],
    ['five new files', { faces: facesOfOneFile(5) }, { form: 'Add at most 4 new font files in one upload.' }],
  ])('refuses %s before any file is read', async (_, change, expected) => {
    read.mockClear();
    const faces = change.faces ?? [{ files: [file('a.woff2')] }];
    const draft = createDraft(faces, { ...change, faces: undefined });
    const { request, errors } = await fontUploadRequest({ draft, ...scope });
    expect(request).toBeUndefined();
    expect(errors).toEqual(expected);
    expect(read).not.toHaveBeenCalled();
  });

  it('refuses a change that keeps and adds no file', async () => {
    const draft = fontDraft(LORA);
    for (const face of draft.faces) face.kept[0].keep = false;
    expect((await fontUploadRequest({ draft, font: LORA, ...scope })).errors).toEqual({ form: 'Keep or add at least one font file.' });
  });

  it.each([
    ['WOFF2 bytes named .woff', 'body.woff', 'wOF2', 'body.woff does not hold WOFF font data.'],
    ['a TrueType "true" file', 'Face.ttf', 'true', null],
    ['a TrueType 00 01 00 00 file', 'Face.ttf', '\u0000\u0001\u0000\u0000', null],
    ['PNG bytes named .otf', 'Face.otf', '\u0089PNG', 'Face.otf does not hold OTF font data.'],
  ])('checks the first bytes of %s', async (_, name, head, expected) => {
    const draft = createDraft([{ files: [file(name, { head })] }]);
    const { request, errors } = await fontUploadRequest({ draft, ...scope });
    if (expected === null) expect(request.files).toHaveLength(1);
    else expect(errors).toEqual({ faces: { 0: expected } });
  });

  it('says which file could not be read', async () => {
    const draft = createDraft([{ files: [file('a.woff2')] }]);
    const failing = async () => {
      throw new Error('gone');
    };
    expect((await fontUploadRequest({ draft, ...scope, read: failing })).errors).toEqual({ form: 'a.woff2 could not be read.' });
  });
});

// Faces of one new file each, from 100 normal up.
function facesOfOneFile(count) {
  return Array.from({ length: count }, (_, i) => ({ weight: (i + 1) * 100, files: [file(`f${i}.woff2`)] }));
}

describe('verification file upload requests', () => {
  const text = (chars) => file('apple-developer-merchantid-domain-association', { bytes: new TextEncoder().encode('7'.repeat(chars)) });

  it('sends the file as the one part "file", with the domain only when one is given', async () => {
    const chosen = text(100);
    const { request } = await verificationUploadRequest({ draft: { domain: ' Pay.Copperleaf-Tea.example ', file: chosen }, ...scope });
    expect(request).toEqual({
      operation: 'shop.verification.upload',
      params: { shop_id: '910001' },
      expectedAccountId: 'acc-1',
      body: { domain: 'pay.copperleaf-tea.example' },
      files: [{ key: 'file', fileName: 'apple-developer-merchantid-domain-association', contentBase64: base64(chosen) }],
    });
    expect(checkUploadRequest(request).fileCount).toBe(1);
    expect((await verificationUploadRequest({ draft: { domain: '', file: chosen }, ...scope })).request.body).toEqual({});
  });

  it.each([
    ['a wildcard domain', '*.copperleaf.example', 'domain'],
    ['a domain without a dot', 'localhost', 'domain'],
    ['a label starting with a hyphen', '-pay.copperleaf.example', 'domain'],
    ['an empty label', 'pay..example', 'domain'],
    ['a label with an underscore', 'pay_1.example', 'domain'],
  ])('refuses %s', async (_, domain, field) => {
    const { errors } = await verificationUploadRequest({ draft: { domain, file: text(100) }, ...scope });
    expect(Object.keys(errors)).toEqual([field]);
  });

  it.each([
    ['no file', null, 'Choose the domain association file.', false],
    ['a file over 32 KiB, before reading it', text(32769), 'apple-developer-merchantid-domain-association is larger than 32 KiB.', false],
    ['99 characters', text(99), 'apple-developer-merchantid-domain-association has 99 characters; an association file has at least 100.', true],
    ['bytes that are not UTF-8', file('assoc.bin', { bytes: Uint8Array.from({ length: 200 }, () => 0xff) }), 'assoc.bin is not a text file: the association file is UTF-8 text.', true],
    // 100 characters in 200 bytes: counted as characters, not bytes.
    ['100 two-byte characters', file('assoc', { bytes: new TextEncoder().encode('é'.repeat(100)) }), null, true],
    // A byte order mark is a character of the file.
    ['a mark and 99 characters', file('assoc', { bytes: new TextEncoder().encode(`\ufeff${'7'.repeat(99)}`) }), null, true],
  ])('judges %s', async (_, chosen, expected, readIt) => {
    read.mockClear();
    const { request, errors } = await verificationUploadRequest({ draft: { domain: '', file: chosen }, ...scope });
    if (expected === null) expect(request.files).toHaveLength(1);
    else expect(errors).toEqual({ file: expected });
    expect(read).toHaveBeenCalledTimes(readIt ? 1 : 0);
  });
});
