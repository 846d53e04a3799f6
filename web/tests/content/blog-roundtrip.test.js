import { describe, expect, it } from 'vitest';
import { describeLoss, element as h, findLoss, readableText, text as t } from '../../src/views/content/blog/htmlRoundTrip.js';

const body = (...children) => h('body', {}, children);
const p = (...children) => h('p', {}, children);

// [what, original, the editor's version, lossless]
const CASES = [
  ['other spellings of the same marks', body(p(h('b', {}, [t('x')]), h('i', {}, [t('y')]), h('del', {}, [t('z')]))),
    body(p(h('strong', {}, [t('x')]), h('em', {}, [t('y')]), h('s', {}, [t('z')]))), true],
  ['paragraphs added inside list items and cells', body(h('ul', {}, [h('li', {}, [h('strong', {}, [t('a')])])]), h('table', {}, [h('tr', {}, [h('td', {}, [t('c')])])])),
    body(h('ul', {}, [h('li', {}, [p(h('strong', {}, [t('a')]))])]), h('table', {}, [h('tbody', {}, [h('tr', {}, [h('td', {}, [p(t('c'))])])])])), true],
  ['a style written differently', body(h('p', { style: 'text-align:center;' }, [t('x')])),
    body(h('p', { style: 'text-align: center' }, [t('x')])), true],
  ['default spans and list start dropped', body(h('ol', { start: '1' }, [h('li', {}, [t('a')])]), h('table', {}, [h('tr', {}, [h('td', { colspan: '1', rowspan: '1' }, [t('b')])])])),
    body(h('ol', {}, [h('li', {}, [p(t('a'))])]), h('table', {}, [h('tr', {}, [h('td', {}, [p(t('b'))])])])), true],
  ['whitespace between blocks', body(t('\n  '), p(t('a')), t('\n\t'), p(t('b   c'))), body(p(t('a')), p(t('b c'))), true],
  ['a box with a class dropped', body(h('div', { class: 'callout' }, [p(t('x'))])), body(p(t('x'))), false],
  ['a link target dropped', body(p(h('a', { href: '/a', target: '_blank' }, [t('x')]))), body(p(h('a', { href: '/a' }, [t('x')]))), false],
  ['an image moved out of its centred paragraph', body(h('p', { style: 'text-align: center' }, [h('img', { src: 'a.webp' })])),
    body(h('p', { style: 'text-align: center' }, []), h('img', { src: 'a.webp' })), false],
  ['one of two struck words lost', body(p(h('s', {}, [t('a')]), t(' '), h('strike', {}, [t('b')]))), body(p(h('s', {}, [t('a')]), t(' b'))), false],
  ['a word dropped', body(p(t('one two'))), body(p(t('one'))), false],
  ['words run together across blocks', body(p(t('a')), p(t('b'))), body(p(t('ab'))), false],
  ['a no-break space turned into a space', body(p(t('a\u00a0b'))), body(p(t('a b'))), false],
];

describe('markup loss through the rich editor', () => {
  it.each(CASES)('%s', (_what, original, edited, lossless) => {
    expect(findLoss(original, edited).lossless).toBe(lossless);
  });

  it('names what would be lost, with its attributes, and a changed text', () => {
    const loss = findLoss(
      body(h('div', { class: 'x', style: 'color:red' }, [p(t('a'))]), h('iframe', { src: 'v' }), h('iframe', { src: 'w' })),
      body(p(t('a'))),
    );
    expect(loss.lost.map((l) => [l.tag, l.count])).toEqual([['div', 1], ['p', 1], ['iframe', 1], ['iframe', 1]]);
    expect(describeLoss(loss)).toMatch(/drop <div> with class, style; <iframe> with src\. It is opened as HTML source/);
    expect(describeLoss(findLoss(body(p(t('a b'))), body(p(t('a')))))).toMatch(/it would change the text/);
    expect(describeLoss(findLoss(body(p(t('a'))), body(p(t('a')))))).toBe('');
  });

  it('reads text with block boundaries as spaces', () => {
    expect(readableText(body(h('h2', {}, [t('Title')]), p(t('one '), h('strong', {}, [t('two')])), h('ul', {}, [h('li', {}, [t('x')])])))).toBe('Title one two x');
  });
});
