// Packs one page build for a television or for web hosting:
//
//   node packaging/tv/build.mjs --target tizen|webos|web --page DIR --version X.Y.Z --out DIR --work DIR
//
// tizen  a signed widget (.wgt): config.xml for the TV profile, the author signature and a
//        distributor signature (XML signatures made by xmlsec1 over every file, as the platform's
//        packager lays them out), both from development certificates generated once into --work.
// webos  an .ipk: an ar archive of debian-binary, control.tar.gz and data.tar.gz, the application
//        under usr/palm/applications/<id>/ with its appinfo.json, as LG's packager packs it.
// web    a static folder with the desktop page's content security policy (a meta element and a
//        _headers file for the server), for browsers, VIDAA and Fire TV's web apps.
//
// Prints the path of the package (or folder) on standard output and nothing else there.

import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { APP, CSP, TIZEN_PRIVILEGES, WEB_ICONS, WEBOS_ICONS, TIZEN_ICON } from './manifest.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ROOT = resolve(here, '../..');
const { zipSync } = createRequire(join(ROOT, 'page', 'package.json'))('fflate');

function args() {
  const out = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (argv[i + 1] === undefined) fail(`--${name} needs a value`);
    out[name] = argv[i + 1];
  }
  for (const need of ['target', 'page', 'version', 'out', 'work']) if (!out[need]) fail(`--${need} is missing`);
  if (!['tizen', 'webos', 'web'].includes(out.target)) fail(`unknown target '${out.target}'`);
  return out;
}

function fail(text) {
  process.stderr.write(`package: ${text}\n`);
  process.exit(2);
}

// Packages carry one fixed time, so that the same input packs to the same bytes.
const SOURCE_TIME = new Date(Date.UTC(2024, 0, 1));

/** Runs a tool; its chatter is shown only when it fails. */
function run(cmd, argv, opts = {}) {
  try {
    return execFileSync(cmd, argv, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });
  } catch (err) {
    process.stderr.write(String(err.stderr ?? ''));
    fail(`${cmd} failed (${err.status ?? err.message})`);
  }
}

/** Every file under dir, as forward-slash paths relative to it, sorted. */
export function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      if (statSync(p).isDirectory()) walk(p);
      else out.push(relative(dir, p).split(sep).join('/'));
    }
  };
  walk(dir);
  return out.sort();
}

function fresh(dir) {
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  return dir;
}

function icon(size, file, height = size) {
  run('rsvg-convert', ['-w', String(size), '-h', String(height), '-o', file, join(ROOT, 'packaging', 'com.orvenza.player.svg')]);
}

/** The page's index.html with extra elements at the top of its head. */
function withHead(html, extra) {
  const at = html.indexOf('<head>');
  if (at < 0) fail('the page build has no <head>');
  return html.slice(0, at + 6) + '\n    ' + extra + html.slice(at + 6);
}

const xmlText = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

// ---- web ----------------------------------------------------------------------------------------

function buildWeb(o) {
  const dir = fresh(join(o.out, `orvenza-player-web-${o.version}`));
  cpSync(o.page, dir, { recursive: true });
  // frame-ancestors is ignored in a meta element: the server sends the whole policy (_headers).
  const metaPolicy = CSP.split('; ')
    .filter((d) => !d.startsWith('frame-ancestors'))
    .join('; ');
  const index = join(dir, 'index.html');
  writeFileSync(
    index,
    withHead(
      readFileSync(index, 'utf8'),
      `<meta http-equiv="Content-Security-Policy" content="${xmlText(metaPolicy)}" />\n    <link rel="icon" href="./icons/icon-192.png" />`,
    ),
  );
  mkdirSync(join(dir, 'icons'));
  for (const size of WEB_ICONS) icon(size, join(dir, 'icons', `icon-${size}.png`));
  writeFileSync(
    join(dir, '_headers'),
    `/*\n  Content-Security-Policy: ${CSP}\n  X-Content-Type-Options: nosniff\n  Referrer-Policy: no-referrer\n/index.html\n  Cache-Control: no-cache\n/assets/*\n  Cache-Control: public, max-age=31536000, immutable\n`,
  );
  return dir;
}

// ---- tizen --------------------------------------------------------------------------------------

export const TIZEN_SIGNATURES = ['author-signature.xml', 'signature1.xml'];

function tizenConfig(version) {
  const privileges = TIZEN_PRIVILEGES.map((p) => `  <tizen:privilege name="${p}"/>`).join('\n');
  return `<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" xmlns:tizen="http://tizen.org/ns/widgets" id="${APP.tizenWidgetId}" version="${version}" viewmodes="maximized">
  <tizen:application id="${APP.tizenPackage}.${APP.tizenName}" package="${APP.tizenPackage}" required_version="3.0"/>
  <tizen:profile name="tv-samsung"/>
  <name>${xmlText(APP.title)}</name>
  <description>${xmlText(APP.description)}</description>
  <author href="https://${APP.vendorHost}/">${xmlText(APP.vendor)}</author>
  <content src="index.html"/>
  <icon src="icon.png"/>
  <access origin="*" subdomains="true"/>
  <feature name="http://tizen.org/feature/screen.size.all"/>
${privileges}
  <tizen:setting screen-orientation="landscape" context-menu="disable" background-support="disable" encryption="disable" install-location="auto" hwkey-event="enable"/>
</widget>
`;
}

