#!/usr/bin/env node
// Recovery speed, side by side in one run: the module against Debian's
// tsk_recover (every file of a partition) and icat (one large file), with dd
// reading the same bytes from the page cache as the limit; and the module's
// memory for a small and a large file. Needs root (loop devices).
//
//   node bench/recover_bench.js [--files 20000] [--fs fat32|ntfs] [--big-mib 300] [--rounds 2]
//
// TAVRODISK_BUILD_DIR picks the build folder, as for the tests. Everything is
// made in a temporary folder of its own and removed at the end.
'use strict';
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { modulePath } = require('../fixtures/addon');
const { runBench, loop } = require('./lib');

const CHILD_MODE = process.env.TAVRODISK_BENCH_CHILD;

// ---- child: one recovery through the module, timed from SelectFile to the end ----
async function child() {
  const { diskseq, out } = JSON.parse(CHILD_MODE);
  const a = require(modulePath);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  a.SetTargetPhysicalDisk(diskseq);
  a.SetTargetLogicalDisk('-');
  while (a.GetFileInfo().deep_scan !== 1) await sleep(10);
  a.Pause();  // the engine's deep scan would compete for the disk
  a.SelectChildAll(0, true);
  const rssBefore = process.resourceUsage().maxRSS;
  a.SetRecoverPath(out);
  const start = process.hrtime.bigint();
  a.SelectFile();
  let progress;
  for (;;) {
    progress = a.GetRecoverProgress();
    if (progress.totalfile > 0 && progress.successfile >= progress.totalfile) break;
    await sleep(2);
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  a.Stop();
  const report = { seconds, files: progress.successfile, rssBeforeKiB: rssBefore, rssAfterKiB: process.resourceUsage().maxRSS };
  fs.writeSync(3, JSON.stringify(report));
}

// ---- parent ----
function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
}

function run(cmd, args, options = {}) {
  return loop.run(cmd, args, { maxBuffer: 1 << 28, ...options });
}

function timed(fn) {
  const start = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// A deterministic pseudo-random source, so every run measures the same files.
function prng(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 4294967296;
  };
}

// count files of 1 to 30 KiB in folders of 100 under dir; their total size.
function makeSmallTree(dir, count) {
  const random = prng(20240601);
  const block = Buffer.alloc(30 * 1024);
  for (let i = 0; i < block.length; i++) block[i] = Math.floor(random() * 256);
  let total = 0;
  for (let i = 0; i < count; i++) {
    const folder = path.join(dir, `dir${String(Math.floor(i / 100)).padStart(3, '0')}`);
    if (i % 100 === 0) fs.mkdirSync(folder, { recursive: true });
    const size = 1024 + Math.floor(random() * 29 * 1024);
    block.writeUInt32LE(i, 0);  // every file its own content
    fs.writeFileSync(path.join(folder, `file${i}.dat`), block.subarray(0, size));
    total += size;
  }
  return total;
}

function makeBigFile(dir, mib) {
  fs.mkdirSync(dir, { recursive: true });
  const fd = fs.openSync(path.join(dir, 'big.bin'), 'w');
  const random = prng(7);
  const chunk = Buffer.alloc(1 << 20);
  for (let m = 0; m < mib; m++) {
    for (let i = 0; i < chunk.length; i += 4) chunk.writeUInt32LE(Math.floor(random() * 4294967296), i);
    fs.writeSync(fd, chunk);
  }
  fs.closeSync(fd);
  return mib << 20;
}

const PART_START = 1 << 20;  // the partition starts at 1 MiB (sector 2048)

// A disk image with one partition of fsType, at least wantMiB, holding the tree of srcDir.
function makeDisk(work, name, fsType, srcDir, wantMiB) {
  const partMiB = Math.max(wantMiB, 300);  // FAT32 of 4 KiB clusters needs 65525 of them
  const image = path.join(work, `${name}.img`);
  fs.closeSync(fs.openSync(image, 'w'));
  fs.truncateSync(image, PART_START + partMiB * (1 << 20));
  const type = fsType === 'ntfs' ? '7' : 'c';
  run('sfdisk', ['-q', image], { input: `label: dos\nstart=2048, type=${type}\n` });
  if (fsType === 'fat32') {
    run('mkfs.vfat', ['-F', '32', '-s', '8', '--offset', '2048', image, String(partMiB * 1024)]);
    const entries = fs.readdirSync(srcDir).map((e) => path.join(srcDir, e));
    run('mcopy', ['-i', `${image}@@${PART_START}`, '-s', ...entries, '::'], { env: { ...process.env, MTOOLS_SKIP_CHECK: '1' } });
    return image;
  }
  loop.withLoop(image, { offset: PART_START, size: partMiB << 20 }, (part) => {
    run('mkfs.ntfs', ['-Q', '-F', '-q', part.device]);
    loop.withMount(part.device, work, ['ntfs-3g'], (mnt) => run('cp', ['-r', `${srcDir}/.`, mnt]));
  });
  return image;
}

function viaModule(disk, out) {
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(out);
  const result = spawnSync(process.execPath, [__filename], {
    env: { ...process.env, TAVRODISK_BENCH_CHILD: JSON.stringify({ diskseq: disk.diskseq, out }) },
    stdio: ['ignore', 'ignore', 'inherit', 'pipe'],
    maxBuffer: 1 << 20,
    timeout: 600000,
  });
  if (result.status !== 0) throw new Error(`module run failed: ${result.status} ${result.signal}`);
  return JSON.parse(result.output[3].toString());
}

