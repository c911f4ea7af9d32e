// Holds the palette to WCAG AA: every text colour against each background it is shown on, in
// both themes, computed from palette.css itself so that a colour changed there is checked here.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { contrastRatio, over, parseColour, type Rgba } from '../lib/contrast';

const AA = 4.5;
const css = readFileSync(join(__dirname, 'palette.css'), 'utf8');

/** The custom properties declared in the rule whose selector list ends with `selector`. */
function declarations(selector: string): Record<string, string> {
  const start = css.indexOf(`${selector} {`);
  if (start < 0) throw new Error(`palette.css has no rule for ${selector}`);
  const body = css.slice(start, css.indexOf('}', start));
  return Object.fromEntries([...body.matchAll(/--([\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
}

function palette(theme: 'dark' | 'light'): (name: string) => Rgba {
  const vars = { ...declarations(':root'), ...declarations(`[data-theme='${theme}']`) };
  return (name) => {
    let value = vars[name] ?? name;
    for (let m = /^var\(--([\w-]+)\)$/.exec(value); m; m = /^var\(--([\w-]+)\)$/.exec(value)) value = vars[m[1]];
    const colour = parseColour(value ?? '');
    if (!colour) throw new Error(`${name} is not a colour: ${value}`);
    return colour;
  };
}

// Text colour, where it stands, and the backgrounds there. A background "tint/base" is the
// translucent tint laid over the opaque base.
const PAIRS: [string, string, string[]][] = [
  ['t1', 'main text', ['bg', 's1', 's2', 's3']],
  ['t2', 'secondary text', ['bg', 's1', 's2', 's3', 'brand-g/bg']],
  ['t3', 'previews, times, footer, headings', ['bg', 's1', 's2', 'brand-g/bg']],
  ['accent-text', 'usage counts and active entries on the accent tint', ['brand-g/bg', 'brand-g/s1', 'bg', 's1']],
  ['active-text', 'the active filter', ['brand-g/s1']],
  ['mark-text', 'search matches', ['mark-bg/bg', 'mark-bg/s1']],
  ['#ffffff', 'primary buttons', ['brand']],
];

describe.each(['dark', 'light'] as const)('the %s palette', (theme) => {
  const colour = palette(theme);
  const background = (name: string): Rgba => {
    const [tint, base] = name.split('/');
    return base ? over(colour(tint), colour(base)) : colour(tint);
  };
  it.each(PAIRS)('%s (%s) reads at AA on %j', (text, _role, backgrounds) => {
    for (const name of backgrounds) {
      const ratio = contrastRatio(colour(text), background(name));
      expect({ on: name, ratio: Math.round(ratio * 100) / 100 }).toEqual({ on: name, ratio: expect.toSatisfy((r: number) => r >= AA) });
    }
  });
});

describe('contrast arithmetic', () => {
  it.each([
    ['#000000', '#ffffff', 21],
    ['#ffffff', '#ffffff', 1],
    ['#777', '#ffffff', 4.48],
  ])('%s on %s is %d:1', (a, b, ratio) => {
    expect(contrastRatio(parseColour(a)!, parseColour(b)!)).toBeCloseTo(ratio, 2);
  });

  it('lays a translucent colour over its background', () => {
    expect(over(parseColour('rgba(255, 255, 255, 0.5)')!, parseColour('#000000')!)).toEqual({ r: 127.5, g: 127.5, b: 127.5, a: 1 });
  });
});
