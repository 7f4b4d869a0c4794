// The page's XMLTV reader on a generated guide: throughput and peak memory beside references read
// in this same run from the same files: the bytes alone through the same decompression and text
// decoding (the floor), and two published streaming XML parsers building the same channels and
// programmes (checked item by item through a digest). Nothing here fails on a time.
import { createHash } from "node:crypto";
import { execFileSync, spawnSync } from "node:child_process";
import {
  createReadStream,
  createWriteStream,
  mkdtempSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir, loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { pipeline } from "node:stream/promises";
import { Readable } from "node:stream";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createGzip } from "node:zlib";

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = resolve(here, "../../page");
const args = Object.fromEntries(
  process.argv
    .slice(2)
    .map((a) => a.replace(/^--/, "").split("="))
    .map(([k, v]) => [k, v ?? "1"]),
);

/** Channels and programmes built the way the page's reader builds them, from parser events. */
function itemBuilder(parseTime, onItem) {
  let item = null;
  let depth = 0;
  let field = null;
  let fieldSystem = "";
  let text = "";
  const episodeOf = (list) => {
    const on = list.find((e) => e.system === "onscreen" && e.text !== "");
    if (on) return on.text;
    for (const e of list) {
      if (e.system !== "xmltv_ns") continue;
      const parts = e.text.split(".");
      if (parts.length < 2) continue;
      const num = (s) =>
        /^\d+$/.test(s.split("/")[0].trim())
          ? Number(s.split("/")[0].trim()) + 1
          : undefined;
      const s = num(parts[0]);
      const ep = num(parts[1]);
      if (s === undefined && ep === undefined) continue;
      return [s !== undefined ? "S" + s : "", ep !== undefined ? "E" + ep : ""]
        .filter(Boolean)
        .join(" ");
    }
    return list.find((e) => e.text !== "" && e.system !== "xmltv_ns")?.text;
  };
  return {
    open(name, attrs) {
      if (name === "channel" || name === "programme") {
        const start = name === "programme" ? parseTime(attrs.start ?? "") : 0;
        const stop = attrs.stop === undefined ? null : parseTime(attrs.stop);
        const id = (
          (name === "channel" ? attrs.id : attrs.channel) ?? ""
        ).trim();
        item = {
          kind: name,
          id,
          start,
          stop: stop !== null && stop > start ? stop : null,
          names: [],
          titles: [],
          categories: [],
          episodes: [],
        };
        depth = 0;
        return;
      }
      if (!item) return;
      if (depth === 0) {
        if (name === "icon") {
          if (attrs.src && item.icon === undefined)
            item.icon = attrs.src.trim();
        } else if (
          item.kind === "channel"
            ? name === "display-name"
            : [
                "title",
                "sub-title",
                "desc",
                "category",
                "episode-num",
              ].includes(name)
        ) {
          field = name;
          fieldSystem = attrs.system ?? "";
          text = "";
        }
      }
      depth++;
    },
    text(t) {
      if (field) text += t;
    },
    close(name) {
      if (!item) return;
      if (name === item.kind && depth === 0) {
        const it = item;
        item = null;
        if (it.kind === "channel") {
          const c = { kind: "channel", id: it.id, names: it.names };
          if (it.icon) c.icon = it.icon;
          onItem(c);
        } else {
          const p = {
            kind: "programme",
            channel: it.id,
            start: it.start,
            stop: it.stop,
            title: it.titles[0] ?? "",
            categories: it.categories,
          };
          if (it.subTitle !== undefined) p.subTitle = it.subTitle;
          if (it.desc !== undefined) p.desc = it.desc;
          const ep = episodeOf(it.episodes);
          if (ep !== undefined) p.episode = ep;
          if (it.icon) p.icon = it.icon;
          onItem(p);
        }
        return;
      }
      depth--;
      if (depth === 0 && field) {
        const v = text.trim();
        if (field === "display-name" && v !== "" && !item.names.includes(v))
          item.names.push(v);
        else if (field === "title") item.titles.push(v);
        else if (
          field === "sub-title" &&
          item.subTitle === undefined &&
          v !== ""
        )
          item.subTitle = v;
        else if (field === "desc" && item.desc === undefined && v !== "")
          item.desc = v;
        else if (
          field === "category" &&
          v !== "" &&
          !item.categories.includes(v)
        )
          item.categories.push(v);
        else if (field === "episode-num")
          item.episodes.push({ system: fieldSystem, text: v });
        field = null;
      }
    },
  };
}

