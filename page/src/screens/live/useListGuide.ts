// The guide of a plain-list line for the screens that show programmes: read once the list is
// loaded, from the list's own guide addresses and those the user added for the line.
import { useEffect, useMemo } from 'react';
import type { Line } from '../../core/device';
import { ensureLineGuide, useLineGuide, type GuideSourceInput, type LineGuideView } from '../../core/guide';
import { useUserGuideUrls } from '../../core/store';
import type { LiveList } from './model';

/** The list's own guide addresses first, then the user's, each once. */
export function guideSourcesOf(listUrls: readonly string[] | undefined, added: readonly string[]): GuideSourceInput[] {
  const out: GuideSourceInput[] = [];
  const seen = new Set<string>();
  for (const url of listUrls ?? []) {
    if (seen.has(url)) continue;
    seen.add(url);
    out.push({ url, added: false });
  }
  for (const url of added) {
    if (seen.has(url)) continue;
    seen.add(url);
    out.push({ url, added: true });
  }
  return out;
}

/**
 * The guide of the line when it is a plain list (undefined for an Xtream line, whose programmes come
 * from its panel), read once `list` is there.
 */
export function useListGuide(line: Line | null, key: string, list: LiveList | null): LineGuideView | undefined {
  const plain = line?.kind === 'm3u';
  const added = useUserGuideUrls(key);
  const sources = useMemo(() => guideSourcesOf(list?.guideUrls, added), [list, added]);
  useEffect(() => {
    if (!plain || !list) return;
    ensureLineGuide(key, sources, list.channels, list.listShift);
  }, [plain, key, list, sources]);
  const view = useLineGuide(plain ? key : '');
  return plain ? view : undefined;
}
