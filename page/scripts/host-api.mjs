// Generates what other parts of the project take from the host's declared interface
// (src/platform/hostApi.ts):
//   --header <file>  the C++ names of the commands, events and bus messages (the host's command
//                    table registers these names, so a command renamed in the declaration no
//                    longer compiles in the host);
//   --docs <file>    docs/host-api.md;
//   --check-docs <file>  fails when that file is not what --docs would write.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const here = dirname(fileURLToPath(import.meta.url));
const SOURCE = resolve(here, '../src/platform/hostApi.ts');

/** The declaration's values (the file imports nothing, so it runs on its own). */
export async function loadDeclaration() {
  const text = readFileSync(SOURCE, 'utf8');
  const js = ts.transpileModule(text, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2020 } }).outputText;
  const mod = await import('data:text/javascript;base64,' + Buffer.from(js).toString('base64'));
  return { commands: mod.HOST_COMMANDS, events: mod.HOST_EVENTS, bus: mod.BUS_MESSAGES, types: typesOf(text) };
}

/** The argument and result types of each command, as written in the declaration. */
function typesOf(text) {
  const file = ts.createSourceFile('hostApi.ts', text, ts.ScriptTarget.ES2020, true);
  const out = {};
  file.forEachChild((node) => {
    if (!ts.isInterfaceDeclaration(node) || node.name.text !== 'HostCommandTypes') return;
    for (const member of node.members) {
      if (!ts.isPropertySignature(member) || !member.type || !ts.isTypeLiteralNode(member.type)) continue;
      const parts = {};
      for (const m of member.type.members) {
        if (ts.isPropertySignature(m) && m.type) parts[m.name.getText(file)] = m.type.getText(file).replace(/\s+/g, ' ');
      }
      out[member.name.getText(file)] = parts;
    }
  });
  return out;
}

const ident = (name) => name.replace(/[^A-Za-z0-9]+/g, '_').replace(/^_+|_+$/g, '');

export function header(d) {
  const names = Object.keys(d.commands);
  const lines = [
    '#pragma once',
    '// Generated from page/src/platform/hostApi.ts by page/scripts/host-api.mjs; do not edit.',
    '',
    '#include <array>',
    '#include <string_view>',
    '',
    'namespace ovz::api {',
    '',
    '// Commands the page invokes.',
    'namespace command {',
    ...names.map((n) => `inline constexpr std::string_view ${ident(n)} = "${n}";`),
    '} // namespace command',
    '',
    `inline constexpr std::array<std::string_view, ${names.length}> commands = {`,
    ...names.map((n) => `    command::${ident(n)},`),
    '};',
    '',
    '// Which windows besides the main one may invoke each command or send each bus message.',
    'struct Access {',
    '    std::string_view name;',
    '    bool controls;',
    '    bool osd;',
    '};',
    '',
    `inline constexpr std::array<Access, ${names.length}> command_access = { {`,
    ...names.map(
      (n) => `    { command::${ident(n)}, ${d.commands[n].windows.includes('controls')}, ${d.commands[n].windows.includes('osd')} },`,
    ),
    '} };',
    '',
    `inline constexpr std::array<Access, ${Object.keys(d.bus).length}> bus_access = { {`,
    ...Object.entries(d.bus).map(([n, b]) => `    { "${n}", ${b.from.includes('controls')}, ${b.from.includes('osd')} },`),
    '} };',
    '',
    '// The main window may send anything; another window only what it is listed for.',
    'template <std::size_t N>',
    'constexpr bool allowed(const std::array<Access, N>& table, std::string_view window, std::string_view name)',
    '{',
    '    if (window == "main") return true;',
    '    for (const auto& a : table)',
    '        if (a.name == name) return (window == "controls" && a.controls) || (window == "osd" && a.osd);',
    '    return false;',
    '}',
    '',
    '// Events the host sends to the page.',
    'namespace event {',
    ...Object.keys(d.events).map((n) => `inline constexpr std::string_view ${ident(n)} = "${n}";`),
    '} // namespace event',
    '',
    '// Messages the windows send each other over the bus.',
    'namespace bus {',
    ...Object.keys(d.bus).map((n) => `inline constexpr std::string_view ${ident(n)} = "${n}";`),
    '} // namespace bus',
    '',
    '} // namespace ovz::api',
    '',
  ];
  return lines.join('\n');
}

const cell = (s) => String(s ?? '').replace(/\|/g, '\\|');

export function docs(d) {
  const windows = (list) => list.join(', ');
  const out = [
    '# The host interface',
    '',
    '<!-- Generated from page/src/platform/hostApi.ts by `node page/scripts/host-api.mjs --docs docs/host-api.md`; do not edit. -->',
    '',
    'What the page may ask of the desktop host, what the host tells the page, and what the windows',
    'tell each other. The declaration in `page/src/platform/hostApi.ts` is the one source: the bridge',
    'script (`page/src/bridge/`) is typed against it and the host registers its commands under names',
    'generated from it (`build/host/generated/host_api.h`), so a command renamed on one side fails the',
    'build of the other. Arguments and answers travel as JSON; a failure answers an error text.',
    '',
    '## Commands',
    '',
    '| Command | Windows | Arguments | Answer | What it does | Fails with |',
    '|---|---|---|---|---|---|',
  ];
  for (const [name, c] of Object.entries(d.commands)) {
    const t = d.types[name] ?? {};
    out.push(
      `| \`${name}\` | ${windows(c.windows)} | \`${cell(t.args)}\` | \`${cell(t.result)}\` | ${cell(c.doc)} | ${cell(c.errors ?? '—')} |`,
    );
  }
  out.push('', '## Events from the host', '', '| Event | Meaning |', '|---|---|');
  for (const [name, doc] of Object.entries(d.events)) out.push(`| \`${name}\` | ${cell(doc)} |`);
  out.push('', '## Bus messages between windows', '', '| Message | Sent by | Meaning |', '|---|---|---|');
  for (const [name, b] of Object.entries(d.bus)) out.push(`| \`${name}\` | ${windows(b.from)} | ${cell(b.doc)} |`);
  out.push('');
  return out.join('\n');
}

function write(file, text) {
  mkdirSync(dirname(resolve(file)), { recursive: true });
  let old = null;
  try {
    old = readFileSync(file, 'utf8');
  } catch {
    /* a new file */
  }
  // Unchanged output keeps its time stamp, so the host does not rebuild for nothing.
  if (old !== text) writeFileSync(file, text);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const d = await loadDeclaration();
  for (let i = 0; i < args.length; i += 2) {
    const [flag, file] = [args[i], args[i + 1]];
    if (!file) throw new Error(`${flag} needs a file`);
    if (flag === '--header') write(file, header(d));
    else if (flag === '--docs') write(file, docs(d));
    else if (flag === '--check-docs') {
      if (readFileSync(file, 'utf8') !== docs(d)) {
        console.error(`${file} is out of date: run node page/scripts/host-api.mjs --docs ${file}`);
        process.exit(1);
      }
    } else throw new Error(`unknown option ${flag}`);
  }
}