function digestOf() {
  const hash = createHash("sha1");
  let channels = 0;
  let programmes = 0;
  return {
    add(item) {
      if (item.kind === "channel") channels++;
      else programmes++;
      hash.update(JSON.stringify(item));
    },
    result: () => ({ channels, programmes, digest: hash.digest("hex") }),
  };
}

const contenders = {
  /** The floor: the same decompression and text decoding, and a count of programme start tags. */
  async bytes(mod, source) {
    const counts = mod.emptyReport();
    let programmes = 0;
    let channels = 0;
    let tail = "";
    for await (const piece of mod.documentText(
      mod.documentBytes(source(), counts),
      {},
    )) {
      const s = tail + piece;
      for (
        let i = s.indexOf("<programme ");
        i >= 0;
        i = s.indexOf("<programme ", i + 1)
      )
        programmes++;
      for (
        let i = s.indexOf("<channel ");
        i >= 0;
        i = s.indexOf("<channel ", i + 1)
      )
        channels++;
      tail = s.slice(-10);
    }
    return { channels, programmes, bytesXml: counts.bytesXml };
  },
  async page(mod, source) {
    const d = digestOf();
    const report = mod.emptyReport();
    for await (const item of mod.readXmltv(source(), { report })) d.add(item);
    return {
      ...d.result(),
      bytesXml: report.bytesXml,
      problems: report.problems,
    };
  },
  async saxes(mod, source) {
    const { SaxesParser } = await import("saxes");
    const d = digestOf();
    const b = itemBuilder(mod.parseXmltvTime, (item) => d.add(item));
    const parser = new SaxesParser();
    parser.on("opentag", (tag) => b.open(tag.name, tag.attributes));
    parser.on("text", (t) => b.text(t));
    parser.on("cdata", (t) => b.text(t));
    parser.on("closetag", (tag) => b.close(tag.name));
    parser.on("error", (e) => {
      throw e;
    });
    const counts = mod.emptyReport();
    for await (const piece of mod.documentText(
      mod.documentBytes(source(), counts),
      {},
    ))
      parser.write(piece);
    parser.close();
    return { ...d.result(), bytesXml: counts.bytesXml };
  },
  async htmlparser2(mod, source) {
    const { Parser } = await import("htmlparser2");
    const d = digestOf();
    const b = itemBuilder(mod.parseXmltvTime, (item) => d.add(item));
    const parser = new Parser(
      {
        onopentag: (name, attrs) => b.open(name, attrs),
        ontext: (t) => b.text(t),
        onclosetag: (name) => b.close(name),
      },
      { xmlMode: true, decodeEntities: true, recognizeCDATA: true },
    );
    const counts = mod.emptyReport();
    for await (const piece of mod.documentText(
      mod.documentBytes(source(), counts),
      {},
    ))
      parser.write(piece);
    parser.end();
    return { ...d.result(), bytesXml: counts.bytesXml };
  },
};

// ---------------------------------------------------------------------------------------------
// One contender, in a child process of its own so that its peak memory is its own.

if (args.child) {
  const mod = await import(pathToFileURL(args.module).href);
  const source = () =>
    createReadStream(args.file, { highWaterMark: 64 * 1024 });
  globalThis.gc?.();
  const base = process.memoryUsage();
  let peakRss = base.rss;
  let peakHeap = base.heapUsed;
  const sampler = setInterval(() => {
    const m = process.memoryUsage();
    peakRss = Math.max(peakRss, m.rss);
    peakHeap = Math.max(peakHeap, m.heapUsed);
  }, 10);
  const t0 = performance.now();
  const result = await contenders[args.child](mod, source);
  const ms = performance.now() - t0;
  clearInterval(sampler);
  const m = process.memoryUsage();
  peakRss = Math.max(peakRss, m.rss);
  peakHeap = Math.max(peakHeap, m.heapUsed);
  process.stdout.write(
    JSON.stringify({
      ...result,
      ms,
      addedRss: peakRss - base.rss,
      addedHeap: peakHeap - base.heapUsed,
    }),
  );
  process.exit(0);
}

// ---------------------------------------------------------------------------------------------
// The run: build the page's reader, generate the guide, run every contender on it.

const sizeMb = Number(
  args.mb ?? (args.big ? 250 : (process.env.XMLTV_MB ?? 25)),
);
const channelCount = Number(
  args.channels ??
    (sizeMb >= 200 ? 10000 : Math.max(100, Math.round(sizeMb * 40))),
);

