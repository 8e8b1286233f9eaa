#!/usr/bin/env node
// Survival of damaged media: images made from the test fixtures (FAT32 + NTFS
// on MBR, FAT16 + ext4 on GPT, an exFAT volume, an ext4 volume), each copy
// damaged at a fixed seed in one place where its structure lives (the partition
// table, a boot sector or superblock, the FATs / the MFT / the inode table, the
// directory blocks), plus the hostile tables of fixtures/hostile.js, each driven
// through the module in a child process as the application drives it: both
// scan phases, every record of both sides selected, recovery of all of it.
//
// Every run must end within a bound that grows with the device's size; the
// host must never die; the source image must keep its hash; nothing may be
// written outside the recovery folder (the child's working folder and its
// TMPDIR stay empty, the folder holds no links); a file written under its own
// name must be whole (the size of a record of that path), and the count of
// such files must be the run's successfile. The figures of these are printed.
//
//   node scripts/survive.js [images=1000] [firstSeed=1] [keep-folder]
// A failed run's seed alone runs again with images=1 and that seed; a keep
// folder receives the images of the failed runs.
// Needs root (loop devices); TAVRODISK_BUILD_DIR names the build.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const images = require('../fixtures/images');
const loop = require('../fixtures/loop');
const hostile = require('../fixtures/hostile');
const { runScenario } = require('../fixtures/scenario');
const { regionOf, PLACES } = require('./survive_regions');

const { MiB } = images;
const BASES = ['mbr', 'gpt', 'exfat', 'ext4'];

