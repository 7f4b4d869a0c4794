// The television and web packages as a television or a web server receives them: each built by
// scripts/package.sh from one page build, unpacked, its manifest, icons, signatures and page
// checked, and the page inside started in Chromium as that platform (its user agent and stand-ins).

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, DEMO_DIST, buildDemoPage, ensureDemo, openBrowser, serveDir } from '../e2e/support.mjs';
import { listFiles } from '../../../packaging/tv/build.mjs';
import { APP, CSP, TIZEN_ICON, TIZEN_PRIVILEGES, WEB_ICONS, WEBOS_ICONS } from '../../../packaging/tv/manifest.mjs';
import { USER_AGENTS, installTizen, installWebos } from './standins.mjs';

const { unzipSync } = createRequire(import.meta.url)('fflate');
const VERSION = '4.5.6';
const tmp = mkdtempSync(join(tmpdir(), 'ovz-tv-packages-'));
const ARTEFACTS = join(ROOT, 'artefacts', 'tv');
const made = {};
let pageFiles;

function pack(target) {
  const r = spawnSync(
    'bash',
    [join(ROOT, 'scripts/package.sh'), '--target', target, '--page', DEMO_DIST, '--version', VERSION, '--out', join(tmp, 'out')],
    {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'inherit'],
    },
  );
  assert.equal(r.status, 0, `package.sh --target ${target} failed`);
  const lines = r.stdout.split('\n').filter(Boolean);
  assert.equal(lines.length, 1, `one line on standard output, not ${JSON.stringify(r.stdout)}`);
  return lines[0];
}

const sha256 = (buf, enc = 'hex') => createHash('sha256').update(buf).digest(enc);

/** Width and height from a PNG's header. */
function pngSize(buf) {
  assert.equal(buf.subarray(1, 4).toString('latin1'), 'PNG');
  return [buf.readUInt32BE(16), buf.readUInt32BE(20)];
}

/** The members of an ar archive, in order. */
function arMembers(buf) {
  assert.equal(buf.subarray(0, 8).toString('latin1'), '!<arch>\n');
  const out = [];
  for (let at = 8; at < buf.length;) {
    const header = buf.subarray(at, at + 60).toString('latin1');
    assert.equal(header.slice(58, 60), '`\n', 'ar header terminator');
    const size = Number(header.slice(48, 58).trim());
    out.push([header.slice(0, 16).trim(), buf.subarray(at + 60, at + 60 + size)]);
    at += 60 + size + (size % 2);
  }
  return out;
}

/** Every page file in `dir` is byte for byte the page build's (index.html compared by the caller). */
function samePage(dir) {
  for (const f of pageFiles) {
    if (f === 'index.html') continue;
    assert.equal(sha256(readFileSync(join(dir, f))), sha256(readFileSync(join(DEMO_DIST, f))), `${f} differs from the page build`);
  }
}

