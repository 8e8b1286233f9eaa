// The deep scan of a card whose files lie in pieces: every other file was
// written into the hole of a deleted one and goes on after the next file, then
// the card was quick-formatted. Through the module, end to end: files whose
// format shows where pieces join come back whole, under their names; no file
// comes back under an original's name with other bytes than it; the deleted
// entries that name clusters other files took over are not listed. The quick
// scan of the same card with its files deleted keeps no copy under a name
// whose bytes are not that file.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const images = require('../../fixtures/images');
const loop = require('../../fixtures/loop');
const { runScenario } = require('../../fixtures/scenario');
const card = require('../../fixtures/carve_card');

const skip = loop.loopSkipReason() || false;

// Formats whose pieces the engine joins. (A zip written as a stream, its sizes
// after its data, is not joined.)
const JOINED = /\.(jpg|png|docx|xlsx|pptx|odt)$/;

let work;
let samplesDir;
let samples;
// A camera's worth of every kind: the kinds come in a cycle of odd length, so
// that each kind lies in pieces in every other cycle.
let everyDir;
let every;

before(() => {
  if (skip) return;
  work = images.makeWorkDir('10');
  samplesDir = path.join(work, 'samples');
  samples = card.makeSamples(samplesDir, { totalBytes: 6 << 20, seed: 3 });
  everyDir = path.join(work, 'every');
  every = card.makeSamples(everyDir, { totalBytes: 27 << 20, seed: 3 });
});

after(() => {
  images.removeWorkDir(work);
});

async function scanAndRecoverAll(d, plan, t) {
  d.SetFilter(0, 0, 7, 0, '');
  d.SetTargetPhysicalDisk(plan.diskseq);
  d.SetTargetLogicalDisk('-');
  await t.waitScanEnd(d, 120000);
  const names = d.GetFiles(100000, 1).files.map((f) => f.filename);
  d.SetFilter(0, 0, 0, 0, '');
  d.SelectWholeFile_QX(true);
  d.SetRecoverPath(plan.recover);
  d.SelectFile_QX();
  await t.waitFor(() => d.GetRecoverProgress_QX().progress === 100, 120000, 'engine recovery');
  d.Stop();
  return { names };
}

test('a quick-formatted card with files in two pieces: joined files whole under their names, none corrupt under one', { skip }, async () => {
  const image = path.join(work, 'fragmented.img');
  // Each file of a joined format first of its pair, so that it is the one in pieces.
  const joined = samples.filter((s) => JOINED.test(s.name));
  const others = samples.filter((s) => !JOINED.test(s.name));
  const order = [];
  while (joined.length || others.length) order.push(...[joined.shift(), others.shift()].filter(Boolean));
  const placed = card.makeFragmentedCard(image, 300, samplesDir, order);
  card.quickFormat(image);
  const twoPieces = placed.filter((p) => p.pieces === 2);
  assert.ok(twoPieces.filter((p) => JOINED.test(p.name)).length >= 4, 'the card holds two-piece files to join');
  const recover = fs.mkdtempSync(path.join(work, 'recovered-'));
  const r = await loop.withLoop(image, {}, (disk) => runScenario(scanAndRecoverAll, { diskseq: disk.diskseq, recover }));
  const outputs = new Map(fs.readdirSync(recover).map((n) => [n, fs.readFileSync(path.join(recover, n))]));

  for (const p of twoPieces.filter((x) => JOINED.test(x.name))) {
    assert.ok(outputs.has(p.name), `${p.name} (two pieces) not recovered under its name`);
    assert.ok(outputs.get(p.name).equals(p.bytes), `${p.name} joined wrong`);
  }
  for (const p of placed.filter((x) => x.pieces === 1)) {
    assert.ok(outputs.has(p.name) && outputs.get(p.name).equals(p.bytes), `${p.name} (one piece) not back whole`);
  }
  // Under an original's name only that original.
  const corrupt = placed.filter((p) => outputs.has(p.name) && !outputs.get(p.name).equals(p.bytes)).map((p) => p.name);
  assert.deepStrictEqual(corrupt, [], 'recovered under their names with other bytes');
  // The deleted entries whose clusters other files took over read as other
  // data: they are not listed.
  assert.deepStrictEqual(r.value.names.filter((n) => n.startsWith('DEL_')), []);
});