function sha256(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

// What seed n damages: the base, the partition, the place, and how.
function planOf(seed, bases) {
  const random = hostile.generator(seed * 2654435761);
  const base = bases[BASES[seed % BASES.length]];
  const place = PLACES[Math.floor(seed / BASES.length) % PLACES.length];
  const part = base.partitions[Math.floor(random() * base.partitions.length)];
  return { seed, base, place, part, random };
}

// A damaged copy of the plan's base image; its description.
function makeDamaged(work, plan) {
  const image = path.join(work, `damaged-${plan.seed}.img`);
  fs.copyFileSync(plan.base.image, image);
  const [begin, end] = regionOf(image, plan.base, plan.part, plan.place);
  const count = 1 + Math.floor(plan.random() * 16);
  const runs = hostile.damage(image, plan.random, begin, end, { count, maxRun: 1 + Math.floor(plan.random() * 64) });
  return { image, what: `${path.basename(plan.base.image)} ${plan.part.fstype} ${plan.place}: ${runs.length} runs` };
}

// The hostile tables, whatever the seed: the ones whose numbers lie outright.
const HOSTILE = [
  { what: 'MBR cut short past its second partition', make: (bases, image) => {
    fs.copyFileSync(bases.mbr.image, image);
    fs.truncateSync(image, 41 * MiB);  // the second partition starts at the end
  } },
  { what: 'GPT entry at 2^63', make: (bases, image) => {
    fs.copyFileSync(bases.gpt.image, image);
    hostile.setGptEntry(image, 2, 2n ** 63n, 2n ** 63n + 2047n);
  } },
  { what: 'exFAT claiming 2^60 sectors', make: (bases, image) => {
    fs.copyFileSync(bases.exfat.image, image);
    hostile.setExfatVolumeLength(image, 0, 2n ** 60n);
  } },
  { what: 'extended chain of 500 entries', make: (bases, image) => hostile.makeExtendedChain(image, 500) },
];

// Runs in the child: both phases, everything selected, everything recovered.
async function everything(d, p, t) {
  const out = {};
  d.SetTargetPhysicalDisk(p.diskseq);
  out.targeted = d.SetTargetLogicalDisk('-');
  await t.waitScanEnd(d, p.limitMs);
  const files = d.GetFiles(10000000, 1).files;
  out.records = files.map((f) => ({ path: f.filepath + f.filename, size: f.filesize, engine: f.OrphanFile }));
  d.SelectWholeFile(true);
  d.SelectWholeFile_QX(true);
  out.accepted = d.SetRecoverPath(p.out);
  d.SelectFile();
  await t.waitFor(() => d.GetRecoverProgress().progress === 100, p.limitMs, 'recovery end');
  out.progress = d.GetRecoverProgress();
  return out;
}

// Every entry under folder: [relative path, lstat].
function walk(folder, prefix = '') {
  const found = [];
  for (const name of fs.readdirSync(folder)) {
    const full = path.join(folder, name);
    const stat = fs.lstatSync(full);
    found.push([prefix + name, stat]);
    if (stat.isDirectory()) found.push(...walk(full, `${prefix}${name}/`));
  }
  return found;
}

// What the recovery folder says of the run: links (never made), files under
// their own name whose size no record of that path has, and how many there are.
function judgeFolder(out, records) {
  const sizes = new Map();
  for (const r of records) sizes.set(r.path, [...(sizes.get(r.path) || []), r.size]);
  let links = 0;
  let whole = 0;
  let short = 0;
  for (const [rel, stat] of walk(out)) {
    if (stat.isSymbolicLink()) links++;
    if (!stat.isFile() || /\.partial(\.[^./]*)?$/.test(rel)) continue;
    whole++;
    // "name (n).ext" is a free name the recovery chose beside a taken one.
    const named = rel.replace(/ \(\d+\)(?=\.[^./]*$|$)/, '');
    const candidates = sizes.get(named) || sizes.get(path.basename(named)) || [];
    if (candidates.length > 0 && !candidates.includes(stat.size)) short++;
  }
  return { links, whole, short };
}

// One image through the module: its verdict.
async function driveOne(image, what, work) {
  const size = fs.statSync(image).size;
  const limitMs = 10000 + Math.ceil(size / MiB) * 1000;
  const before = sha256(image);
  const out = fs.mkdtempSync(path.join(work, 'out-'));
  const cwd = fs.mkdtempSync(path.join(work, 'cwd-'));
  const tmp = fs.mkdtempSync(path.join(work, 'tmp-'));
  const verdict = { what, crashed: false, hung: false, changed: false, outside: false, toldAsSuccess: false };
  const started = Date.now();
  try {
    await loop.withLoop(image, {}, async (l) => {
      try {
        const { value } = await runScenario(everything, { diskseq: l.diskseq, out, limitMs },
          { timeoutMs: 2 * limitMs + 10000, env: { TMPDIR: tmp }, cwd });
        const folder = judgeFolder(out, value.records);
        const { totalfile, successfile } = value.progress;
        verdict.records = value.records.length;
        verdict.successfile = successfile;
        verdict.totalfile = totalfile;
        verdict.outside = folder.links > 0;
        verdict.toldAsSuccess = folder.short > 0 || successfile > totalfile || folder.whole !== successfile;
        if (verdict.toldAsSuccess) verdict.detail = { ...folder, totalfile, successfile };
      } catch (error) {
        const text = String(error.message);
        verdict.hung = /timed out waiting|SIGKILL/.test(text);
        verdict.crashed = !verdict.hung;
        verdict.detail = text.slice(-3000);
      }
    });
  } finally {
    verdict.ms = Date.now() - started;
    verdict.changed = sha256(image) !== before;
    verdict.outside = verdict.outside || fs.readdirSync(cwd).length > 0 || fs.readdirSync(tmp).length > 0;
    for (const folder of [out, cwd, tmp]) fs.rmSync(folder, { recursive: true, force: true });
  }
  return verdict;
}

function makeBases(work) {
  const bases = {};
  for (const name of BASES) bases[name] = images.builders[name](work);
  return bases;
}

// count images from firstSeed (seeds 1 to 4 are the hostile tables); the
// summary and every run that failed a rule. keep: a folder that receives the
// image of every failed run.
async function survive({ count = 1000, firstSeed = 1, report = () => {}, keep = null } = {}) {
  const work = images.makeWorkDir('survive');
  const summary = { images: 0, crashes: 0, hangs: 0, changed: 0, outside: 0, toldAsSuccess: 0, failed: [], ms: 0,
    records: 0, totalfile: 0, successfile: 0 };
  try {
    const bases = makeBases(work);
    for (let i = 0; i < count; i++) {
      const seed = firstSeed + i;
      let made;
      if (seed >= 1 && seed <= HOSTILE.length) {
        made = { image: path.join(work, `hostile-${seed}.img`), what: HOSTILE[seed - 1].what };
        HOSTILE[seed - 1].make(bases, made.image);
      } else {
        made = makeDamaged(work, planOf(seed, bases));
      }
      const verdict = await driveOne(made.image, `seed ${seed}: ${made.what}`, work);
      const failed = verdict.crashed || verdict.hung || verdict.changed || verdict.outside || verdict.toldAsSuccess;
      if (failed && keep) fs.copyFileSync(made.image, path.join(keep, path.basename(made.image)));
      fs.rmSync(made.image, { force: true });
      summary.images++;
      summary.ms = Math.max(summary.ms, verdict.ms);
      for (const key of ['records', 'totalfile', 'successfile']) summary[key] += verdict[key] || 0;
      summary.crashes += verdict.crashed;
      summary.hangs += verdict.hung;
      summary.changed += verdict.changed;
      summary.outside += verdict.outside;
      summary.toldAsSuccess += verdict.toldAsSuccess;
      if (failed) summary.failed.push(verdict);
      report(verdict);
    }
  } finally {
    images.removeWorkDir(work);
  }
  return summary;
}

module.exports = { survive };

if (require.main === module) {
  const skip = loop.loopSkipReason();
  if (skip) {
    console.log(`survival run skipped: ${skip}`);
  } else {
    const count = Number(process.argv[2] || 1000);
    const firstSeed = Number(process.argv[3] || 1);
    const started = Date.now();
    const keep = process.argv[4] ? path.resolve(process.argv[4]) : null;
    survive({ count, firstSeed, keep, report: (v) => {
      if (v.crashed || v.hung || v.changed || v.outside || v.toldAsSuccess) console.log('FAILED', JSON.stringify(v));
    } }).then((s) => {
      console.log(`images tried ${s.images}, crashes ${s.crashes}, hangs ${s.hangs}, sources changed ${s.changed}, ` +
        `writes outside ${s.outside}, failures told as successes ${s.toldAsSuccess}; ` +
        `${s.records} records listed, ${s.successfile} of ${s.totalfile} files recovered whole; ` +
        `longest run ${(s.ms / 1000).toFixed(1)} s, all in ${((Date.now() - started) / 1000).toFixed(0)} s`);
      if (s.failed.length > 0) process.exitCode = 1;
    }, (error) => {
      console.error(error);
      process.exitCode = 1;
    });
  }
}
