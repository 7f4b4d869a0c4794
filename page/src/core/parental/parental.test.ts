import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isAdultName } from './classifier';
import { hashPin } from './record';
import { sha256Hex, sha256Plain } from './sha256';

type ParentalModule = typeof import('./index');

// The record is read once per page: a fresh module copy stands for a new page start.
async function pageWith(stored?: string): Promise<ParentalModule> {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem('parental', stored);
  vi.resetModules();
  const m = await import('./index');
  await m.initParental();
  return m;
}

const storedRecord = () => JSON.parse(localStorage.getItem('parental') ?? 'null') as Record<string, unknown> | null;

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('adult-name classifier', () => {
  it.each([
    ['Adults Only', true],
    ['Sexy Hits', true],
    ['HOT TV', true],
    ['Canal 18', true],
    ['XXX | Night', true],
    ['FR: Films 18+', true],
    ['+18 Cinema', true],
    ['Sex Channel', true],
    ['Non-Sexual Education', true],
    ['Canal Privé', true],
    ['Canal Prive', true],
    ['RO: Roșu Nights', true],
    ['RO: Roşu Nights', true], // the older cedilla spelling
    ['RO | Adulți', true],
    ['RO | Adulţi', true],
    ['Canale pentru maturi', true],
    ['X', true],
    ['Nuit Blanche', true],
    ['Marc Dorcel TV', true],
    ['Hotel TV', false],
    ['Essex News', false],
    ['Unisex Fashion', false],
    ['Middlesex Sports', false],
    ['Photo TV', false],
    ['Canal 180', false],
    ['Canal+ Sport', false],
    ['News 24', false],
    ['Maturity Docs', false],
    ['Xtra Movies', false],
    ['Nuits', false],
    ['', false],
  ])('classifies %j as adult: %s', (name, adult) => {
    expect(isAdultName(name)).toBe(adult);
  });
});

describe('PIN hash', () => {
  it('is the lowercase hex SHA-256 of the UTF-8 text salt:PIN', async () => {
    // Value of `printf %s "00112233445566778899aabbccddeeff:1234" | sha256sum`.
    expect(await hashPin('00112233445566778899aabbccddeeff', '1234')).toBe(
      '8ea092a8015b7f4e96d99819caed8bb5ddcd0f636cf2d11aff9a5a3c51cc2ff8',
    );
  });

  it.each([
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['a'.repeat(56), 'b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a'],
    ['ă'.repeat(40), '803ef7a9e4718cc50cba3a2993451e2da8affa612ac6bd2d000d996db01cbc90'],
  ])('gives the same digest without Web Crypto for %j', async (text, known) => {
    const viaPlatform = await sha256Hex(text);
    const plain = Array.from(sha256Plain(new TextEncoder().encode(text)), (b) => b.toString(16).padStart(2, '0')).join('');
    expect(viaPlatform).toBe(known);
    expect(plain).toBe(known);
  });
});

