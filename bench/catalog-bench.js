#!/usr/bin/env node
// The catalog at scale: an ext4 volume with 1,000,000 files (inline data, the
// catalog's typical names, 58-byte folder paths) scanned through the module.
// Prints the catalog's memory per found file (peak RSS over the module loaded
// with an empty catalog), the times of GetFiles (one page of 50), GetFileInfo,
// SetFilter and SortFiles on the full catalog, the cost of GetProgressAndNewFiles
// polls against the records each hands out, and the quick scan's time while
// GetFileInfo is polled every 10 ms and every 100 ms against the same scan
// unpolled.
// Goals: <= 600 bytes per file; GetFiles < 1 ms for any page; GetFileInfo < 1 ms;
// SetFilter < 150 ms; SortFiles < 600 ms; a poll's time in proportion to the
// records it hands out; a scan polled every 10 ms within 1.1 x of the unpolled.
// With TAVRODISK_BASELINE_BUILD set, that build is measured in the same run and
// its GetFileInfo compared key for key with this build's.
//
//   node bench/catalog-bench.js [files=1000000]
// Needs root (loop device, mount); TAVRODISK_BUILD_DIR names the build.
'use strict';
const fs = require('fs');
const path = require('path');
const lib = require('./lib');

const PER_FOLDER = 1000;

// mkfs, mount, and the files written straight into the mount (no staging copy).
function buildVolume(work, count) {
  const image = path.join(work, 'million.img');
  fs.writeFileSync(image, '');
  fs.truncateSync(image, Math.ceil(count * 600 + 128 * 1024 * 1024));
  lib.loop.run('mkfs.ext4', ['-q', '-F', '-b', '4096', '-I', '256', '-N', String(count + 10000), '-O', 'inline_data',
    image]);
  lib.loop.withLoop(image, {}, (l) => lib.loop.withMount(l.device, work, ['mount', '-t', 'ext4'], (mnt) => {
    const body = Buffer.alloc(40, 'x');
    for (let n = 0; n < count; n++) {
      if (n % PER_FOLDER === 0) fs.mkdirSync(path.join(mnt, lib.folderOf(n, PER_FOLDER)), { recursive: true });
      fs.writeFileSync(path.join(mnt, lib.folderOf(n, PER_FOLDER), lib.nameOf(n)), body);
    }
  }));
  return image;
}

