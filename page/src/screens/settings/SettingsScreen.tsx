// The settings screen: a menu of sections on the left and the chosen section's rows on the right.
// Every change takes effect at once and is stored by its own store; there is no save button.

import { useEffect, useRef, useState } from 'react';
import { PRODUCT_NAME, APP_VERSION } from '../../core/net';
import { clearCatalogueCache } from '../../core/xtream';
import { clearResume, setPrefs, usePrefs, useResumeList, type PlaybackPrefs } from '../../core/store';
import { t as translateNow, useLocalisation } from '../../i18n';
import { SN_SELECTOR } from '../../nav';
import { settings } from '../../platform/settings';
import { AppName } from '../AppName';
import { Icon } from '../Icon';
import type { ScreenProps } from '../routes';
import { showToast } from '../toasts';
import { UpdatePrompt } from '../update/UpdatePrompt';
import type { UpdateOffer } from '../update/update';
import { useBackHandler } from '../useBackHandler';
import { useRestoreFocus } from '../useRestoreFocus';
import { DeviceRows, playlistName } from './DeviceRows';
import { GroupsSection } from './GroupsSection';
import { GuidesSection } from './GuidesSection';
import { RecordingsSection } from './RecordingsSection';
import { canRecord } from '../recordings/service';
import { PLAYER_CYCLES, SECTIONS, nextInCycle, openingSection, streamFormatText, trackLangText, type SectionId } from './model';
import { ParentalSection } from './ParentalSection';
import { PlaylistsSection } from './PlaylistsSection';
import { ActionRow, Heading, Hint, InfoRow } from './rows';
import { DohRow, VersionCheckRow } from './SystemRows';
import '../../styles/onboarding.css';
import '../../styles/settings.css';

/** After a section is chosen, its first row takes the focus this much later. */
const SECTION_FOCUS_DELAY_MS = 60;

export function SettingsScreen({ device, section, goHome }: ScreenProps) {
  const { t } = useLocalisation();
  const [open, setOpen] = useState<SectionId>(() => openingSection(section));
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const content = useRef<HTMLDivElement>(null);
  const focusTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useBackHandler(() => {
    goHome();
    return true;
  });
  useRestoreFocus(60);
  useEffect(() => () => clearTimeout(focusTimer.current), []);

  const choose = (id: SectionId) => {
    setOpen(id);
    clearTimeout(focusTimer.current);
    focusTimer.current = setTimeout(() => {
      const first = content.current?.querySelector<HTMLElement>(SN_SELECTOR);
      if (first) {
        first.focus({ preventScroll: true });
        first.scrollIntoView?.({ block: 'nearest' });
      }
    }, SECTION_FOCUS_DELAY_MS);
  };

  let body: JSX.Element;
  switch (open) {
    case 'general':
      body = (
        <>
          <Heading>{t('label_account')}</Heading>
          <InfoRow focusable id="st-playlist" field="playlist" label={t('label_playlist')} value={playlistName(device, t('my_playlist'))} />
          <DeviceRows device={device} prefix="st" />
          <DohRow />
          <VersionCheckRow onOffer={setOffer} />
        </>
      );
      break;
    case 'player':
      body = <PlayerSection />;
      break;
    case 'language':
      body = <LanguageSection />;
      break;
    case 'parental':
      body = <ParentalSection />;
      break;
    case 'groups':
      body = <GroupsSection line={device.line} />;
      break;
    case 'guides':
      body = <GuidesSection line={device.line} />;
      break;
    case 'recordings':
      body = <RecordingsSection />;
      break;
    case 'storage':
      body = <StorageSection />;
      break;
    case 'playlists':
      body = <PlaylistsSection device={device} goHome={goHome} />;
      break;
    case 'contact':
      body = (
        <>
          <Heading>{t('tile_contact')}</Heading>
          <InfoRow focusable id="st-contact" field="contact" label={t('contact_support')} value={settings().VENDOR_WEB_HOST || '—'} />
        </>
      );
      break;
    case 'about':
      body = <AboutSection />;
      break;
  }

  return (
    <div className="safe st" data-screen="settings" data-section={open}>
      <header className="st__top">
        <button type="button" className="btn st__back" data-sn="" data-sn-id="st-back" tabIndex={0} onClick={goHome}>
          {'‹ '}
          {t('back')}
        </button>
        <h1 className="st__title">{t('tile_settings')}</h1>
      </header>
      <div className="st__body">
        <nav className="st__menu" role="tablist" aria-orientation="vertical" aria-label={t('a11y_settings_sections')} data-sn-panou="meniu">
          {SECTIONS.filter((s) => s.id !== 'recordings' || canRecord()).map((s) => (
            <button
              key={s.id}
              type="button"
              role="tab"
              className={s.id === open ? 'st-tab st-tab--open' : 'st-tab'}
              aria-selected={s.id === open}
              aria-controls="st-content"
              data-sn=""
              data-sn-id={`st-sec-${s.id}`}
              {...(s.id === open ? { 'data-sn-autofocus': '' } : {})}
              tabIndex={0}
              onClick={() => choose(s.id)}
            >
              <Icon name={s.icon} size={34} />
              <span>{t(s.label)}</span>
            </button>
          ))}
        </nav>
        <div className="st__content" id="st-content" role="tabpanel" data-sn-panou="continut" ref={content}>
          {body}
        </div>
      </div>
      {offer ? <UpdatePrompt offer={offer} onClose={() => setOffer(null)} /> : null}
    </div>
  );
}

