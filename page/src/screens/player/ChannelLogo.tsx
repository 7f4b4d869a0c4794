// A channel's logo through the shared remote-image helper, or its first letter when the channel
// has none or the image fails to load.

import { RemoteImage } from '../RemoteImage';
import { cardLetter } from './strip';

export function ChannelLogo({ src, title, className }: { src?: string; title: string; className?: string }) {
  const letter = (
    <span className={`${className ?? ''} ch-logo ch-logo--letter`} aria-hidden="true">
      {cardLetter(title)}
    </span>
  );
  return <RemoteImage src={src} className={`${className ?? ''} ch-logo`} fallback={letter} />;
}
