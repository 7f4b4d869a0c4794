// A channel's logo, or its first letter when the channel has none or the image fails to load.

import { useState } from 'react';
import { cardLetter } from './strip';

export function ChannelLogo({ src, title, className }: { src?: string; title: string; className?: string }) {
  const [failed, setFailed] = useState(false);
  if (!src || failed) {
    return (
      <span className={`${className ?? ''} ch-logo ch-logo--letter`} aria-hidden="true">
        {cardLetter(title)}
      </span>
    );
  }
  return (
    <img
      className={`${className ?? ''} ch-logo`}
      src={src}
      alt=""
      loading="lazy"
      decoding="async"
      referrerPolicy="no-referrer"
      onError={() => setFailed(true)}
    />
  );
}