/** Cycles one preference and stores it at once. */
function cycle<K extends keyof typeof PLAYER_CYCLES>(prefs: PlaybackPrefs, key: K): PlaybackPrefs[K] {
  const next = nextInCycle(PLAYER_CYCLES[key] as unknown as readonly PlaybackPrefs[K][], prefs[key]);
  setPrefs({ [key]: next } as Partial<PlaybackPrefs>);
  return next;
}

function PlayerSection() {
  const { t } = useLocalisation();
  const prefs = usePrefs();
  return (
    <>
      <Heading>{t('settings_player')}</Heading>
      <ActionRow id="st-aspect" label={t('aspect_ratio')} value={t('aspect_' + prefs.aspect)} onChoose={() => cycle(prefs, 'aspect')} />
      <ActionRow id="st-subsize" label={t('subtitle_size')} value={t('size_' + prefs.subScale)} onChoose={() => cycle(prefs, 'subScale')} />
      <ActionRow
        id="st-format"
        label={t('stream_format')}
        value={streamFormatText(prefs.streamFormat, t)}
        onChoose={() => {
          const next = cycle(prefs, 'streamFormat');
          // Stream URLs carry the format, so every cached list is built again with the new one.
          clearCatalogueCache();
          showToast(translateNow('stream_format') + ': ' + streamFormatText(next, translateNow), 'success');
        }}
      />
      <Hint>{t('stream_format_hint')}</Hint>
      <ActionRow
        id="st-preview"
        label={t('fast_preview')}
        value={t(prefs.previewRapid ? 'on' : 'off')}
        onChoose={() => {
          const next = !prefs.previewRapid;
          setPrefs({ previewRapid: next });
          showToast(translateNow('fast_preview') + ': ' + translateNow(next ? 'on' : 'off'), 'success');
        }}
      />
      <Hint>{t('fast_preview_hint')}</Hint>
      <ActionRow
        id="st-home"
        label={t('home_layout')}
        value={t('home_' + prefs.homeStyle)}
        onChoose={() => {
          const next = nextInCycle(PLAYER_CYCLES.homeStyle, prefs.homeStyle);
          setPrefs({ homeStyle: next, homeStylePick: true });
          showToast(translateNow('home_layout') + ': ' + translateNow('home_' + next), 'success');
        }}
      />
      <Hint>{t('home_layout_hint')}</Hint>
      <ActionRow
        id="st-audio"
        label={t('audio_lang')}
        value={trackLangText(prefs.audioLang, t)}
        onChoose={() => cycle(prefs, 'audioLang')}
      />
      <ActionRow id="st-sub" label={t('sub_lang')} value={trackLangText(prefs.subLang, t)} onChoose={() => cycle(prefs, 'subLang')} />
      <Hint>{t('track_lang_hint')}</Hint>
    </>
  );
}

function LanguageSection() {
  const { t, lang, langs, names, setLang } = useLocalisation();
  return (
    <>
      <Heading>{t('label_language')}</Heading>
      {langs.map((code) => (
        <ActionRow key={code} id={`st-lang-${code}`} label={names[code]} value={code === lang ? '✓' : ''} onChoose={() => setLang(code)} />
      ))}
    </>
  );
}

function StorageSection() {
  const { t } = useLocalisation();
  const resume = useResumeList();
  const movies = resume.filter((e) => e.kind === 'movie').length;
  const episodes = resume.filter((e) => e.kind === 'episode').length;
  return (
    <>
      <Heading>{t('settings_watchlists')}</Heading>
      <ActionRow
        id="st-clear-movies"
        label={t('clear_movie_list')}
        value={String(movies)}
        onChoose={() => {
          clearResume('movie');
          showToast(translateNow('clear_movie_list'), 'success');
        }}
      />
      <ActionRow
        id="st-clear-series"
        label={t('clear_series_list')}
        value={String(episodes)}
        onChoose={() => {
          clearResume('episode');
          showToast(translateNow('clear_series_list'), 'success');
        }}
      />
      <Hint>{t('watchlists_hint')}</Hint>
      <Heading>{t('settings_storage')}</Heading>
      <Hint>{t('clear_cache_hint')}</Hint>
      <ActionRow
        id="st-clear-cache"
        label={t('clear_cache')}
        value="›"
        onChoose={() => {
          clearCatalogueCache();
          showToast(translateNow('clear_cache_done'), 'success');
        }}
      />
    </>
  );
}

function AboutSection() {
  const { t } = useLocalisation();
  return (
    <>
      <Heading>{t('about_title')}</Heading>
      <div className="st-about">
        <span className="st-about__name">
          <AppName />
        </span>
        <p className="st-about__tagline">{t('about_tagline')}</p>
        <InfoRow field="about-version" label={t('version_label')} value={APP_VERSION} />
      </div>
      <Heading>{t('disclaimer_label')}</Heading>
      <div className="st-about__legal">
        <p>{t('disclaimer_main', { app: PRODUCT_NAME })}</p>
        <p>{t('disclaimer_p1', { app: PRODUCT_NAME })}</p>
        <p>{t('disclaimer_p2', { app: PRODUCT_NAME })}</p>
      </div>
    </>
  );
}
