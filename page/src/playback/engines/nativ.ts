// The video element's own player: TVs, Safari, and anything the page players do not take.

import { resolutionText } from '../stats';
import type { PlayerHandle } from '../types';
import { elementControls, startElement } from './element';

export function createNativeHandle(video: HTMLVideoElement, url: string, onError: (text: string) => void): PlayerHandle {
  const onElementError = (): void => onError('playback error');
  video.addEventListener('error', onElementError);
  video.src = url;
  startElement(video);
  return {
    kind: 'native',
    ...elementControls(video),
    stats: () => ({ resolution: resolutionText(video.videoWidth, video.videoHeight), bitrate: '', net: '' }),
    swap(next: string) {
      video.src = next;
      startElement(video);
    },
    destroy() {
      video.removeEventListener('error', onElementError);
      try {
        video.pause();
        video.removeAttribute('src');
        video.load();
      } catch {
        // The element is reused by the next stream whatever happened here.
      }
    },
  };
}
