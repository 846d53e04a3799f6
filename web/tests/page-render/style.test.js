import { describe, expect, it } from 'vitest';
import { backgroundStyle, colorValue, contrastText, cssDeclarations, videoType } from '../../src/page-render/style.js';

describe('colours', () => {
  it.each([
    ['  ', undefined],
    ['#123', '#123'],
    ['rgba(0,0,0,.5)', 'rgba(0,0,0,.5)'],
    ['var(--brand)', 'var(--brand)'],
    ['red', '#f44336'],
    ['deep-purple-lighten-2', '#673ab7'],
    ['blue-grey-darken-4', '#607d8b'],
    ['primary', '#1976d2'],
    ['mauve', 'mauve'],
    ['constructor', 'constructor'],
  ])('%j is %s', (text, value) => {
    expect(colorValue(text)).toBe(value);
  });

  it.each([
    ['', 'inherit'],
    ['transparent', 'inherit'],
    ['white', '#000'],
    ['yellow', '#000'],
    ['black', '#fff'],
    ['primary', '#fff'],
    ['#fff', '#000'],
    ['#666666', '#fff'],
    ['#888888', '#000'],
    ['grey-light-2', '#000'],
    ['grey-dark-2', '#fff'],
    ['rgb(255,255,255)', '#fff'],
  ])('text on %j is %s', (color, text) => {
    expect(contrastText(color)).toBe(text);
  });
});

describe('css declarations', () => {
  it('splits at the first colon and camel-cases names', () => {
    expect(cssDeclarations('background-image: url(https://a.test/x.png); color:red;; --x-y: 1 ; bad')).toEqual({
      backgroundImage: 'url(https://a.test/x.png)',
      color: 'red',
      '--x-y': '1',
    });
  });
});

describe('background rule', () => {
  const resolve = (ref) => (ref === 'bad' ? null : `https://files.test/${ref}`);

  it('uses a custom rule that names background alone', () => {
    expect(backgroundStyle({ bg_custom: 'background: red; opacity: .5', bg_color: 'blue', bg_image: 'a.png' }, resolve))
      .toEqual({ background: 'red', opacity: '.5' });
  });

  it('layers image, custom value and gradient, with cover first', () => {
    expect(backgroundStyle({
      bg_image: 'hero.jpg', bg_size: 'contain', bg_custom: 'radial-gradient(#fff, #000)',
      bg_gradient: ['red', '#00ff00'], bg_rotation: 90,
    }, resolve)).toEqual({
      backgroundImage: "url('https://files.test/hero.jpg'), radial-gradient(#fff, #000), linear-gradient(90deg, #f44336, #00ff00)",
      backgroundSize: 'cover, contain',
    });
  });

  it.each([
    [{ bg_gradient: ['#000', '#fff'] }, 'linear-gradient(45deg, #000, #fff)'],
    [{ bg_gradient: ['#000', '#fff'], bg_rotation: 0 }, 'linear-gradient(45deg, #000, #fff)'],
    [{ bg_gradient: ['#000', '#fff'], bg_rotation: '120' }, 'linear-gradient(120deg, #000, #fff)'],
    [{ bg_gradient: ['#000', ''] }, undefined],
    [{ bg_gradient: '#000,#fff' }, undefined],
  ])('gradient of %j', (background, image) => {
    expect(backgroundStyle(background, resolve).backgroundImage).toBe(image);
  });

  it('draws no layer for an image that does not resolve, and drops placeholders', () => {
    expect(backgroundStyle({ bg_image: 'bad' }, resolve)).toEqual({});
    expect(backgroundStyle({ bg_image: '{{ shop.cover }}x.png' }, resolve).backgroundImage).toBe("url('https://files.test/x.png')");
    expect(backgroundStyle({ bg_image: '{{a}}' }, resolve)).toEqual({});
  });

  it('keeps an image address inside one url()', () => {
    const style = backgroundStyle({ bg_image: 'https://a.test/x.png' }, () => "https://a.test/x');color:red;('");
    expect(style.backgroundImage).toBe("url('https://a.test/x\\27 );color:red;(\\27 ')");
  });

  it('copies colour, repeat and position, and builds the backdrop filter', () => {
    expect(backgroundStyle({
      bg_color: 'teal', bg_repeat: 'no-repeat', bg_position: 'center',
      bg_backdrop: { blur: 4, brightness: '0.8', 'hue-rotate': 30, url: 'f.svg', unknown: 3, sepia: '' },
    }, resolve)).toEqual({
      backgroundColor: '#009688',
      '--background': '#009688',
      backgroundRepeat: 'no-repeat',
      backgroundPosition: 'center',
      backdropFilter: "blur(4px) brightness(0.8) hue-rotate(30deg) url('https://files.test/f.svg')",
    });
  });

  it.each([
    ['a.mp4', 'video/mp4'],
    ['a.M4V', 'video/mp4'],
    ['https://x.test/a.webm?v=2', 'video/webm'],
    ['a.ogv', 'video/ogg'],
    ['a.mov#t=3', 'video/quicktime'],
    ['a.avi', 'video/mp4'],
    ['noextension', 'video/mp4'],
  ])('video %s is %s', (address, type) => {
    expect(videoType(address)).toBe(type);
  });
});
