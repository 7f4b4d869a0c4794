import { onlyDemoLines, usePairingLink, type DeviceState, type Line } from '../../core/device';
import { useLocalisation } from '../../i18n';
import { settings } from '../../platform/settings';
import { IdentityBlock, deviceIdentity } from '../DeviceGate';
import { Disclaimer, QrView } from '../QrView';
import { ActionRow, Heading, Hint } from './rows';

/**
 * The device's playlists. With only the demo list: how to add one (identity and pairing code);
 * with one list of the user's own: that more can be added; with several: one row per list, and
 * choosing one makes it the line every screen works on.
 */
export function PlaylistsSection({ device, goHome }: { device: DeviceState; goHome(): void }) {
  const { t } = useLocalisation();
  const lines = device.lines;
  let body;
  if (onlyDemoLines(lines)) body = <DemoOnly device={device} />;
  else if (lines.length <= 1) body = <Hint>{t('only_one_line')}</Hint>;
  else
    body = lines.map((line) => (
      <ActionRow
        key={line.playlist.id}
        id={`st-line-${line.playlist.id}`}
        label={lineTitle(line, t('my_playlist'))}
        value={device.line?.playlist.id === line.playlist.id ? t('active') : ''}
        onChoose={() => {
          device.setLine(line);
          goHome();
        }}
      />
    ));
  return (
    <>
      <Heading>{t('tile_playlists')}</Heading>
      {body}
      <div className="st-disclaimer">
        <Disclaimer compact />
      </div>
    </>
  );
}

/** A line as the list shows it: its name ("my playlist" when empty), " · " and its kind. */
export function lineTitle(line: Line, myPlaylist: string): string {
  return (line.playlist.name.trim() || myPlaylist) + ' · ' + (line.kind === 'xc' ? 'XC' : 'M3U');
}

function DemoOnly({ device }: { device: DeviceState }) {
  const { t } = useLocalisation();
  const pairing = usePairingLink();
  const { mac, key } = deviceIdentity(device);
  return (
    <div className="st-demo">
      <div className="st-demo__text">
        <Hint>{t('demo_lists_hint')}</Hint>
        <IdentityBlock mac={mac} deviceKey={key} large />
        <Hint>{t('demo_step3')}</Hint>
      </div>
      <div className="st-demo__pair">
        <QrView text={pairing.link} size={200} />
        <span className="site mono">{settings().VENDOR_WEB_HOST}</span>
      </div>
    </div>
  );
}
