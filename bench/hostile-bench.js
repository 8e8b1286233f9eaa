#!/usr/bin/env node
// What a hostile partition table costs: the two scan phases of the module on
// two images of the same size, one whose extended partition holds one empty
// logical partition and one whose chain holds `count` of them. The quick scan
// is timed from SetTargetLogicalDisk until the engine phase begins, the deep
// scan from there to progress 100, polling every millisecond. Prints the
// medians of each phase side by side with their ratios; the goal is
// chain <= 3 x single for each phase. With TAVRODISK_BASELINE_BUILD (the build
// folder of an earlier commit) that build is measured too, before this one.
//
//   node bench/hostile-bench.js [count=5000] [runs=5]
// Needs root (loop devices); TAVRODISK_BUILD_DIR names the build.
'use strict';
const path = require('path');
const lib = require('./lib');
const hostile = require('../fixtures/hostile');

const STRIDE = 128;

// Seconds of each phase of `runs` full scans of disk diskseq, in one fresh
// module: [{ quick, deep }].
async function phaseTimes(diskseq, runs, module) {
  const { value } = await lib.runScenario(async (disk, p) => {
    const tick = () => new Promise((r) => setTimeout(r, 1));
    const now = () => Number(process.hrtime.bigint()) / 1e9;
    const times = [];
    for (let i = 0; i < p.runs; i++) {
      disk.SetTargetPhysicalDisk(p.diskseq);
      const start = now();
      disk.SetTargetLogicalDisk('-');
      while (disk.GetFileInfo().deep_scan !== 1) await tick();
      const quickEnd = now();
      while (disk.GetFileInfo().progress !== 100) await tick();
      times.push({ quick: quickEnd - start, deep: now() - quickEnd });
      disk.Stop();
    }
    return times;
  }, { diskseq, runs }, { timeoutMs: 60 * 60 * 1000, module });
  return value;
}

function medians(times) {
  const quick = lib.median(times.map((t) => t.quick));
  const deep = lib.median(times.map((t) => t.deep));
  return { quick, deep, both: lib.median(times.map((t) => t.quick + t.deep)) };
}

const cell = (seconds) => `${seconds.toFixed(3)} s`.padStart(11);

lib.runBench('hostile', async (work, attach) => {
  const count = Number(process.argv[2] || 5000);
  const runs = Number(process.argv[3] || 5);
  const sizeBytes = (2048 + count * STRIDE + 2048) * hostile.SECTOR;
  const single = path.join(work, 'single.img');
  const chain = path.join(work, 'chain.img');
  hostile.makeExtendedChain(single, 1, { stride: STRIDE, sizeBytes });
  hostile.makeExtendedChain(chain, count, { stride: STRIDE, sizeBytes });
  const singleDisk = attach(single).diskseq;
  const chainDisk = attach(chain).diskseq;
  console.log(`images of ${(sizeBytes / 1048576).toFixed(1)} MiB, median of ${runs} full scans`);
  for (const build of lib.builds()) {
    const one = medians(await phaseTimes(singleDisk, runs, build.module));
    const many = medians(await phaseTimes(chainDisk, runs, build.module));
    const label = (text) => `  ${text}`.padEnd(30);
    console.log(`${build.name}:`);
    console.log(`${label('')} quick scan   deep scan  both phases`);
    console.log(`${label('1 logical partition')}${cell(one.quick)} ${cell(one.deep)} ${cell(one.both)}`);
    console.log(`${label(`${count} logical partitions`)}${cell(many.quick)} ${cell(many.deep)} ${cell(many.both)}`);
    const ratio = (a, b) => `${(a / b).toFixed(2)}`.padStart(11);
    console.log(`${label(`ratio ${count} / 1 (goal <= 3)`)}${ratio(many.quick, one.quick)} ` +
      `${ratio(many.deep, one.deep)} ${ratio(many.both, one.both)}`);
  }
});
