import { describe, expect, test } from 'vitest';
import { isSdAnamorphic, normalisePictureFormat, pictureTransform } from './picture';

describe('picture format', () => {
  test.each<[string, string, number, number, number, number, string, number, number]>([
    ['720x576 with fit fills the area', 'fit', 720, 576, 1920, 1080, 'contain', 1.4222, 1],
    ['720x480 with zoom still fills', 'zoom', 720, 480, 1920, 1080, 'contain', 1.1852, 1],
    ['352x576 with fit fills', 'fit', 352, 576, 1920, 1080, 'contain', 2.9091, 1],
    ['1920x1080 with fit keeps bars', 'fit', 1920, 1080, 1920, 1080, 'contain', 1, 1],
    ['4:3 HD with fit keeps bars', 'fit', 1440, 1080, 1920, 1080, 'contain', 1, 1],
    ['4:3 HD with zoom crops', 'zoom', 1440, 1080, 1920, 1080, 'cover', 1, 1],
    ['cover is read as zoom', 'cover', 1440, 1080, 1920, 1080, 'cover', 1, 1],
    ['4:3 with fill stretches across', 'fill', 1440, 1080, 1920, 1080, 'contain', 1.3333, 1],
    ['scope with fill stretches down', 'fill', 1920, 800, 1920, 1080, 'contain', 1, 1.35],
    ['matching shapes need no stretch', 'fill', 1280, 720, 1920, 1080, 'contain', 1, 1],
    ['unknown video size: no stretch', 'fill', 0, 0, 1920, 1080, 'contain', 1, 1],
    ['unknown area: no stretch', 'fill', 1440, 1080, 0, 0, 'contain', 1, 1],
  ])('%s', (_n, format, vw, vh, aw, ah, fit, sx, sy) => {
    const t = pictureTransform(format as 'fit', vw, vh, aw, ah);
    expect(t.objectFit).toBe(fit);
    expect(t.scaleX).toBeCloseTo(sx, 3);
    expect(t.scaleY).toBeCloseTo(sy, 3);
  });

  test('a stretch within a thousandth is left alone', () => {
    expect(pictureTransform('fill', 1920, 1081, 1920, 1080)).toMatchObject({ scaleX: 1, scaleY: 1 });
  });

  test.each([
    [720, 576, true],
    [704, 480, true],
    [544, 576, true],
    [528, 480, true],
    [480, 576, true],
    [720, 720, false],
    [1024, 576, false],
    [640, 480, false],
  ])('%ix%i anamorphic: %s', (w, h, yes) => {
    expect(isSdAnamorphic(w, h)).toBe(yes);
  });

  test.each([
    ['cover', 'zoom'],
    ['zoom', 'zoom'],
    ['fill', 'fill'],
    ['fit', 'fit'],
    ['', 'fit'],
    [undefined, 'fit'],
    ['stretch', 'fit'],
  ])('preference %s reads as %s', (v, f) => {
    expect(normalisePictureFormat(v)).toBe(f);
  });
});