/** The policy the desktop host sends, read from its source. */
function hostPolicy() {
  const src = readFileSync(join(ROOT, 'host/src/framework/scripts.h'), 'utf8');
  const decl = /content_security_policy\s*=\s*((?:"[^"]*"\s*)+);/.exec(src);
  return [...decl[1].matchAll(/"([^"]*)"/g)].map((m) => m[1]).join('');
}

before(() => {
  buildDemoPage();
  pageFiles = listFiles(DEMO_DIST);
  for (const t of ['tizen', 'webos', 'web']) made[t] = pack(t);
});
after(() => rmSync(tmp, { recursive: true, force: true }));

const unpacked = {};

describe('the Tizen widget', () => {
  test('is a zip of the page, config.xml, the icon and the two signatures', () => {
    const dir = join(tmp, 'wgt');
    for (const [name, data] of Object.entries(unzipSync(readFileSync(made.tizen)))) {
      mkdirSync(join(dir, name, '..'), { recursive: true });
      writeFileSync(join(dir, name), data);
    }
    unpacked.tizen = dir;
    assert.ok(made.tizen.endsWith(`${APP.tizenName}-${VERSION}.wgt`));
    assert.deepEqual(listFiles(dir), [...pageFiles, 'author-signature.xml', 'config.xml', 'icon.png', 'signature1.xml'].sort());
    samePage(dir);
    const index = readFileSync(join(dir, 'index.html'), 'utf8');
    const loader = '\n    <script src="$WEBAPIS/webapis/webapis.js"></script>';
    assert.ok(index.includes(loader), 'the page loads Samsung’s product API');
    assert.equal(index.replace(loader, ''), readFileSync(join(DEMO_DIST, 'index.html'), 'utf8'));
    assert.deepEqual(pngSize(readFileSync(join(dir, 'icon.png'))), [TIZEN_ICON, TIZEN_ICON]);
  });

  test('config.xml declares the TV profile, the application, the page, the icon and the privileges', () => {
    const xml = readFileSync(join(unpacked.tizen, 'config.xml'), 'utf8');
    assert.match(xml, new RegExp(`<widget [^>]*version="${VERSION}"`));
    assert.match(xml, /<tizen:profile name="tv-samsung"\/>/);
    assert.match(xml, new RegExp(`<tizen:application id="${APP.tizenPackage}\\.${APP.tizenName}" package="${APP.tizenPackage}"`));
    assert.match(APP.tizenPackage, /^[A-Za-z0-9]{10}$/, 'a package id is ten letters or digits');
    assert.match(xml, /<content src="index.html"\/>/);
    assert.match(xml, /<icon src="icon.png"\/>/);
    const privileges = [...xml.matchAll(/<tizen:privilege name="([^"]+)"\/>/g)].map((m) => m[1]);
    assert.deepEqual(privileges, TIZEN_PRIVILEGES);
    for (const p of ['internet', 'tv.inputdevice', 'avplay'])
      assert.ok(
        privileges.some((x) => x.endsWith('/' + p)),
        p,
      );
  });

  for (const [file, role, covers] of [
    ['author-signature.xml', 'author', (f) => !f.startsWith('signature') && f !== 'author-signature.xml'],
    ['signature1.xml', 'distributor', (f) => !f.startsWith('signature')],
  ]) {
    test(`${file}: the ${role} role, a digest of every file that matches it, and xmlsec1 verifies it`, () => {
      const dir = unpacked.tizen;
      const xml = readFileSync(join(dir, file), 'utf8');
      assert.match(xml, new RegExp(`<dsp:Role URI="http://www.w3.org/ns/widgets-digsig#role-${role}"`));
      assert.match(xml, /SignatureMethod Algorithm="http:\/\/www.w3.org\/2001\/04\/xmldsig-more#rsa-sha256"/);
      const refs = [...xml.matchAll(/<Reference URI="([^"#][^"]*)">[\s\S]*?<DigestValue>([^<]+)<\/DigestValue>/g)];
      assert.deepEqual(refs.map((m) => decodeURIComponent(m[1])).sort(), listFiles(dir).filter(covers));
      for (const [, uri, digest] of refs) assert.equal(digest, sha256(readFileSync(join(dir, decodeURIComponent(uri))), 'base64'), uri);
      assert.match(xml, /<X509Certificate>[A-Za-z0-9+/=\s]+<\/X509Certificate>/);
      const ca = join(ROOT, 'build-package/tv/tizen-certificates', role, 'ca.pem');
      const verify = (cwd) =>
        spawnSync('xmlsec1', ['--verify', '--trusted-pem', ca, '--id-attr:Id', 'Object', file], { cwd, encoding: 'utf8' });
      assert.equal(verify(dir).status, 0, verify(dir).stderr);
      // One byte changed in the page and the signature no longer verifies.
      const copy = join(tmp, `tampered-${role}`);
      cpSync(dir, copy, { recursive: true });
      const js = pageFiles.find((f) => f.endsWith('.js'));
      writeFileSync(join(copy, js), readFileSync(join(copy, js), 'utf8') + ' ');
      const r = verify(copy);
      assert.notEqual(r.status, 0);
      assert.match(r.stderr, /digest do not match/);
    });
  }
});

describe('the webOS package', () => {
  test('is an ar archive of debian-binary, control.tar.gz and data.tar.gz with the control data', () => {
    assert.ok(made.webos.endsWith(`${APP.webosId}_${VERSION}_all.ipk`));
    const members = arMembers(readFileSync(made.webos));
    assert.deepEqual(
      members.map((m) => m[0]),
      ['debian-binary', 'control.tar.gz', 'data.tar.gz'],
    );
    assert.equal(members[0][1].toString(), '2.0\n');
    const dir = join(tmp, 'ipk');
    mkdirSync(join(dir, 'control'), { recursive: true });
    mkdirSync(join(dir, 'data'), { recursive: true });
    for (const [name, data] of members.slice(1)) {
      writeFileSync(join(dir, name), data);
      execFileSync('tar', ['-xzf', join(dir, name), '-C', join(dir, name.replace('.tar.gz', ''))]);
    }
    const control = Object.fromEntries(
      readFileSync(join(dir, 'control/control'), 'utf8')
        .trim()
        .split('\n')
        .map((l) => l.split(/: (.*)/s).slice(0, 2)),
    );
    assert.equal(control.Package, APP.webosId);
    assert.equal(control.Version, VERSION);
    assert.equal(control.Architecture, 'all');
    assert.ok(Number(control['Installed-Size']) > 0);
    unpacked.webos = join(dir, 'data/usr/palm/applications', APP.webosId);
    const info = JSON.parse(readFileSync(join(dir, 'data/usr/palm/packages', APP.webosId, 'packageinfo.json'), 'utf8'));
    assert.deepEqual([info.id, info.app, info.version], [APP.webosId, APP.webosId, VERSION]);
  });

  test('appinfo.json names the app, its page and icons, and hands Back to the page', () => {
    const dir = unpacked.webos;
    const info = JSON.parse(readFileSync(join(dir, 'appinfo.json'), 'utf8'));
    assert.deepEqual(
      [info.id, info.version, info.type, info.main, info.icon, info.largeIcon, info.disableBackHistoryAPI],
      [APP.webosId, VERSION, 'web', 'index.html', 'icon.png', 'largeIcon.png', true],
    );
    assert.deepEqual(pngSize(readFileSync(join(dir, info.icon))), [WEBOS_ICONS.icon, WEBOS_ICONS.icon]);
    assert.deepEqual(pngSize(readFileSync(join(dir, info.largeIcon))), [WEBOS_ICONS.largeIcon, WEBOS_ICONS.largeIcon]);
    assert.deepEqual(listFiles(dir), [...pageFiles, 'appinfo.json', 'icon.png', 'largeIcon.png'].sort());
    samePage(dir);
    assert.equal(readFileSync(join(dir, 'index.html'), 'utf8'), readFileSync(join(DEMO_DIST, 'index.html'), 'utf8'));
  });
});

describe('the web build', () => {
  test('carries the desktop page’s content security policy, as a meta element and for the server', () => {
    const dir = made.web;
    unpacked.web = dir;
    assert.equal(CSP, hostPolicy(), 'the packages’ policy is the one the desktop host sends');
    const index = readFileSync(join(dir, 'index.html'), 'utf8');
    const meta = /<meta http-equiv="Content-Security-Policy" content="([^"]+)"/.exec(index)[1].replace(/&#39;|&apos;/g, "'");
    assert.equal(meta, CSP.replace(/; frame-ancestors 'none'$/, ''));
    assert.match(
      readFileSync(join(dir, '_headers'), 'utf8'),
      new RegExp(`^  Content-Security-Policy: ${CSP.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'm'),
    );
    for (const size of WEB_ICONS) assert.deepEqual(pngSize(readFileSync(join(dir, 'icons', `icon-${size}.png`))), [size, size]);
    samePage(dir);
  });
});

describe('the page inside each package starts', () => {
  let b;
  before(async () => {
    await ensureDemo();
    b = await openBrowser();
  });
  after(async () => b?.close());

  for (const [platform, install, ua] of [
    ['tizen', installTizen, USER_AGENTS.tizen],
    ['webos', installWebos, USER_AGENTS.webos],
    ['web', null, null],
  ]) {
    test(platform, async () => {
      const site = await serveDir(unpacked[platform]);
      const page = await b.context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      try {
        if (ua) await (await b.context.newCDPSession(page)).send('Emulation.setUserAgentOverride', { userAgent: ua });
        if (install) await page.addInitScript({ content: `(${install})(window, {});` });
        await page.goto(site.url);
        await page.waitForSelector('[data-screen]', { timeout: 15000 });
        mkdirSync(ARTEFACTS, { recursive: true });
        await page.screenshot({ path: join(ARTEFACTS, `${platform}-start.png`) });
        if (platform === 'tizen') {
          const registered = await page.evaluate(() => window.__tv.calls.filter((c) => c[0] === 'registerKey').length);
          assert.ok(registered > 0, 'the remote’s keys are registered at start');
        }
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
        await site.close();
      }
    });
  }
});