/** A development certificate authority and a certificate it issued, made once per build tree. */
function devCertificate(dir, role) {
  const d = join(dir, role);
  const files = { key: join(d, 'key.pem'), cert: join(d, 'cert.pem'), ca: join(d, 'ca.pem') };
  if (existsSync(files.key) && existsSync(files.cert) && existsSync(files.ca)) return files;
  fresh(d);
  const caKey = join(d, 'ca-key.pem');
  const days = '3650';
  run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', caKey, '-out', files.ca, '-days', days, '-sha256',
    '-subj', `/CN=Orvenza Player development ${role} CA/O=${APP.vendor}`,
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  const csr = join(d, 'req.csr');
  run('openssl', ['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', files.key, '-out', csr, '-subj', `/CN=Orvenza Player development ${role}/O=${APP.vendor}`]);
  const ext = join(d, 'ext.cnf');
  writeFileSync(ext, 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n');
  run('openssl', ['x509', '-req', '-in', csr, '-CA', files.ca, '-CAkey', caKey, '-CAcreateserial', '-out', files.cert, '-days', days, '-sha256', '-extfile', ext]);
  return files;
}

const encodePath = (p) => p.split('/').map(encodeURIComponent).join('/');

/** The signature template of the widget signing format: one reference per file, then the properties. */
function signatureTemplate(id, role, files) {
  const refs = files
    .map(
      (f) => `<Reference URI="${xmlText(encodePath(f))}">
<DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>
<DigestValue></DigestValue>
</Reference>`,
    )
    .join('\n');
  return `<Signature xmlns="http://www.w3.org/2000/09/xmldsig#" Id="${id}">
<SignedInfo>
<CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>
<SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>
${refs}
<Reference URI="#prop">
<Transforms>
<Transform Algorithm="http://www.w3.org/2006/12/xml-c14n11"/>
</Transforms>
<DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>
<DigestValue></DigestValue>
</Reference>
</SignedInfo>
<SignatureValue></SignatureValue>
<KeyInfo>
<X509Data>
</X509Data>
</KeyInfo>
<Object Id="prop">
<SignatureProperties xmlns:dsp="http://www.w3.org/2009/xmldsig-properties">
<SignatureProperty Id="profile" Target="#${id}">
<dsp:Profile URI="http://www.w3.org/ns/widgets-digsig#profile"></dsp:Profile>
</SignatureProperty>
<SignatureProperty Id="role" Target="#${id}">
<dsp:Role URI="http://www.w3.org/ns/widgets-digsig#role-${role}"></dsp:Role>
</SignatureProperty>
<SignatureProperty Id="identifier" Target="#${id}">
<dsp:Identifier></dsp:Identifier>
</SignatureProperty>
</SignatureProperties>
</Object>
</Signature>
`;
}

/** Signs the files of dir into dir/name with xmlsec1 (references are resolved from dir). */
function sign(dir, name, id, role, files, cert) {
  const template = join(dir, name);
  writeFileSync(template, signatureTemplate(id, role, files));
  const signed = template + '.signed';
  run('xmlsec1', ['--sign', '--output', signed, '--privkey-pem', `${cert.key},${cert.cert},${cert.ca}`, '--id-attr:Id', 'Object', name], { cwd: dir });
  renameSync(signed, template);
}

function buildTizen(o) {
  const stage = fresh(join(o.work, 'tizen', 'wgt'));
  cpSync(o.page, stage, { recursive: true });
  // Samsung's product API (webapis: avplay, appcommon) exists only for pages that load it.
  const index = join(stage, 'index.html');
  writeFileSync(index, withHead(readFileSync(index, 'utf8'), '<script src="$WEBAPIS/webapis/webapis.js"></script>'));
  writeFileSync(join(stage, 'config.xml'), tizenConfig(o.version));
  icon(TIZEN_ICON, join(stage, 'icon.png'));

  const certs = join(o.work, 'tizen-certificates');
  const content = listFiles(stage);
  // The author signs the content; the distributor signs the content and the author's signature.
  sign(stage, 'author-signature.xml', 'AuthorSignature', 'author', content, devCertificate(certs, 'author'));
  sign(stage, 'signature1.xml', 'DistributorSignature', 'distributor', [...content, 'author-signature.xml'].sort(), devCertificate(certs, 'distributor'));

  const entries = {};
  for (const f of [...TIZEN_SIGNATURES, ...content]) entries[f] = [readFileSync(join(stage, f)), { level: f.endsWith('.woff2') || f.endsWith('.png') ? 0 : 6, mtime: SOURCE_TIME }];
  const file = join(o.out, `${APP.tizenName}-${o.version}.wgt`);
  writeFileSync(file, zipSync(entries));
  return file;
}

// ---- webOS --------------------------------------------------------------------------------------


function tarGz(file, dir) {
  const at = `--mtime=@${SOURCE_TIME.getTime() / 1000}`;
  run('tar', ['--sort=name', '--owner=0', '--group=0', '--numeric-owner', at, '--use-compress-program=gzip -n', '-cf', file, '-C', dir, '.']);
}

/** A common ar archive (the format dpkg and opkg read): 8-byte magic, 60-byte headers, even padding. */
export function arArchive(members) {
  const parts = [Buffer.from('!<arch>\n')];
  const mtime = String(SOURCE_TIME.getTime() / 1000);
  for (const [name, data] of members) {
    const field = (v, n) => String(v).padEnd(n, ' ');
    const header = field(name, 16) + field(mtime, 12) + field(0, 6) + field(0, 6) + field('100644', 8) + field(data.length, 10) + '`\n';
    parts.push(Buffer.from(header, 'ascii'), data);
    if (data.length % 2) parts.push(Buffer.from('\n'));
  }
  return Buffer.concat(parts);
}

function dirSize(dir) {
  return listFiles(dir).reduce((n, f) => n + statSync(join(dir, f)).size, 0);
}

function buildWebos(o) {
  const work = fresh(join(o.work, 'webos'));
  const data = join(work, 'data');
  const app = join(data, 'usr', 'palm', 'applications', APP.webosId);
  mkdirSync(app, { recursive: true });
  cpSync(o.page, app, { recursive: true });
  icon(WEBOS_ICONS.icon, join(app, 'icon.png'));
  icon(WEBOS_ICONS.largeIcon, join(app, 'largeIcon.png'));
  const appinfo = {
    id: APP.webosId,
    version: o.version,
    vendor: APP.vendor,
    type: 'web',
    main: 'index.html',
    title: APP.title,
    icon: 'icon.png',
    largeIcon: 'largeIcon.png',
    appDescription: APP.description,
    resolution: '1920x1080',
    bgColor: '#0b0f12',
    iconColor: '#0b0f12',
    // Back arrives as key 461 and the page decides (close a panel, leave the player, ask to exit).
    disableBackHistoryAPI: true,
    handlesRelaunch: true,
  };
  writeFileSync(join(app, 'appinfo.json'), JSON.stringify(appinfo, null, 2) + '\n');
  const pkgInfo = join(data, 'usr', 'palm', 'packages', APP.webosId);
  mkdirSync(pkgInfo, { recursive: true });
  writeFileSync(
    join(pkgInfo, 'packageinfo.json'),
    JSON.stringify({ app: APP.webosId, id: APP.webosId, loc_name: APP.title, vendor: APP.vendor, version: o.version }, null, 2) + '\n',
  );

  const control = join(work, 'control');
  mkdirSync(control);
  writeFileSync(
    join(control, 'control'),
    [
      `Package: ${APP.webosId}`,
      `Version: ${o.version}`,
      'Section: misc',
      'Priority: optional',
      'Architecture: all',
      `Installed-Size: ${Math.ceil(dirSize(data) / 1024)}`,
      `Maintainer: ${APP.vendor} <support@${APP.vendorHost}>`,
      `Description: ${APP.description}`,
      'webOS-Package-Format-Version: 2',
      `webOS-Packager-Version: ${o.version}`,
      '',
    ].join('\n'),
  );
  tarGz(join(work, 'control.tar.gz'), control);
  tarGz(join(work, 'data.tar.gz'), data);
  const file = join(o.out, `${APP.webosId}_${o.version}_all.ipk`);
  writeFileSync(
    file,
    arArchive([
      ['debian-binary', Buffer.from('2.0\n')],
      ['control.tar.gz', readFileSync(join(work, 'control.tar.gz'))],
      ['data.tar.gz', readFileSync(join(work, 'data.tar.gz'))],
    ]),
  );
  return file;
}

// -------------------------------------------------------------------------------------------------

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const o = args();
  for (const k of ['page', 'out', 'work']) o[k] = resolve(o[k]);
  if (!existsSync(join(o.page, 'index.html'))) fail(`${o.page} holds no page build`);
  mkdirSync(o.out, { recursive: true });
  mkdirSync(o.work, { recursive: true });
  const made = { web: buildWeb, tizen: buildTizen, webos: buildWebos }[o.target](o);
  const digest = statSync(made).isFile() ? ' sha256 ' + createHash('sha256').update(readFileSync(made)).digest('hex').slice(0, 16) : '';
  process.stderr.write(`package: ${o.target} → ${made}${digest}\n`);
  process.stdout.write(made + '\n');
}