function ddSeconds(device, bytes) {
  const count = Math.ceil(bytes / (1 << 20));
  return timed(() => run('dd', [`if=${device}`, 'of=/dev/null', 'bs=1M', `skip=${PART_START >> 20}`, `count=${count}`]));
}

function countFiles(dir) {
  let n = 0;
  for (const e of fs.readdirSync(dir, { withFileTypes: true }))
    n += e.isDirectory() ? countFiles(path.join(dir, e.name)) : 1;
  return n;
}

function best(values) {
  return Math.min(...values);
}

function main(work, attach) {
  const files = Number(arg('files', '20000'));
  const fsType = arg('fs', 'fat32');
  const bigMiB = Number(arg('big-mib', '300'));
  const rounds = Number(arg('rounds', '2'));
  console.log(`making ${files} files on ${fsType} and one file of ${bigMiB} MiB in ${work}`);
  const smallBytes = makeSmallTree(path.join(work, 'small'), files);
  const bigBytes = makeBigFile(path.join(work, 'big'), bigMiB);
  const smallDisk = attach(makeDisk(work, 'small', fsType, path.join(work, 'small'), Math.ceil((smallBytes * 1.6) / (1 << 20)) + 64));
  const bigDisk = attach(makeDisk(work, 'big', fsType, path.join(work, 'big'), bigMiB + 64));
  fs.rmSync(path.join(work, 'small'), { recursive: true });
  for (const d of [smallDisk, bigDisk]) run('dd', [`if=${d.device}`, 'of=/dev/null', 'bs=4M']);  // into the page cache

  const out = path.join(work, 'out');
  const sector = String(PART_START / 512);
  const m = [], t = [], d = [];
  for (let r = 0; r < rounds; r++) {
    const mod = viaModule(smallDisk, out);
    if (mod.files !== files) throw new Error(`module recovered ${mod.files} of ${files}`);
    m.push(mod.seconds);
    fs.rmSync(out, { recursive: true, force: true });
    t.push(timed(() => run('tsk_recover', ['-e', '-o', sector, smallDisk.device, out])));
    const written = countFiles(out);
    if (written < files) throw new Error(`tsk_recover wrote ${written} of ${files}`);
    fs.rmSync(out, { recursive: true, force: true });
    d.push(ddSeconds(smallDisk.device, smallBytes));
  }
  const mb = smallBytes / 1e6;
  console.log(`\n${files} files, ${mb.toFixed(0)} MB, best of ${rounds}:`);
  console.log(`  module       ${best(m).toFixed(3)} s  ${(mb / best(m)).toFixed(0)} MB/s  ${(files / best(m)).toFixed(0)} files/s`);
  console.log(`  tsk_recover  ${best(t).toFixed(3)} s  ${(mb / best(t)).toFixed(0)} MB/s  ${(files / best(t)).toFixed(0)} files/s`);
  console.log(`  dd (limit)   ${best(d).toFixed(3)} s  ${(mb / best(d)).toFixed(0)} MB/s`);
  console.log(`  ratio module/tsk_recover speed: ${(best(t) / best(m)).toFixed(2)} (goal >= 1.00)`);
  console.log(`  ratio module/dd speed:          ${(best(d) / best(m)).toFixed(2)}`);

  const inode = run('fls', ['-o', sector, bigDisk.device]).match(/r\/r (\d+)(?:-\d+-\d+)?:\s+big\.bin/)[1];
  const bm = [], bi = [], bd = [];
  let rss;
  for (let r = 0; r < rounds; r++) {
    const mod = viaModule(bigDisk, out);
    bm.push(mod.seconds);
    rss = mod;
    fs.rmSync(out, { recursive: true, force: true });
    fs.mkdirSync(out);
    const target = path.join(out, 'big.bin');
    bi.push(timed(() => {
      const fd = fs.openSync(target, 'w');
      try {
        execFileSync('icat', ['-o', sector, bigDisk.device, inode], { stdio: ['ignore', fd, 'pipe'] });
      } finally {
        fs.closeSync(fd);
      }
    }));
    fs.rmSync(out, { recursive: true, force: true });
    bd.push(ddSeconds(bigDisk.device, bigBytes));
  }
  const bmb = bigBytes / 1e6;
  console.log(`\none file of ${bigMiB} MiB, best of ${rounds}:`);
  console.log(`  module  ${best(bm).toFixed(3)} s  ${(bmb / best(bm)).toFixed(0)} MB/s`);
  console.log(`  icat    ${best(bi).toFixed(3)} s  ${(bmb / best(bi)).toFixed(0)} MB/s`);
  console.log(`  dd      ${best(bd).toFixed(3)} s  ${(bmb / best(bd)).toFixed(0)} MB/s`);
  console.log(`  ratio module/icat speed: ${(best(bi) / best(bm)).toFixed(2)} (goal >= 0.90)`);
  console.log(`  ratio module/dd speed:   ${(best(bd) / best(bm)).toFixed(2)}`);
  console.log(`\nmodule memory (max RSS): ${(rss.rssBeforeKiB / 1024).toFixed(1)} MiB before the copy, ` +
              `${(rss.rssAfterKiB / 1024).toFixed(1)} MiB after copying ${bigMiB} MiB`);
}

if (CHILD_MODE) {
  child().catch((e) => {
    console.error(e);
    process.exit(1);
  });
} else {
  runBench('recover', main);
}
