#!/usr/bin/env node
// Quick-scan speed, side by side in one run on the same warm image: the module
// (from SetTargetLogicalDisk to the end of the quick scan), the bare walk of
// the same file systems with the same Sleuth Kit calls and flags (bench/bare_walk),
// and Debian's `fls -r -p` over the same partitions. Prints the times and the
// ratios; the goals are module <= 1.25 x bare walk and module <= fls.
//
//   node bench/scan-bench.js [files-per-partition=20000] [runs=7]
// Needs root (loop devices, an NTFS mount); TAVRODISK_BUILD_DIR names the build.
'use strict';
const { execFileSync } = require('child_process');
const lib = require('./lib');
const { buildDir } = require('../fixtures/addon');

lib.runBench('scan', async (work, attach) => {
  const perPartition = Number(process.argv[2] || 20000);
  const runs = Number(process.argv[3] || 7);
  const start = process.hrtime.bigint();
  const mib = Math.ceil((perPartition * 2048) / (1024 * 1024)) + 16;
  const disk = lib.images.makeDisk(work, 'bench', 'dos', [
    { fstype: 'fat32', sizeMiB: Math.max(40, mib), tree: lib.syntheticTree(perPartition, { deletedEvery: 20 }) },
    { fstype: 'ntfs', sizeMiB: mib, tree: lib.syntheticTree(perPartition, { deletedEvery: 20, first: perPartition }) },
  ]);
  console.log(`image: FAT32 + NTFS, ${perPartition} files each, built in ${lib.seconds(start).toFixed(1)} s`);
  const attached = attach(disk.image);
  const device = attached.device;
  execFileSync('cat', [device], { stdio: ['ignore', 'ignore', 'inherit'] });  // warm the page cache
  const expected = disk.partitions.reduce((n, part) => n + lib.images.flsExpectedRecords(disk.image, part).length, 0);

  const bare = [];
  const fls = [];
  lib.bareWalk(buildDir, device);
  lib.flsWalk(device, disk.partitions);
  const module = (await lib.moduleScans(attached.diskseq, expected, runs + 1)).slice(1);
  let entries = 0;
  for (let i = 0; i < runs; i++) {
    const walk = lib.bareWalk(buildDir, device);
    entries = walk.entries;
    bare.push(walk.seconds);
    fls.push(lib.flsWalk(device, disk.partitions));
  }
  const m = lib.median(module);
  const b = lib.median(bare);
  const f = lib.median(fls);
  console.log(`entries walked: ${entries}, records cataloged: ${expected}, median of ${runs} runs`);
  console.log(`  module quick scan ${m.toFixed(3)} s`);
  console.log(`  bare walk         ${b.toFixed(3)} s`);
  console.log(`  fls -r -p         ${f.toFixed(3)} s`);
  console.log(`ratio module / bare walk = ${(m / b).toFixed(2)} (goal <= 1.25)`);
  console.log(`ratio module / fls       = ${(m / f).toFixed(2)} (goal <= 1.00)`);
});
