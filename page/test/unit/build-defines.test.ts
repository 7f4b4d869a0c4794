// @vitest-environment node
import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it } from 'vitest';
import { buildDefines } from '../../build-defines';

const fileVersion = readFileSync(new URL('../../../VERSION', import.meta.url), 'utf8').trim();
const saved = process.env.OVZ_VERSION;

afterEach(() => {
  if (saved === undefined) delete process.env.OVZ_VERSION;
  else process.env.OVZ_VERSION = saved;
});

const versionWith = (override: string | undefined): unknown => {
  if (override === undefined) delete process.env.OVZ_VERSION;
  else process.env.OVZ_VERSION = override;
  return JSON.parse(buildDefines({})['__OVZ_VERSION__']);
};

describe('the version baked into the page', () => {
  it('comes from VERSION when OVZ_VERSION is unset or empty', () => {
    expect(fileVersion).toMatch(/^\d+\.\d+\.\d+$/);
    expect(versionWith(undefined)).toBe(fileVersion);
    expect(versionWith('')).toBe(fileVersion);
  });

  it('is OVZ_VERSION when that is set, for a newer build of the same code', () => {
    expect(versionWith('1.0.37')).toBe('1.0.37');
    expect(versionWith('12.3.456')).toBe('12.3.456');
  });

  it.each(['1.0', '1.0.37-rc1', 'v1.0.37', '1.0.37 ', '1.0.37";alert(1);"', '１.0.37'])(
    'refuses the override %j instead of baking it into the page',
    (bad) => {
      expect(() => versionWith(bad)).toThrow(/OVZ_VERSION must look like 1\.2\.3/);
    },
  );
});
