import { useState, type CSSProperties } from 'react';
import { onlyDemoLines } from '../../core/device';
import { APP_VERSION } from '../../core/net';
import { usePrefs } from '../../core/store';
import { clearCatalogueCache } from '../../core/xtream';
import { t as translateNow, useLocalisation } from '../../i18n';
import { AppName } from '../AppName';
import { ExitDialog } from '../ExitDialog';
import { Icon } from '../Icon';
import type { ScreenProps } from '../routes';
import { showToast } from '../toasts';
import { UpdatePrompt, useUpdateOffer } from '../update/UpdatePrompt';
import { useBackHandler } from '../useBackHandler';
import { useRestoreFocus } from '../useRestoreFocus';
import { canRecord } from '../recordings/service';
import { Clock } from './Clock';
import {
  BIG_TILES,
  CARD_BUTTONS,
  CARDS,
  ENTRIES,
  ROW_TILES,
  shownEntries,
  entryAvailability,
  firstEntry,
  type EntryId,
  type EntryPlace,
  type HomeStyleName,
} from './entries';
import '../../styles/home.css';

/** Everything a home layout needs to draw and act on one entry. */
interface EntryContext {
  isXtream: boolean;
  first: EntryId;
  choose(id: EntryId): void;
}

/** The navigation and accessibility attributes of an entry in a place, by its availability. */
function entryAttrs(ctx: EntryContext, id: EntryId, place: EntryPlace) {
  const a = entryAvailability(id, place, ctx.isXtream);
  return {
    'data-entry': id,
    'data-sn-id': `home-${id}`,
    ...(a.navigable ? { 'data-sn': '', tabIndex: 0 } : { tabIndex: -1 }),
    ...(a.navigable && ctx.first === id ? { 'data-sn-autofocus': '' } : {}),
    ...(a.dimmed ? { 'aria-disabled': true as const, 'data-dim': '' } : {}),
    onClick: a.acts ? () => ctx.choose(id) : undefined,
  };
}

export function Home(props: ScreenProps) {
  const { device, isXtream, open, firstTile } = props;
  const { t } = useLocalisation();
  const prefs = usePrefs();
  const style: HomeStyleName = prefs.homeStyle;
  const [exitOpen, setExitOpen] = useState(false);
  // Asked every time home is shown: "Later" only hides the offer until then.
  const update = useUpdateOffer();
  useBackHandler(() => {
    setExitOpen((o) => !o);
    return true;
  });
  useRestoreFocus(60);

  const choose = (id: EntryId) => {
    const entry = ENTRIES[id];
    if (entry.route === null) {
      clearCatalogueCache();
      device.reload();
      showToast(translateNow('reload_done'), 'success');
      return;
    }
    open(entry.route, entry.section);
  };
  const ctx: EntryContext = { isXtream, first: firstEntry(style, firstTile, isXtream), choose };
  const demo = onlyDemoLines(device.lines);
  const playlistName = device.line?.playlist.name || t('my_playlist');

  const topActions = (
    <button className="btn btn--add" data-sn="" data-sn-id="home-addlist" tabIndex={0} onClick={() => open('addlist')}>
      <Icon name="playlistAdd" size={34} />
      {t('menu_add_list')}
    </button>
  );

  return (
    <div className={`safe home home--${style}${style === 'cards' ? ' hc premium' : ''}`} data-screen="home" data-style={style}>
      {style === 'cards' ? (
        <CardsLayout ctx={ctx} demo={demo} topActions={topActions} onExit={() => setExitOpen(true)} />
      ) : (
        <GridLayout ctx={ctx} tinted={style === 'tint'} topActions={topActions} onExit={() => setExitOpen(true)} />
      )}
      {demo ? (
        <div className="demo-band-wrap" data-sn-panou="demo" data-sn-sus={style === 'cards' ? 'casete' : 'meniu'}>
          <button className="demo-band" data-sn="" data-sn-id="home-demo" tabIndex={0} onClick={() => open('addlist')}>
            <Icon name="playlist" size={34} />
            <span className="demo-band__text">{t('demo_bar')}</span>
            <span className="demo-band__go" aria-hidden="true">
              ›
            </span>
          </button>
        </div>
      ) : null}
      <footer className="home__footer">
        <span>
          {t('label_playlist')}: <span className="home__playlist">{playlistName}</span>
        </span>
        <AppName suffix={' v' + APP_VERSION} />
      </footer>
      {update.offer ? <UpdatePrompt offer={update.offer} onClose={update.dismiss} /> : null}
      {exitOpen ? <ExitDialog onClose={() => setExitOpen(false)} /> : null}
    </div>
  );
}