// Memory and query times in one fresh module.
async function catalogQueries(diskseq, count, module) {
  const { value } = await lib.runScenario(async (disk, p, t) => {
    const fs = require('fs');
    const status = () => Object.fromEntries(fs.readFileSync('/proc/self/status', 'utf8').split('\n')
      .filter((l) => /^Vm(RSS|HWM):/.test(l)).map((l) => [l.split(':')[0], Number(/(\d+)/.exec(l)[1]) * 1024]));
    const time = (fn) => { const s = process.hrtime.bigint(); const r = fn(); return [Number(process.hrtime.bigint() - s) / 1e6, r]; };
    global.gc && global.gc();
    fs.writeFileSync('/proc/self/clear_refs', '5');  // the peak restarts from the empty catalog
    const base = status().VmRSS;
    disk.SetTargetPhysicalDisk(p.diskseq);
    const scanStart = process.hrtime.bigint();
    disk.SetTargetLogicalDisk('-');
    await t.waitFor(() => disk.GetFiles(0, 1).countoffilter >= p.count, 30 * 60 * 1000, 'the walk');
    const scanSeconds = Number(process.hrtime.bigint() - scanStart) / 1e9;
    // The engine phase holds, so that it does not compete with the measures.
    await t.waitQuickScan(disk);
    disk.Pause();
    await t.sleep(200);
    const after = status();
    const out = { base, peak: after.VmHWM, rss: after.VmRSS, scanSeconds, records: disk.GetFiles(0, 1).countoffilter };
    const infoRuns = [];
    for (let i = 0; i < 21; i++) infoRuns.push(time(() => disk.GetFileInfo())[0]);
    infoRuns.sort((a, b) => a - b);
    const info = disk.GetFileInfo();
    // The histograms' arrays come in a hash map's order, which no caller may rely on.
    for (const key of Object.keys(info.result)) info.result[key].sort((a, b) => (a.name < b.name ? -1 : 1));
    out.fileInfo = { medianMs: infoRuns[10], maxMs: infoRuns[20], text: JSON.stringify(info) };
    const pages = Math.ceil(out.records / 50);
    out.getFiles = [1, Math.floor(pages / 2), pages].map((page) => {
      const runs = [];
      for (let i = 0; i < 20; i++) runs.push(time(() => disk.GetFiles(50, page))[0]);
      runs.shift();
      runs.sort((a, b) => a - b);
      return { page, medianMs: runs[runs.length >> 1], maxMs: runs[runs.length - 1], files: disk.GetFiles(50, page).files.length };
    });
    out.setFilter = [[0, 0, 0, 0, ''], [0, 0, 2, 0, '.jpg'], [0, 3, 0, 0, ''], [0, 0, 0, 1, ''], [0, 0, 0, 0, '']]
      .map((args) => { const [ms] = time(() => disk.SetFilter(...args)); return { args, ms, count: disk.GetFiles(0, 1).countoffilter }; });
    out.sort = [1, 2, 3, 4, 5, 6].map((type) => ({ type, ms: time(() => disk.SortFiles(type))[0] }));
    // The feed with a filter that no record passes, so no object is built: the
    // first poll walks every record once, the next one has nothing to walk.
    disk.SetFilter(0, 0, 8, 0, '');
    const [fullMs, full] = time(() => disk.GetProgressAndNewFiles());
    const [emptyMs, empty] = time(() => disk.GetProgressAndNewFiles());
    out.feed = { fullMs, fullCount: full.count, emptyMs, emptyCount: empty.count };
    disk.Stop();
    return out;
  }, { diskseq, count }, { timeoutMs: 60 * 60 * 1000, module });
  return value;
}

// The feed as the application polls it during a scan: every batch's size and time.
async function feedDuringScan(diskseq, count, module) {
  const { value } = await lib.runScenario(async (disk, p, t) => {
    disk.SetTargetPhysicalDisk(p.diskseq);
    disk.SetTargetLogicalDisk('-');
    const polls = [];
    let seen = 0;
    while (seen < p.count) {
      await t.sleep(100);
      const start = process.hrtime.bigint();
      const batch = disk.GetProgressAndNewFiles();
      polls.push({ ms: Number(process.hrtime.bigint() - start) / 1e6, count: batch.count, before: seen });
      seen += batch.count;
    }
    disk.Stop();
    return polls;
  }, { diskseq, count }, { timeoutMs: 60 * 60 * 1000, module });
  return value;
}

// Seconds of a quick scan while GetFileInfo is called every intervalMs (0: not
// at all); the end is seen through GetFiles(0, 1), which reads one count. The
// engine is given back first: no deep scan follows the walk.
async function polledScan(diskseq, count, intervalMs, module) {
  const { value } = await lib.runScenario(async (disk, p, t) => {
    disk.ReleaseResource();
    disk.SetTargetPhysicalDisk(p.diskseq);
    const start = process.hrtime.bigint();
    disk.SetTargetLogicalDisk('-');
    let calls = 0;
    const poll = p.intervalMs > 0 ? setInterval(() => { disk.GetFileInfo(); calls++; }, p.intervalMs) : null;
    await t.waitFor(() => disk.GetFiles(0, 1).countoffilter >= p.count, 30 * 60 * 1000, 'the walk');
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (poll) clearInterval(poll);
    disk.Stop();
    return { seconds, calls };
  }, { diskseq, count, intervalMs }, { timeoutMs: 60 * 60 * 1000, module });
  return value;
}

