import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource/inter/400.css';
import '@fontsource/inter/500.css';
import '@fontsource/inter/600.css';
import '@fontsource/inter/700.css';
import '@fontsource/jetbrains-mono/400.css';
import '@fontsource/jetbrains-mono/500.css';
import './styles/palette.css';
import './styles/base.css';
import './styles/frame.css';
import './styles/list.css';
import { App } from './App';
import { bridge } from './bridge';
import { preloadFirstPaintParts } from './lazyParts';
import { appStore } from './store';

// The first list is asked for as the script starts, so that it is on its way while the frame
// renders for the first time.
if (bridge.service) void appStore.getState().initBridge();
else console.warn('No service bridge (the page was opened without its token): showing an empty vault');
preloadFirstPaintParts();
const root = document.getElementById('root');
if (!root) throw new Error('the page has no #root element');
createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