/** Host-only entries (recordings) where the desktop host offers them. */
const offered = (id: string) => id === 'recordings' && canRecord();

interface LayoutProps {
  ctx: EntryContext;
  topActions: JSX.Element;
  onExit(): void;
}

function CardsLayout({ ctx, demo, topActions, onExit }: LayoutProps & { demo: boolean }) {
  const { t } = useLocalisation();
  return (
    <>
      <header className="hc__bar" data-sn-panou="bara" data-sn-jos="casete">
        <span className="hc__brand">
          <AppName />
        </span>
        <span className="hc__spacer" />
        <Clock h24 className="clock--big" />
        <span className="hc__spacer" />
        <div className="hc__actions">
          {topActions}
          {shownEntries(CARD_BUTTONS, offered).map((id) => (
            <button
              key={id}
              className="icon-btn"
              aria-label={t(ENTRIES[id].label)}
              title={t(ENTRIES[id].label)}
              {...entryAttrs(ctx, id, 'button')}
            >
              <Icon name={ENTRIES[id].icon} size={34} />
            </button>
          ))}
          <button
            className="icon-btn icon-btn--exit"
            data-sn=""
            data-sn-id="home-exit"
            tabIndex={0}
            aria-label={t('a11y_exit_app')}
            title={t('a11y_exit_app')}
            onClick={onExit}
          >
            <Icon name="power" size={34} />
          </button>
        </div>
      </header>
      <nav
        className="hc__cards"
        aria-label={t('a11y_main_menu')}
        data-sn-panou="casete"
        data-sn-sus="bara"
        {...(demo ? { 'data-sn-jos': 'demo' } : {})}
      >
        {CARDS.map((id) => {
          const e = ENTRIES[id];
          return (
            <button key={id} className="card hc__card" style={{ '--card-tint': e.tint } as CSSProperties} {...entryAttrs(ctx, id, 'card')}>
              <span className="hc__arcs" aria-hidden="true">
                <span />
                <span />
                <span />
              </span>
              <Icon name={e.icon} size={96} className="hc__icon" />
              <span className="hc__title">{t(e.label)}</span>
              {e.subtitle ? <span className="hc__subtitle">{t(e.subtitle)}</span> : null}
            </button>
          );
        })}
      </nav>
    </>
  );
}

function GridLayout({ ctx, tinted, topActions, onExit }: LayoutProps & { tinted: boolean }) {
  const { t } = useLocalisation();
  return (
    <>
      <header className="hg__top" data-sn-panou="sus" data-sn-jos="meniu">
        <span className="hg__brand">
          <AppName />
        </span>
        <Clock h24={false} className="clock--mid" />
        <div className="hg__actions">
          {topActions}
          <button
            className="icon-btn icon-btn--round"
            data-sn=""
            data-sn-id="home-exit"
            tabIndex={0}
            aria-label={t('a11y_exit_app')}
            title={t('a11y_exit_app')}
            onClick={onExit}
          >
            <Icon name="power" size={34} />
          </button>
        </div>
      </header>
      <nav className="hg__main" aria-label={t('a11y_main_menu')} data-sn-panou="meniu" data-sn-sus="sus">
        <div className="hg__big">
          {BIG_TILES.map((id) => {
            const e = ENTRIES[id];
            const tint = tinted ? ({ '--tile-tint': e.tint } as CSSProperties) : undefined;
            return (
              <button
                key={id}
                className={tinted ? 'tile tile--big tile--tint' : 'tile tile--big'}
                style={tint}
                {...entryAttrs(ctx, id, 'big')}
              >
                <Icon name={e.icon} size={52} />
                <span className="tile__label">{t(e.label)}</span>
              </button>
            );
          })}
        </div>
        <div className="hg__rows">
          {shownEntries(ROW_TILES, offered).map((id) => {
            const e = ENTRIES[id];
            return (
              <button key={id} className="tile tile--row" {...entryAttrs(ctx, id, 'row')}>
                <Icon name={e.icon} size={24} />
                <span className="tile__label">{t(e.label)}</span>
              </button>
            );
          })}
        </div>
      </nav>
    </>
  );
}
