import { useEffect, useRef } from 'react';
import QRCode from 'qrcode';
import { useLocalisation } from '../i18n';

/** The QR code of a link on a light frame: phone cameras read dark-on-light codes far better. */
export function QrView({ text, size }: { text: string; size: 200 | 260 }) {
  const { t } = useLocalisation();
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const el = canvas.current;
    if (!el || !text) return;
    QRCode.toCanvas(el, text, { width: size, margin: 1, color: { dark: '#0b0f12', light: '#e6edf3' } }).catch(() => {
      // A code that cannot be drawn leaves the frame empty; the address is printed next to it anyway.
    });
  }, [text, size]);
  return (
    <div className="qr" style={{ width: size + 20, height: size + 20 }}>
      <canvas
        ref={canvas}
        width={size}
        height={size}
        style={{ width: size, height: size }}
        role="img"
        aria-label={t('a11y_qr', { url: text.replace(/^https?:\/\//i, '') })}
        data-qr-text={text}
      />
    </div>
  );
}

/** The note that the product sells no content, under the onboarding card and in the settings. */
export function Disclaimer({ compact = false }: { compact?: boolean }) {
  const { t } = useLocalisation();
  return (
    <aside className={compact ? 'disclaimer disclaimer--compact' : 'disclaimer'}>
      <strong className="disclaimer__title">{t('disclaimer_title')}</strong>
      <p className="disclaimer__body">{t('disclaimer_body')}</p>
    </aside>
  );
}
