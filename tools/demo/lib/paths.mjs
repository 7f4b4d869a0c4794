import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const demoDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const cacheDir = process.env.OVZ_DEMO_CACHE || path.join(demoDir, '.cache');
export const mediaDir = path.join(cacheDir, 'media');
export const settingsFile = path.resolve(demoDir, '..', '..', 'settings.json');
