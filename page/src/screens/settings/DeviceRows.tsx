import type { DeviceState } from '../../core/device';
import { APP_BUILD, APP_VERSION } from '../../core/net';
import { useLocalisation } from '../../i18n';
import { deviceIdentity } from '../DeviceGate';
import { Heading, InfoRow } from './rows';

/** The device's identity as the service knows it, with the application's version and build. */
export function DeviceRows({ device, prefix }: { device: DeviceState; prefix: string }) {
  const { t } = useLocalisation();
  const { mac, key } = deviceIdentity(device);
  return (
    <>
      <Heading>{t('label_device')}</Heading>
      <InfoRow focusable id={`${prefix}-mac`} field="mac" label={t('label_mac')} value={mac || '—'} />
      <InfoRow focusable id={`${prefix}-key`} field="device-key" label={t('label_device_key')} value={key || '—'} />
      <InfoRow focusable id={`${prefix}-version`} field="version" label={t('label_version')} value={APP_VERSION} />
      <InfoRow focusable id={`${prefix}-build`} field="build" label={t('label_build')} value={APP_BUILD} />
    </>
  );
}

/** The playlist name of the chosen line ("my playlist" when it has none, "—" without a line). */
export function playlistName(device: DeviceState, myPlaylist: string): string {
  if (!device.line) return '—';
  return device.line.playlist.name.trim() || myPlaylist;
}