/** The page's reader (TypeScript) as one ES module, built with the page's own Vite. */
async function buildPageModule(out) {
  const { build } = await import(
    pathToFileURL(join(pageDir, "node_modules/vite/dist/node/index.js")).href
  );
  const entry = join(out, "entry.ts");
  const src = (p) => JSON.stringify(join(pageDir, "src/core/xmltv", p));
  writeFileSync(
    entry,
    `export { readXmltv, emptyReport } from ${src("read.ts")};\n` +
      `export { documentBytes, documentText } from ${src("bytes.ts")};\n` +
      `export { parseXmltvTime } from ${src("time.ts")};\n`,
  );
  await build({
    configFile: false,
    root: pageDir,
    logLevel: "warn",
    build: {
      lib: { entry, formats: ["es"], fileName: () => "page-xmltv.mjs" },
      outDir: out,
      emptyOutDir: false,
      minify: false,
      write: true,
      target: "node20",
      rollupOptions: { output: { inlineDynamicImports: true } },
    },
  });
  return join(out, "page-xmltv.mjs");
}

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const WORDS = [
  "news",
  "world",
  "match",
  "live",
  "the",
  "night",
  "kitchen",
  "garden",
  "story",
  "city",
  "river",
  "police",
  "doctor",
  "family",
  "road",
  "island",
  "music",
  "weather",
  "report",
  "final",
];
const CATS = [
  "News",
  "Sport",
  "Movie",
  "Series",
  "Kids",
  "Documentary",
  "Music",
  "Magazine",
];
const pad = (n) => (n < 10 ? "0" : "") + n;
function xmltvTime(ms, offsetMin) {
  const d = new Date(ms + offsetMin * 60000);
  const sign = offsetMin < 0 ? "-" : "+";
  const o = Math.abs(offsetMin);
  return `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())} ${sign}${pad(Math.floor(o / 60))}${pad(o % 60)}`;
}

/** A deterministic guide of about `mb` megabytes: channels, then programmes channel by channel. */
function* generateGuide(mb, channels) {
  const r = rng(mb * 7919 + channels);
  const words = (n) =>
    Array.from({ length: n }, () => WORDS[Math.floor(r() * WORDS.length)]).join(
      " ",
    );
  let out =
    '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE tv SYSTEM "xmltv.dtd">\n<tv generator-info-name="bench">\n';
  for (let c = 0; c < channels; c++) {
    out += `  <channel id="ch${c}.bench"><display-name lang="en">Channel ${c} &amp; Co</display-name><display-name>CH${c}</display-name><icon src="http://logos.example/${c}.png"/></channel>\n`;
  }
  const target = mb * 1e6;
  let written = 0;
  const perChannel = Math.max(1, Math.round(target / channels / 175));
  const day = Date.UTC(2026, 2, 29, 0, 0, 0);
  for (let c = 0; c < channels; c++) {
    let t = day;
    const offset = [0, 60, 120, -300][c % 4];
    for (let i = 0; i < perChannel; i++) {
      const len = (15 + Math.floor(r() * 8) * 15) * 60000;
      let p = `  <programme start="${xmltvTime(t, offset)}" stop="${xmltvTime(t + len, offset)}" channel="ch${c}.bench"><title lang="en">${words(3)}</title>`;
      const roll = r();
      if (roll < 0.3)
        p += `<desc lang="en">${words(12)} &lt;${words(1)}&gt;</desc>`;
      if (roll < 0.5)
        p += `<category lang="en">${CATS[Math.floor(r() * CATS.length)]}</category>`;
      if (roll < 0.2)
        p += `<episode-num system="xmltv_ns">${Math.floor(r() * 5)}.${Math.floor(r() * 20)}.</episode-num>`;
      if (roll > 0.97)
        p += `<sub-title><![CDATA[${words(2)} & more]]></sub-title>`;
      p += "</programme>\n";
      out += p;
      t += len;
      if (out.length > 1 << 20) {
        written += out.length;
        yield out;
        out = "";
      }
    }
  }
  out += "</tv>\n";
  written += out.length;
  yield out;
}

const work = mkdtempSync(join(tmpdir(), "ovz-bench-xmltv-"));
if (!args.keep)
  process.on("exit", () => rmSync(work, { recursive: true, force: true }));
else console.log("kept in " + work);
const modulePath = await buildPageModule(work);
const xmlPath = join(work, "guide.xml");
const gzPath = join(work, "guide.xml.gz");
const xzPath = join(work, "guide.xml.xz");

