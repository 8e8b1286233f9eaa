#!/usr/bin/env node
// What a hostile partition table costs: both scan phases of the module (from
// SetTargetLogicalDisk to progress 100) on two images of the same size, one
// whose extended partition holds one empty logical partition and one whose
// chain holds `count` of them. Prints the medians and the ratio; the goal is
// chain <= 3 x single.
//
//   node bench/hostile-bench.js [count=5000] [runs=3]
// Needs root (loop devices); TAVRODISK_BUILD_DIR names the build.
'use strict';
const path = require('path');
const lib = require('./lib');
const hostile = require('../fixtures/hostile');

const STRIDE = 128;

// Seconds of each of `runs` full scans of disk diskseq, in one fresh module.
async function fullScans(diskseq, runs) {
  const { value } = await lib.runScenario(async (disk, p, t) => {
    const times = [];
    for (let i = 0; i < p.runs; i++) {
      disk.SetTargetPhysicalDisk(p.diskseq);
      const start = process.hrtime.bigint();
      disk.SetTargetLogicalDisk('-');
      await t.waitScanEnd(disk, 30 * 60 * 1000);
      times.push(Number(process.hrtime.bigint() - start) / 1e9);
      disk.Stop();
    }
    return times;
  }, { diskseq, runs }, { timeoutMs: 60 * 60 * 1000 });
  return value;
}

lib.runBench('hostile', async (work, attach) => {
  const count = Number(process.argv[2] || 5000);
  const runs = Number(process.argv[3] || 3);
  const sizeBytes = (2048 + count * STRIDE + 2048) * hostile.SECTOR;
  const single = path.join(work, 'single.img');
  const chain = path.join(work, 'chain.img');
  hostile.makeExtendedChain(single, 1, { stride: STRIDE, sizeBytes });
  hostile.makeExtendedChain(chain, count, { stride: STRIDE, sizeBytes });
  const one = lib.median(await fullScans(attach(single).diskseq, runs));
  const many = lib.median(await fullScans(attach(chain).diskseq, runs));
  console.log(`images of ${(sizeBytes / 1048576).toFixed(1)} MiB, median of ${runs} full scans (both phases)`);
  console.log(`  1 logical partition      ${one.toFixed(3)} s`);
  console.log(`  ${count} logical partitions ${many.toFixed(3)} s`);
  console.log(`ratio ${count} / 1 = ${(many / one).toFixed(2)} (goal <= 3)`);
});
