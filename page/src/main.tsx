import { createRoot } from 'react-dom/client';
import { App } from './screens/App';
import { bootPage } from './screens/boot';
import { windowKind } from './screens/windowKind';
import './styles/app.css';

const kind = windowKind(location.search);
// The two floating windows are transparent over the picture; the style sheet keys off this.
document.documentElement.dataset.window = kind;
bootPage(kind);

const root = document.getElementById('root');
if (root) createRoot(root).render(<App kind={kind} />);
