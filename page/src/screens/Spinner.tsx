import { useLocalisation } from '../i18n';

/** The loading ring: 38 px by default; other sizes keep the ring in proportion. */
export function Spinner({ size }: { size?: number }) {
  const { t } = useLocalisation();
  const style = size ? { width: size, height: size, borderWidth: Math.max(2, size / 9) } : undefined;
  return <span className="spinner" role="progressbar" aria-label={t('loading')} style={style} />;
}
