import { startTransition, useEffect, useState, useSyncExternalStore } from 'react';
import { lineKey, type Line } from '../../core/device';
import { frameSlices } from '../../core/loader';
import { loadM3uChannels, xtreamChannelsSoon } from '../../core/m3u';
import { cachedCatalogue, catalogueVersion, subscribeCatalogueVersion, type XtreamSession } from '../../core/xtream';
import { indexChannelsSoon, m3uListOf, xtreamListOf, type LiveList } from './model';

// Loads the channels of the chosen line: the cached live categories and streams of an Xtream
// panel, or the downloaded M3U list. Loads again when the line changes or the catalogue version
// moves (a background refresh brought new lists, the cache was cleared); while such a reload runs
// the previous list of the same line stays on screen.

export type LiveLoad = { status: 'loading'; since: number } | { status: 'error'; error: unknown } | { status: 'ready'; list: LiveList };

interface Loaded {
  key: string;
  load: LiveLoad;
}

// The cached catalogue hands out the same answer objects until they are fetched again, so the
// channel list built from them can be kept as well: opening Live TV a second time costs nothing.
const built = new WeakMap<object, { cats: unknown; sessionKey: string; list: LiveList }>();

function sessionKey(s: XtreamSession): string {
  return s.baseUrl + '|' + s.username + '|' + (s.token ?? s.password);
}

async function loadXtream(session: XtreamSession): Promise<LiveList> {
  const [cats, streams] = await Promise.all([cachedCatalogue.liveCategories(session), cachedCatalogue.liveStreams(session)]);
  const key = sessionKey(session);
  if (streams !== null && typeof streams === 'object') {
    const hit = built.get(streams);
    if (hit && hit.cats === cats && hit.sessionKey === key) return hit.list;
  }
  // Built in the loader worker (or here in slices), so that a list of 100,000 channels does not
  // hold the page still while it opens.
  const list = xtreamListOf(cats, await xtreamChannelsSoon(session, streams));
  if (streams !== null && typeof streams === 'object') built.set(streams, { cats, sessionKey: key, list });
  return list;
}

/** The list with its index, built a slice at a time so that opening a big line keeps painting. */
async function indexed(list: LiveList): Promise<LiveList> {
  if (list.index) return list;
  list.index = await indexChannelsSoon(list, frameSlices());
  return list;
}

async function loadLine(line: Line): Promise<LiveList> {
  if (line.kind === 'xc') return indexed(await loadXtream(line.session));
  return indexed(m3uListOf(await loadM3uChannels(line.url)));
}

export function useLiveList(line: Line | null): { key: string; load: LiveLoad } {
  const version = useSyncExternalStore(subscribeCatalogueVersion, catalogueVersion, catalogueVersion);
  const key = line ? lineKey(line) : '';
  const [loaded, setLoaded] = useState<Loaded>(() => ({ key, load: { status: 'loading', since: Date.now() } }));

  useEffect(() => {
    if (!line) {
      setLoaded({ key, load: { status: 'error', error: new Error('no line') } });
      return;
    }
    let current = true;
    setLoaded((prev) =>
      prev.key === key && prev.load.status === 'ready' ? prev : { key, load: { status: 'loading', since: Date.now() } },
    );
    loadLine(line).then(
      (list) => {
        // The first screen of a loaded line (a full column of rows and the groups) is rendered as
        // a transition: React builds it in slices of a few milliseconds between which the page
        // keeps painting, and only putting the finished rows in place is one task.
        if (current) startTransition(() => setLoaded({ key, load: { status: 'ready', list } }));
      },
      (error: unknown) => {
        if (!current) return;
        // A failed refresh keeps the list already shown; only a first load shows the error.
        setLoaded((prev) => (prev.key === key && prev.load.status === 'ready' ? prev : { key, load: { status: 'error', error } }));
      },
    );
    return () => {
      current = false;
    };
    // The line object is rebuilt with every device state; its key names it.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the line’s key, not its object, decides a reload (see above)
  }, [key, version]);

  // A new line shows its own loading state at once, not the old line's list for one frame.
  if (loaded.key !== key) return { key, load: { status: 'loading', since: Date.now() } };
  return loaded;
}
