import { describe, expect, it } from 'vitest';
import { elevationShadow, utilityStylesheet } from '../../src/page-render/utilities.js';

const sheet = utilityStylesheet();

function mediaBlock(width) {
  const start = sheet.indexOf(`@media (min-width:${width}px){`);
  expect(start).toBeGreaterThan(-1);
  return sheet.slice(start, sheet.indexOf('\n}', start));
}

describe('utility stylesheet', () => {
  it.each([
    '.v-col-4{flex:0 0 33.3333%;max-width:33.3333%}',
    '.v-col-12{flex:0 0 100.0000%;max-width:100.0000%}',
    '.offset-1{margin-inline-start:8.3333%}',
    '.v-row{display:flex;flex-wrap:wrap;flex:1 1 auto;margin:-12px}',
    '.ma-4{margin:16px !important}',
    '.px-2{padding-left:8px !important;padding-right:8px !important}',
    '.ms-16{margin-inline-start:64px !important}',
    '.mt-n3{margin-top:-12px !important}',
    '.mx-auto{margin-left:auto !important;margin-right:auto !important}',
    '.d-inline-flex{display:inline-flex !important}',
    '.justify-space-evenly{justify-content:space-evenly !important}',
    '.text-justify{text-align:justify !important}',
    '.bg-black{background-color:#000000!important;color:#fff!important}',
    '.plate-dark-5{background-color:var(--plate-dark-5)!important;color:#fff!important}',
    '.h-50vh{height:50vh!important}',
  ])('holds %s', (rule) => {
    expect(sheet.split('\n')).toContain(rule);
  });

  it.each([
    [600, 'sm', null],
    [960, 'md', 900],
    [1280, 'lg', 1200],
    [1920, 'xl', 1800],
    [2560, 'xxl', 2400],
  ])('has the %i px breakpoint with %s infixes', (width, name, container) => {
    const block = mediaBlock(width);
    expect(block).toContain(`.v-col-${name}-6{flex:0 0 50.0000%;max-width:50.0000%}`);
    expect(block).toContain(`.d-${name}-none{display:none !important}`);
    expect(block).toContain(`.pa-${name}-2{padding:8px !important}`);
    expect(block).toContain(`.text-${name}-center{text-align:center !important}`);
    expect(block).toContain(`.flex-${name}-grow-1{flex-grow:1 !important}`);
    if (container) expect(block).toContain(`.v-container{max-width:${container}px}`);
    else expect(block).not.toContain('.v-container{');
  });

  it('uses the Material elevation table', () => {
    expect(elevationShadow(0)).toBe('0 0 0 0 rgba(0,0,0,.2), 0 0 0 0 rgba(0,0,0,.14), 0 0 0 0 rgba(0,0,0,.12)');
    expect(elevationShadow(24)).toBe('0 11px 15px -7px rgba(0,0,0,.2), 0 24px 38px 3px rgba(0,0,0,.14), 0 9px 46px 8px rgba(0,0,0,.12)');
    expect(elevationShadow(99)).toBe(elevationShadow(24));
  });
});
