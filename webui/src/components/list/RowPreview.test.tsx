import { render } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { loadRowHighlighter } from '../../lib/rowHighlighter';
import { RowPreview } from './RowPreview';

// The page loads the highlighter beside its first list call; the list shows no coloured row before.
beforeAll(() => loadRowHighlighter());

const HOSTILE = '<img src=x onerror=alert(1)> SELECT 1';

describe('RowPreview', () => {
  it.each([
    // type, preview, query, shown text, marked parts, coloured
    ['secret', 'hunter2', '', '********', [], false],
    ['mfa', '123456', '', '*** ***', [], false],
    ['image', '[image]', 'ima', '[image]', [], false],
    ['sql', 'SELECT * FROM t', '', 'SELECT * FROM t', [], true],
    ['sql', 'SELECT * FROM t', 'sel', 'SELECT * FROM t', ['SEL'], false],
    ['sql', HOSTILE, '', HOSTILE, [], true],
    ['code', 'let x = 1', '', 'let x = 1', [], false], // no highlighter language named "code"
    ['text', 'a+b and A+B', 'a+b', 'a+b and A+B', ['a+b', 'A+B'], false],
    ['json', '', 'x', '', [], false],
  ])('%s %o searching %o', (type, preview, query, text, marks, coloured) => {
    const { container } = render(<RowPreview type={type} preview={preview} query={query} />);
    expect(container.textContent).toBe(text);
    expect([...container.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(marks);
    expect(container.querySelector('[class^="hljs-"]') !== null).toBe(coloured);
    expect(container.querySelector('img, script')).toBeNull();
  });

  it('renders only the start of an overlong preview', () => {
    const { container } = render(<RowPreview type="text" preview={'x'.repeat(5_000_000)} query="" />);
    expect(container.textContent?.length).toBeLessThan(1000);
  });
});