let t0 = performance.now();
await pipeline(
  Readable.from(generateGuide(sizeMb, channelCount)),
  createWriteStream(xmlPath),
);
await pipeline(
  createReadStream(xmlPath),
  createGzip({ level: 6 }),
  createWriteStream(gzPath),
);
let haveXz = true;
try {
  execFileSync("sh", ["-c", `xz -1 -T2 -c "${xmlPath}" > "${xzPath}"`]);
} catch {
  haveXz = false;
}
const size = (p) => statSync(p).size;
const mb = (n) => (n / 1048576).toFixed(1) + " MiB";
console.log(
  `XMLTV guide: ${mb(size(xmlPath))} XML, ${mb(size(gzPath))} gzip${haveXz ? ", " + mb(size(xzPath)) + " xz" : ""}; ${channelCount} channels; generated in ${((performance.now() - t0) / 1000).toFixed(1)} s (load ${loadavg()[0].toFixed(2)})`,
);

function runChild(name, file) {
  const r = spawnSync(
    process.execPath,
    [
      "--expose-gc",
      fileURLToPath(import.meta.url),
      `--child=${name}`,
      `--file=${file}`,
      `--module=${modulePath}`,
    ],
    {
      encoding: "utf8",
      maxBuffer: 1 << 20,
    },
  );
  if (r.status !== 0) {
    console.log(`  ${name}: failed\n${r.stderr}`);
    return null;
  }
  return JSON.parse(r.stdout);
}

const rows = [];
function run(label, name, file) {
  const res = runChild(name, file);
  if (res) rows.push({ label, name, file, ...res });
  return res;
}

const files = [
  ["gzip", gzPath],
  ["xml", xmlPath],
  ...(haveXz ? [["xz", xzPath]] : []),
];
const results = {};
for (const [kind, file] of files) {
  results[kind] = {
    bytes: run(`${kind}: bytes only (decompress + decode)`, "bytes", file),
    page: run(`${kind}: page readXmltv`, "page", file),
  };
  if (kind === "gzip" || args.all) {
    results[kind].saxes = run(`${kind}: saxes 6.0.0`, "saxes", file);
    results[kind].htmlparser2 = run(
      `${kind}: htmlparser2 12.0.0`,
      "htmlparser2",
      file,
    );
  }
}

const rate = (r) => (r.bytesXml / 1048576 / (r.ms / 1000)).toFixed(1);
console.log(
  "\n  contender                                  time      MB/s   added RSS  added heap  channels  programmes",
);
for (const r of rows) {
  console.log(
    `  ${r.label.padEnd(40)} ${(r.ms / 1000).toFixed(2).padStart(6)} s ${rate(r).padStart(7)} ${mb(r.addedRss).padStart(11)} ${mb(r.addedHeap).padStart(11)} ${String(r.channels).padStart(9)} ${String(r.programmes).padStart(11)}`,
  );
}

console.log("");
for (const [kind, res] of Object.entries(results)) {
  const { bytes, page } = res;
  if (!bytes || !page) continue;
  const same =
    bytes.programmes === page.programmes && bytes.channels === page.channels;
  console.log(
    `  ${kind}: the page's reader sees the elements the byte count sees: ${same ? "yes" : `NO (${page.channels}/${page.programmes} against ${bytes.channels}/${bytes.programmes})`}; problems ${page.problems}`,
  );
  console.log(
    `  ${kind}: page ÷ bytes-only time ${(page.ms / bytes.ms).toFixed(2)} (the parsing's own share: ${(((page.ms - bytes.ms) / page.ms) * 100).toFixed(0)} %)`,
  );
  const others = ["saxes", "htmlparser2"]
    .map((n) => [n, res[n]])
    .filter(([, r]) => r);
  for (const [n, r] of others) {
    const agree = r.digest === page.digest;
    console.log(
      `  ${kind}: ${n} output ${agree ? "identical to" : "DIFFERS from"} the page's (${r.channels}/${r.programmes}); page speed ÷ ${n} speed ${(r.ms / page.ms).toFixed(2)}`,
    );
  }
  const agreeing = others
    .filter(([, r]) => r.digest === page.digest)
    .map(([, r]) => r.ms);
  if (agreeing.length)
    console.log(
      `  ${kind}: page ÷ fastest published parser with the same output: ${(Math.min(...agreeing) / page.ms).toFixed(2)}× (goal ≥ 1.2×)`,
    );
}
const budget = 256 * 1048576;
const pageGz = results.gzip?.page;
if (pageGz)
  console.log(
    `  peak added memory of the page's reader on the gzip guide: ${mb(pageGz.addedRss)} RSS (goal ≤ 256 MiB: ${pageGz.addedRss <= budget ? "met" : "MISSED"})`,
  );
