import { memo, useState, type ReactNode } from 'react';
import { remoteImageSrc } from '../core/net/images';

// Every image that comes from a provider's list (channel logos, posters) is drawn here: the
// address goes through `remoteImageSrc`, an unusable or failing address shows the fallback.

export interface RemoteImageProps {
  src: string | null | undefined;
  alt?: string;
  className?: string;
  /** Shown when there is no usable address, and when loading fails unless `errorFallback` is given. */
  fallback?: ReactNode;
  /** Shown instead of `fallback` when the image fails to load (null: nothing at all). */
  errorFallback?: ReactNode;
}

function Loaded({ src, alt, className, onFail }: { src: string; alt: string; className?: string; onFail(): void }) {
  return (
    <img
      src={src}
      alt={alt}
      className={className}
      loading="lazy"
      decoding="async"
      draggable={false}
      referrerPolicy="no-referrer"
      onError={onFail}
    />
  );
}

export const RemoteImage = memo(function RemoteImage({ src, alt = '', className, fallback = null, errorFallback }: RemoteImageProps) {
  const safe = src ? remoteImageSrc(src) : '';
  // The failure belongs to one address: a new address gets a new attempt.
  const [failedSrc, setFailedSrc] = useState('');
  if (safe === '') return <>{fallback}</>;
  if (failedSrc === safe) return <>{errorFallback === undefined ? fallback : errorFallback}</>;
  return <Loaded src={safe} alt={alt} className={className} onFail={() => setFailedSrc(safe)} />;
});