// Outputs under an original's name with other bytes than it (a deleted FAT
// entry loses its name's first character), and originals of one piece that did
// not come back whole.
function compare(placed, outputs, nameOf) {
  const corrupt = placed.filter((p) => nameOf(p) !== undefined && !outputs.get(nameOf(p)).equals(p.bytes));
  const lost = placed.filter((p) => p.pieces === 1 && !(nameOf(p) !== undefined && outputs.get(nameOf(p)).equals(p.bytes)));
  return { corrupt: corrupt.map((p) => `${p.name} as ${nameOf(p)}`), lost: lost.map((p) => p.name) };
}

test('a quick-formatted card with files of every kind in two pieces: none under its name with other bytes', { skip }, async () => {
  const image = path.join(work, 'every.img');
  const placed = card.makeFragmentedCard(image, 300, everyDir, every);
  card.quickFormat(image);
  const kinds = new Set(placed.filter((p) => p.pieces === 2).map((p) => path.extname(p.name)));
  assert.ok(kinds.size >= 30, `the card holds most kinds in two pieces (${[...kinds]})`);
  const recover = fs.mkdtempSync(path.join(work, 'every-'));
  await loop.withLoop(image, {}, (disk) => runScenario(scanAndRecoverAll, { diskseq: disk.diskseq, recover }));
  const outputs = new Map(fs.readdirSync(recover).map((n) => [n, fs.readFileSync(path.join(recover, n))]));
  // Files of one piece come back whole, under their names or as carved.
  const whole = (p) => [...outputs.keys()].find((n) => outputs.get(n).equals(p.bytes));
  assert.deepStrictEqual(compare(placed, outputs, (p) => (outputs.has(p.name) ? p.name : whole(p))), { corrupt: [], lost: [] });
});

// Runs in the child: the quick scan of the whole card, every file recovered.
async function quickScanAndRecoverAll(d, plan, t) {
  d.SetTargetPhysicalDisk(plan.diskseq);
  d.SetTargetLogicalDisk('-');
  await t.waitQuickScan(d, 60000);
  d.SelectChildAll(0, true);
  d.SetRecoverPath(plan.recover);
  d.SelectFile();
  await t.waitFor(() => d.GetRecoverProgress().progress === 100, 120000, 'quick-scan recovery');
  const progress = d.GetRecoverProgress();
  d.Stop();
  return { progress };
}

test('deleted files in two pieces from the quick scan: kept as name.partial.ext, never under their names', { skip }, async () => {
  const image = path.join(work, 'deleted.img');
  const placed = card.makeFragmentedCard(image, 300, everyDir, every);
  for (const p of placed) loop.run('mdel', ['-i', image, `::${p.path}`], { env: { ...process.env, MTOOLS_SKIP_CHECK: '1' } });
  const recover = fs.mkdtempSync(path.join(work, 'quick-'));
  const r = await loop.withLoop(image, {}, (disk) => runScenario(quickScanAndRecoverAll, { diskseq: disk.diskseq, recover }));
  const outputs = new Map(fs.readdirSync(recover, { recursive: true })
    .filter((n) => fs.statSync(path.join(recover, n)).isFile())
    .map((n) => [path.basename(n), fs.readFileSync(path.join(recover, n))]));
  // A deleted FAT entry loses its first character.
  const named = (p) => [...outputs.keys()].find((n) => n.slice(1) === p.name.slice(1));
  const partial = (p) => [...outputs.keys()].find((n) => n.slice(1) === p.name.slice(1).replace(/\.(\w+)$/, '.partial.$1'));
  assert.deepStrictEqual(compare(placed, outputs, named), { corrupt: [], lost: [] });
  const twoPieces = placed.filter((x) => x.pieces === 2 && JOINED.test(x.name));
  assert.ok(twoPieces.length > 0);
  for (const p of twoPieces) assert.ok(partial(p) !== undefined, `${p.name} (two pieces) not kept as a partial copy`);
  assert.ok(r.value.progress.successfile < r.value.progress.totalfile, 'the damaged copies count as failed');
});