function report(name, q, polls, scans) {
  console.log(`--- ${name}`);
  console.log(`quick scan of ${q.records} records: ${q.scanSeconds.toFixed(1)} s`);
  const perFile = (q.peak - q.base) / q.records;
  console.log(`memory: peak RSS ${(q.peak / 2 ** 20).toFixed(0)} MiB over ${(q.base / 2 ** 20).toFixed(0)} MiB empty = ` +
    `${perFile.toFixed(0)} bytes per file (goal <= 600); RSS after the scan ${((q.rss - q.base) / q.records).toFixed(0)} bytes per file`);
  for (const g of q.getFiles) console.log(`GetFiles(50, ${g.page}): ${g.files} files, median ${g.medianMs.toFixed(3)} ms, worst ${g.maxMs.toFixed(3)} ms of 19 (goal < 1 ms)`);
  console.log(`GetFileInfo: median ${q.fileInfo.medianMs.toFixed(3)} ms, worst ${q.fileInfo.maxMs.toFixed(3)} ms of 21 (goal < 1 ms)`);
  for (const f of q.setFilter) console.log(`SetFilter(${f.args.map((a) => JSON.stringify(a)).join(', ')}): ${f.ms.toFixed(1)} ms, ${f.count} records (goal < 150 ms)`);
  for (const s of q.sort) console.log(`SortFiles(${s.type}): ${s.ms.toFixed(1)} ms (goal < 600 ms)`);
  console.log(`GetProgressAndNewFiles over ${q.feed.fullCount} new records (none passing the filter): ${q.feed.fullMs.toFixed(1)} ms; ` +
    `then ${q.feed.emptyCount} new records on the same catalog: ${q.feed.emptyMs.toFixed(3)} ms`);
  const busy = polls.filter((p) => p.count > 1000);
  const rate = (list) => list.reduce((s, p) => s + p.ms, 0) / list.reduce((s, p) => s + p.count, 0) * 1000;
  const early = busy.filter((p) => p.before < q.records / 3);
  const late = busy.filter((p) => p.before >= (2 * q.records) / 3);
  console.log(`feed polled every 100 ms during a scan: ${polls.length} polls; per record handed out ` +
    `${rate(early).toFixed(2)} us in the first third of the catalog, ${rate(late).toFixed(2)} us in the last third`);
  const [unpolled, every10, every100] = scans;
  console.log(`quick scan unpolled ${unpolled.seconds.toFixed(1)} s; GetFileInfo every 10 ms ${every10.seconds.toFixed(1)} s ` +
    `(${every10.calls} calls, ratio ${(every10.seconds / unpolled.seconds).toFixed(2)}, goal <= 1.10); every 100 ms ` +
    `${every100.seconds.toFixed(1)} s (ratio ${(every100.seconds / unpolled.seconds).toFixed(2)})`);
}

lib.runBench('catalog', async (work, attach) => {
  const count = Number(process.argv[2] || 1000000);
  const start = process.hrtime.bigint();
  const image = buildVolume(work, count);
  console.log(`image: ext4, ${count} files, built in ${lib.seconds(start).toFixed(1)} s`);
  const attached = attach(image);
  const results = [];
  for (const build of lib.builds()) {
    const q = await catalogQueries(attached.diskseq, count, build.module);
    const polls = await feedDuringScan(attached.diskseq, count, build.module);
    const scans = [];
    for (const interval of [0, 10, 100]) scans.push(await polledScan(attached.diskseq, count, interval, build.module));
    report(build.name, q, polls, scans);
    results.push(q);
  }
  if (results.length === 2) {
    const same = results[0].fileInfo.text === results[1].fileInfo.text;
    console.log(`GetFileInfo of the full catalog: ${same ? 'the same keys, order and values in both builds' :
      `differs:\n  baseline   ${results[0].fileInfo.text}\n  this build ${results[1].fileInfo.text}`}`);
  }
});
