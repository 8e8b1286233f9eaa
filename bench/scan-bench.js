#!/usr/bin/env node
// Quick-scan speed, side by side in one run on the same warm image: the module
// (from SetTargetLogicalDisk to the end of the quick scan), the bare walk of
// the same file systems with the same Sleuth Kit calls and flags (bench/bare_walk),
// and Debian's `fls -r -p` over the same partitions. Prints the times and the
// ratios; the goals are module <= 1.25 x bare walk and module <= fls. With
// TAVRODISK_BASELINE_BUILD set, the module of that build is timed in the same
// runs too.
//
//   node bench/scan-bench.js [files-per-partition=20000] [runs=7] [layout=fat32+ntfs|ext4]
// The ext4 layout is one ext4 partition of that many files. Needs root (loop
// devices, an NTFS or ext4 mount); TAVRODISK_BUILD_DIR names the build.
'use strict';
const { execFileSync } = require('child_process');
const lib = require('./lib');
const { buildDir } = require('../fixtures/addon');

// The partitions of a layout, each with files files.
function layoutOf(name, files) {
  if (name === 'ext4') {
    // 1 KiB blocks and an inode per 4 KiB: room for every file and its inode.
    const sizeMiB = Math.ceil((files * 4096) / (1024 * 1024)) + 32;
    return [{ fstype: 'ext4', sizeMiB, tree: lib.syntheticTree(files, { deletedEvery: 20 }) }];
  }
  const mib = Math.ceil((files * 2048) / (1024 * 1024)) + 16;
  return [
    { fstype: 'fat32', sizeMiB: Math.max(40, mib), tree: lib.syntheticTree(files, { deletedEvery: 20 }) },
    { fstype: 'ntfs', sizeMiB: mib, tree: lib.syntheticTree(files, { deletedEvery: 20, first: files }) },
  ];
}

lib.runBench('scan', async (work, attach) => {
  const perPartition = Number(process.argv[2] || 20000);
  const runs = Number(process.argv[3] || 7);
  const layout = process.argv[4] || 'fat32+ntfs';
  const start = process.hrtime.bigint();
  const disk = lib.images.makeDisk(work, 'bench', 'dos', layoutOf(layout, perPartition));
  console.log(`image: ${layout}, ${perPartition} files a partition, built in ${lib.seconds(start).toFixed(1)} s`);
  const attached = attach(disk.image);
  const device = attached.device;
  execFileSync('cat', [device], { stdio: ['ignore', 'ignore', 'inherit'] });  // warm the page cache
  const expected = disk.partitions.reduce((n, part) => n + lib.images.flsExpectedRecords(disk.image, part).length, 0);

  const builds = lib.builds();
  const module = builds.map(() => []);
  const bare = [];
  const fls = [];
  lib.bareWalk(buildDir, device);
  lib.flsWalk(device, disk.partitions);
  let entries = 0;
  // Each round times every build, the bare walk and fls once, so that a change
  // of the machine's load meets them all alike.
  for (let i = 0; i < runs; i++) {
    for (let b = 0; b < builds.length; b++) {
      const [, timed] = await lib.moduleScans(attached.diskseq, expected, 2, builds[b].module);
      module[b].push(timed);
    }
    const walk = lib.bareWalk(buildDir, device);
    entries = walk.entries;
    bare.push(walk.seconds);
    fls.push(lib.flsWalk(device, disk.partitions));
  }
  const b = lib.median(bare);
  const f = lib.median(fls);
  console.log(`entries walked: ${entries}, records cataloged: ${expected}, median of ${runs} runs`);
  console.log(`  bare walk         ${b.toFixed(3)} s`);
  console.log(`  fls -r -p         ${f.toFixed(3)} s`);
  builds.forEach((build, i) => {
    const m = lib.median(module[i]);
    console.log(`  module quick scan ${m.toFixed(3)} s (${build.name}): ratio module / bare walk = ${(m / b).toFixed(2)} ` +
      `(goal <= 1.25), module / fls = ${(m / f).toFixed(2)} (goal <= 1.00)`);
  });
});
