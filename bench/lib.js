// Shared pieces of the benchmarks: synthetic trees of many files with the
// catalog's typical names and 58-byte folder paths, a module child that scans a
// disk the way the application does, and timing helpers.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const images = require('../fixtures/images');
const loop = require('../fixtures/loop');
const { runScenario } = require('../fixtures/scenario');

const EXTENSIONS = ['.JPG', '.JPG', '.JPG', '.MOV', '.MP3', '.PDF', '.TXT', '.CR2', '.BIN', '.PNG'];

// The folder of file n: 58 bytes with its trailing "/".
function folderOf(n, perFolder) {
  return `Photos/Holiday 2024/Mountain trip/Camera roll/F${String(Math.floor(n / perFolder)).padStart(10, '0')}/`;
}

function nameOf(n) {
  return `IMG_${String(n).padStart(7, '0')}${EXTENSIONS[n % EXTENSIONS.length]}`;
}

// count files of 100 to 599 bytes in folders of perFolder; every deletedEvery-th deleted.
function syntheticTree(count, { perFolder = 500, deletedEvery = 0, first = 0 } = {}) {
  const tree = [];
  for (let n = first; n < first + count; n++) {
    tree.push({ path: folderOf(n, perFolder) + nameOf(n), size: 100 + ((n * 37) % 500), mtime: images.PAST - n * 60,
      deleted: deletedEvery > 0 && n % deletedEvery === 0 });
  }
  return tree;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function seconds(start) {
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// Runs the bare walk program on a device; its own elapsed seconds.
function bareWalk(buildDir, device) {
  const out = execFileSync(path.join(buildDir, 'bench', 'bare_walk'), [device], { encoding: 'utf8' });
  const match = /entries=(\d+) seconds=([\d.]+)/.exec(out);
  return { entries: Number(match[1]), seconds: Number(match[2]) };
}

// fls -r -p over every partition of the disk on device, output discarded; the
// wall time of the runs together.
function flsWalk(device, partitions) {
  const start = process.hrtime.bigint();
  for (const part of partitions)
    execFileSync('fls', ['-r', '-p', '-o', String(part.offset / images.SECTOR), device], { stdio: 'ignore' });
  return seconds(start);
}

// In a fresh module: `reps` quick scans of disk diskseq, each timed from
// SetTargetLogicalDisk to the moment the catalog holds `expected` records (the
// engine phase begins only after the walk, so the quick scan alone is timed);
// Stop ends the engine phase and empties the catalog between runs. The scan
// thread's end of a run (the engine phase giving up, the device closed, on
// which the kernel drops the device's page cache) is left to finish before the
// next run is timed: it belongs to the run before, as the bare walk's close
// lies outside its own timing.
async function moduleScans(diskseq, expected, reps, module = undefined) {
  const { value } = await runScenario(async (disk, p) => {
    const times = [];
    for (let i = 0; i < p.reps; i++) {
      if (i > 0) await new Promise((r) => setTimeout(r, 200));
      disk.SetTargetPhysicalDisk(p.diskseq);
      const start = process.hrtime.bigint();
      disk.SetTargetLogicalDisk('-');
      while (disk.GetFiles(0, 1).countoffilter < p.expected) await new Promise((r) => setTimeout(r, 1));
      times.push(Number(process.hrtime.bigint() - start) / 1e9);
      disk.Stop();
    }
    return times;
  }, { diskseq, expected, reps }, { timeoutMs: 30 * 60 * 1000, module });
  return value;
}

// The builds a benchmark compares side by side: this one, and the one that
// TAVRODISK_BASELINE_BUILD names (a build folder of an earlier commit), if any.
function builds() {
  const list = [{ name: 'this build', module: undefined }];
  const baseline = process.env.TAVRODISK_BASELINE_BUILD;
  if (baseline) list.unshift({ name: 'baseline', module: path.resolve(baseline, 'tavrodisk.node') });
  return list;
}

// Runs a benchmark body(work, attach) with a work folder and read-only loop
// attachments (attach(image) gives { device, diskseq }), all removed at the end,
// or says why it cannot run here.
function runBench(tag, body) {
  const skip = loop.loopSkipReason();
  if (skip) {
    console.log(`${tag} benchmark skipped: ${skip}`);
    return;
  }
  const work = images.makeWorkDir(`bench-${tag}`);
  const attached = [];
  const attach = (image) => {
    const l = loop.attach(image, { readOnly: true });
    attached.push(l);
    return l;
  };
  Promise.resolve()
    .then(() => body(work, attach))
    .catch((error) => {
      console.error(error);
      process.exitCode = 1;
    })
    .finally(() => {
      for (const l of attached) l.detach();
      images.removeWorkDir(work);
    });
}

module.exports = {
  runBench, images, loop, runScenario, syntheticTree, folderOf, nameOf, median, seconds, bareWalk, flsWalk,
  moduleScans, builds };
