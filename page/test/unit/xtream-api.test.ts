import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PanelError, panelApi, panelErrorKey, type XtreamSession } from '../../src/core/xtream';

const session: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'ana', password: 's3cret' };

type Answer = Response | Error;
let answers: Answer[];
let fetchMock: ReturnType<typeof vi.fn>;
let warn: { mock: { calls: unknown[][] } };

function json(body: unknown, status = 200) {
  return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
}

beforeEach(() => {
  vi.useFakeTimers();
  answers = [];
  fetchMock = vi.fn(async () => {
    const next = answers.shift();
    if (!next) throw new Error('no answer scripted');
    if (next instanceof Error) throw next;
    return next;
  });
  vi.stubGlobal('fetch', fetchMock);
  warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Runs a panel call to its end, letting the pause between attempts pass. */
async function settle<T>(p: Promise<T>): Promise<{ value?: T; error?: PanelError }> {
  const outcome = p.then(
    (value) => ({ value }),
    (error: PanelError) => ({ error }),
  );
  await vi.runAllTimersAsync();
  return outcome;
}

describe('panel requests', () => {
  it('returns the parsed body and asks for the action with its parameters', async () => {
    answers.push(json([{ category_id: '1', category_name: 'News' }]));
    const { value } = await settle(panelApi.liveStreams(session, 'a b'));
    expect(value).toEqual([{ category_id: '1', category_name: 'News' }]);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0][0]).toBe(
      'http://panel.example.com/player_api.php?username=ana&password=s3cret&action=get_live_streams&category_id=a%20b',
    );
  });

  it.each([
    [
      'an HTTP 502 with a non-JSON body',
      () => json('<html>Bad gateway</html>', 502),
      { cause: 'http', status: 502, message: 'HTTP 502 de la panou' },
      'err_panel_http',
    ],
    [
      'an HTTP 200 whose body carries an error object',
      () => json({ error: 'Forbidden', message: ' bad user ' }),
      { cause: 'http', status: 401, message: 'Forbidden: bad user' },
      'err_line_rejected',
    ],
    [
      'an HTTP 200 error body with its own numeric status',
      () => json({ error: 'Busy', message: 'later', status: 503 }),
      { cause: 'http', status: 503, message: 'Busy: later' },
      'err_panel_http',
    ],
    [
      'an account whose auth is the text "0"',
      () => json({ user_info: { auth: '0' } }),
      { cause: 'http', status: 401, message: 'linia nu e autorizata' },
      'err_line_rejected',
    ],
    [
      'a host refusal reported as 599',
      () => json('guard', 599),
      { cause: 'http', status: 599, message: 'HTTP 599 de la panou' },
      'err_panel_http',
    ],
    ['a transport failure', () => new TypeError('Failed to fetch'), { cause: 'network', message: 'Failed to fetch' }, 'err_no_connection'],
  ])('fails twice on %s, 500 ms apart, with the classified error', async (_what, make, expected, key) => {
    answers.push(make(), make());
    const p = panelApi.liveCategories(session);
    const outcome = p.then(
      () => undefined,
      (e: PanelError) => e,
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(499);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    const error = await outcome;
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(error).toBeInstanceOf(PanelError);
    expect(error).toMatchObject(expected);
    expect(panelErrorKey(error)).toBe(key);
  });

  it('succeeds on the second attempt after a first failure', async () => {
    answers.push(json('oops', 500), json({ user_info: { auth: 1 } }));
    const { value } = await settle(panelApi.account(session));
    expect(value).toEqual({ user_info: { auth: 1 } });
  });

  it('repairs a stray backslash in a plot and parses the body', async () => {
    answers.push(json('{"info":{"plot":"Saved in C:\\Films\\movie.mkv"}}'));
    const { value } = await settle(panelApi.vodInfo(session, 7));
    expect(value).toEqual({ info: { plot: 'Saved in C:\\Films\\movie.mkv' } });
    expect(fetchMock.mock.calls[0][0]).toContain('&action=get_vod_info&vod_id=7');
  });

  it('fails a body ending in a lone backslash as invalid data without a second attempt', async () => {
    answers.push(json('{"a":"b\\'), json({}));
    const { error } = await settle(panelApi.seriesInfo(session, 3));
    expect(error).toMatchObject({ name: 'PanelError', cause: 'invalid-data' });
    expect(error?.message).not.toBe('');
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(panelErrorKey(error)).toBe('err_bad_data');
  });

  it('turns a refusal of the page guard into a network error without sending anything', async () => {
    const local: XtreamSession = { baseUrl: 'http://10.0.0.8/', username: 'a', password: 'b' };
    const { error } = await settle(panelApi.liveCategories(local));
    expect(error).toMatchObject({ cause: 'network' });
    expect(error?.message).toMatch(/^URL respins de garda anti-SSRF: /);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('uses a default message for failures that carry none', async () => {
    answers.push(new Error(''), new Error(''));
    const { error } = await settle(panelApi.liveCategories(session));
    expect(error).toMatchObject({ cause: 'network', message: 'xtream request failed' });
  });

  it('never writes the password into console lines', async () => {
    answers.push(json({ error: 'x' }), json({ user_info: { auth: 0 } }), json('not json'));
    await settle(panelApi.liveCategories(session));
    await settle(panelApi.liveCategories(session));
    const lines = warn.mock.calls.map((c: unknown[]) => c.map(String).join(' '));
    expect(lines.map((l: string) => l.split(':')[0])).toEqual([
      '[xtream] panoul a raspuns 200 cu eroare in corp',
      '[xtream] linia nu e autorizata (auth',
      '[xtream] JSON invalid de la panou',
    ]);
    for (const l of lines) {
      expect(l).not.toContain('s3cret');
      expect(l).toContain('password=***');
    }
  });

  it('uses the short EPG and simple data table actions with unencoded stream ids', async () => {
    answers.push(json({ epg_listings: [] }), json({ epg_listings: [] }));
    await settle(panelApi.shortEpg(session, 42));
    await settle(panelApi.simpleDataTable(session, 42));
    expect(fetchMock.mock.calls.map((c) => String(c[0]).split('&action=')[1])).toEqual([
      'get_short_epg&stream_id=42&limit=10',
      'get_simple_data_table&stream_id=42',
    ]);
  });
});
