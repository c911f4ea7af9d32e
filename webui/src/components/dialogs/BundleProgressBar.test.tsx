import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { appStore } from '../../store';
import { BundleProgressBar } from './BundleProgressBar';

describe('BundleProgressBar', () => {
  afterEach(() => appStore.getState().clearBundleProgress());

  it('follows the progress of its own operation only', () => {
    const { container, rerender } = render(<BundleProgressBar operation="import" />);
    expect(container.textContent).toBe('');
    act(() => appStore.setState({ bundleProgress: { operation: 'import', done: 25000, total: 100000 } }));
    expect(container.textContent).toBe('Imported 25,000 of 100,000');
    const bar = container.querySelector('[role="progressbar"]')!;
    expect(bar.getAttribute('aria-valuenow')).toBe('25000');
    expect((bar.firstElementChild as HTMLElement).style.width).toBe('25%');
    rerender(<BundleProgressBar operation="export" />);
    expect(container.textContent).toBe('');
  });
});