describe('stored parental record', () => {
  it('is enabled with the default PIN on a fresh installation, and writes nothing yet', async () => {
    const p = await pageWith();
    expect(p.parentalState()).toEqual({ enabled: true, isDefaultPin: true });
    expect(await p.verifyParentalPin('0000')).toBe(true);
    expect(await p.verifyParentalPin('1234')).toBe(false);
    expect(localStorage.getItem('parental')).toBeNull();
  });

  it.each([
    ['corrupt JSON', '{"enabled":'],
    ['an array', '[false]'],
    ['a non-boolean flag', '{"enabled":"no"}'],
  ])('reads %s as enabled with the default PIN', async (_case, text) => {
    const p = await pageWith(text);
    expect(p.parentalState()).toEqual({ enabled: true, isDefaultPin: true });
    expect(await p.verifyParentalPin('0000')).toBe(true);
  });

  it('drops a legacy PIN equal to the default without writing salt or hash', async () => {
    const p = await pageWith(JSON.stringify({ enabled: false, pin: '0000' }));
    expect(storedRecord()).toEqual({ enabled: false });
    expect(p.parentalState()).toEqual({ enabled: false, isDefaultPin: true });
    expect(await p.verifyParentalPin('0000')).toBe(true);
  });

  it('replaces another legacy PIN by a fresh salt and its hash, which then verify', async () => {
    const p = await pageWith(JSON.stringify({ enabled: true, pin: '4821' }));
    const rec = storedRecord()!;
    expect(Object.keys(rec).sort()).toEqual(['enabled', 'pinHash', 'salt']);
    expect(rec.salt).toMatch(/^[0-9a-f]{32}$/);
    expect(rec.pinHash).toBe(await hashPin(rec.salt as string, '4821'));
    expect(p.parentalState()).toEqual({ enabled: true, isDefaultPin: false });
    expect(await p.verifyParentalPin('4821')).toBe(true);
    expect(await p.verifyParentalPin('0000')).toBe(false);

    // The next start reads the migrated record as it is.
    const again = await pageWith(JSON.stringify(rec));
    expect(await again.verifyParentalPin('4821')).toBe(true);
    expect(storedRecord()).toEqual(rec);
  });

  it('keeps the legacy PIN in force for a check that arrives while its hash is being computed', async () => {
    localStorage.setItem('parental', JSON.stringify({ pin: '4821' }));
    vi.resetModules();
    const p = await import('./index');
    // No initParental: the first use starts the migration and the check waits for it.
    expect(p.parentalState().isDefaultPin).toBe(false);
    expect(await p.verifyParentalPin('0000')).toBe(false);
    expect(await p.verifyParentalPin('4821')).toBe(true);
  });

  it('verifies a PIN stored by an earlier version in the salted format', async () => {
    const salt = '00112233445566778899aabbccddeeff';
    const p = await pageWith(
      JSON.stringify({ enabled: true, salt, pinHash: '8ea092a8015b7f4e96d99819caed8bb5ddcd0f636cf2d11aff9a5a3c51cc2ff8' }),
    );
    expect(p.parentalState().isDefaultPin).toBe(false);
    expect(await p.verifyParentalPin('1234')).toBe(true);
    expect(await p.verifyParentalPin('0000')).toBe(false);
  });

  it('stores a custom PIN with a fresh salt each time, and the default PIN without salt or hash', async () => {
    const p = await pageWith();
    const changes = vi.fn();
    p.onParentalChange(changes);
    await p.setParentalPin('7777');
    const first = storedRecord()!;
    expect(first.salt).toMatch(/^[0-9a-f]{32}$/);
    expect(first.pinHash).toMatch(/^[0-9a-f]{64}$/);
    expect(p.parentalState()).toEqual({ enabled: true, isDefaultPin: false });
    expect(changes).toHaveBeenCalledTimes(1);
    expect(await p.verifyParentalPin('7777')).toBe(true);
    expect(await p.verifyParentalPin('0000')).toBe(false);

    await p.setParentalPin('7777');
    expect(storedRecord()!.salt).not.toBe(first.salt);

    await p.setParentalPin('0000');
    expect(storedRecord()).toEqual({ enabled: true });
    expect(p.parentalState().isDefaultPin).toBe(true);
    expect(await p.verifyParentalPin('0000')).toBe(true);
  });

  it('refuses a PIN that is not four digits', async () => {
    const p = await pageWith();
    await expect(p.setParentalPin('12a4')).rejects.toThrow();
    await expect(p.setParentalPin('12345')).rejects.toThrow();
    expect(p.parentalState().isDefaultPin).toBe(true);
  });

  it('keeps working from memory when storage refuses writes', async () => {
    const p = await pageWith();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    p.setParentalEnabled(false);
    await p.setParentalPin('2468');
    expect(p.parentalState()).toEqual({ enabled: false, isDefaultPin: false });
    expect(await p.verifyParentalPin('2468')).toBe(true);
  });
});

describe('locks and temporary unlocks', () => {
  let p: ParentalModule;
  beforeEach(async () => {
    p = await pageWith();
  });

  it('locks adult groups until unlocked, and only the unlocked one', () => {
    expect(p.isLocked('Adults Only', 'a1')).toBe(true);
    expect(p.isLocked('Hot TV', 'a2')).toBe(true);
    expect(p.isLocked('News', 'n1')).toBe(false);
    const before = p.unlockVersion();
    p.unlockCategory('a1');
    expect(p.unlockVersion()).toBeGreaterThan(before);
    expect(p.isLocked('Adults Only', 'a1')).toBe(false);
    expect(p.isLocked('Hot TV', 'a2')).toBe(true);
  });

  it('treats numeric and text ids alike', () => {
    p.unlockCategory(17);
    expect(p.isLocked('XXX', '17')).toBe(false);
  });

  it('classifies the id when no name is known', () => {
    expect(p.isLocked('', 'xxx-channels')).toBe(true);
    expect(p.isLocked(undefined, '42')).toBe(false);
  });

  it('opens every group while control is off, and keeps earlier unlocks when it is on again', () => {
    p.unlockCategory('a1');
    p.setParentalEnabled(false);
    expect(storedRecord()).toEqual({ enabled: false });
    expect(p.isLocked('Adults Only', 'a2')).toBe(false);
    p.setParentalEnabled(true);
    expect(p.isLocked('Adults Only', 'a2')).toBe(true);
    expect(p.isLocked('Adults Only', 'a1')).toBe(false);
  });

  it('forgets unlocks when the page starts again', async () => {
    p.unlockCategory('a1');
    const next = await pageWith();
    expect(next.isLocked('Adults Only', 'a1')).toBe(true);
  });

  it('filters the continue-watching list by group, or by title when no group is recorded', () => {
    const entries = [
      { name: 'Nature Film', catId: '1', catName: 'Documentaries' },
      { name: 'Quiet Evening', catId: '2', catName: 'XXX Movies' },
      { name: 'Quiet Evening 2', catId: '3', catName: 'Hot Nights' },
      { name: 'Sexy Beast', catId: '4', catName: 'Drama' },
      { name: 'Hardcore Henry' },
      { name: 'Finding Nemo' },
      { name: 'Untitled', catId: 'Adult 18' },
    ];
    p.unlockCategory('3');
    expect(p.filterContinueWatching(entries).map((e) => e.name)).toEqual(['Nature Film', 'Quiet Evening 2', 'Sexy Beast', 'Finding Nemo']);
    p.setParentalEnabled(false);
    expect(p.filterContinueWatching(entries)).toHaveLength(entries.length);
  });
});
