// Selection on the quick-scan side, over the catalog of a real two-partition
// disk: each list holds its own copy of a record and is flagged by itself, so
// what one method flags shows in some lists and not in others. The lists are
// observed through GetFiles after SetFilter rebuilds the filtered list from the
// list wanted, and through the counts of GetInfoWhenSelect.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const images = require('../../fixtures/images');
const loop = require('../../fixtures/loop');
const { runScenario } = require('../../fixtures/scenario');

const skip = loop.loopSkipReason() || false;

let work;
let disk;

before(() => {
  if (skip) return;
  work = images.makeWorkDir('04-selection');
  disk = loop.attach(images.builders.mbr(work).image, { readOnly: true });
});

after(() => {
  if (disk) disk.detach();
  images.removeWorkDir(work);
});

// Runs in the child: each step is [method, ...arguments]. Three steps report:
// 'files' the selected names of the filtered list, 'info' the counts of
// GetInfoWhenSelect, ['value', method, ...] what the method returns.
async function steps(d, { diskseq, plan }, t) {
  d.SetTargetPhysicalDisk(diskseq);
  d.SetTargetLogicalDisk('-');
  await t.waitQuickScan(d, 30000);
  const all = d.GetFiles(100000, 1).files;
  // Records whose metadata address no other record shares.
  const unique = all.filter((f) => all.filter((g) => g.filenumber === f.filenumber).length === 1);
  const byName = (name) => unique.find((f) => f.filepath + f.filename === name);
  const observed = [];
  for (const [method, ...args] of plan) {
    if (method === 'files') {
      observed.push(d.GetFiles(100000, 1).files.filter((f) => f.selected).map((f) => f.filepath + f.filename).sort());
    } else if (method === 'info') {
      const info = d.GetInfoWhenSelect();
      observed.push([info.count, info.countofselected, info.sizeofselected]);
    } else if (method === 'SelectSingleFile') {
      const [name, filetype, selected] = args;
      const f = byName(name);
      d.SelectSingleFile(filetype === null ? f.filetype : filetype, f.filenumber, selected);
    } else if (method === 'value') {
      observed.push(d[args[0]](...args.slice(1)));
    } else {
      d[method](...args);
    }
  }
  d.Stop();
  return { observed, known: all.length, bytes: all.reduce((s, f) => s + f.filesize, 0) };
}

// A picture whose metadata address no record of the other partition shares.
const IMG = 'P1/DCIM/$thumbs.jpg';
const IMG_SIZE = 900;
const MOVIES = ['P1/DCIM/100CANON/MVI_0003.mov', 'P2/DCIM/100CANON/MVI_0003.mov'];

test('a single file is flagged in each list that holds it, the filtered list only for its own kind', { skip }, async () => {
  const plan = [
    ['SelectSingleFile', IMG, 256, true],   // the number matches, the kind does not
    ['files'], ['info'],
    ['SelectSingleFile', IMG, null, true],
    ['files'], ['info'],
    ['SetFilter', 0, 0, 2, 0, ''],        // the filtered list, rebuilt from the picture list
    ['files'],
    ['SetFilter', 0, 0, 0, 0, ''],
    ['SelectSingleFile', IMG, null, false],
    ['files'], ['info'],
  ];
  const { value, stdout } = await runScenario(steps, { diskseq: disk.diskseq, plan });
  const [wrongKind, wrongInfo, rightKind, rightInfo, pictures, cleared, clearedInfo] = value.observed;
  assert.deepStrictEqual(wrongKind, [], 'the filtered list matches on the kind too');
  assert.deepStrictEqual(wrongInfo, [value.known, 1, IMG_SIZE], 'the quick-scan list matches on the number alone');
  assert.deepStrictEqual(rightKind, [IMG]);
  assert.deepStrictEqual(rightInfo, [value.known, 1, IMG_SIZE]);
  assert.deepStrictEqual(pictures, [IMG], 'the kind list of the file was flagged too');
  assert.deepStrictEqual(cleared, []);
  assert.deepStrictEqual(clearedInfo, [value.known, 0, 0]);
  assert.match(stdout, /SelectSingleFile_TSK\(\) call \nfiletype=256 filenum=\d+ bSelected=1\n/);
});

test('whole-list selection follows the filter, and SelectChildAll undoes it', { skip }, async () => {
  const plan = [
    ['SelectWholeFile', true], ['info'],     // no filter: every list, every record
    ['SelectWholeFile', false], ['info'],
    ['SetFilter', 0, 0, 0, 2, ''],           // 512 KiB to 1 MiB: the two movies
    ['SelectWholeFile', true], ['files'], ['info'],
    ['SetFilter', 0, 0, 1, 0, ''],           // the video list kept its flags
    ['files'],
    ['SetFilter', 0, 0, 0, 2, ''],
    ['SelectChildAll', 0, false], ['info'],
    ['value', 'GetSelectState'], ['value', 'SelectAllFile'], ['info'],
  ];
  const { value, stdout } = await runScenario(steps, { diskseq: disk.diskseq, plan });
  const o = value.observed;
  assert.deepStrictEqual(o[0], [value.known, value.known, value.bytes]);
  assert.deepStrictEqual(o[1], [value.known, 0, 0]);
  assert.deepStrictEqual(o[2], MOVIES);
  assert.deepStrictEqual(o[3], [value.known, 2, 2 * 614400]);
  assert.deepStrictEqual(o[4], [], 'a size filter leaves the kind lists as they were');
  assert.deepStrictEqual(o[5], [value.known, 0, 0]);
  assert.deepStrictEqual(o.slice(6), [false, 'world', [value.known, 0, 0]]);
  assert.match(stdout, /SelectWholeFile_TSK\(\) call \nbSelected=1\n/);
  assert.match(stdout, /SelectChildAll\(\) call \ntype=0\nbCheck=0\n/);
  assert.match(stdout, /GetSelectState\(\) call bIsSelectingAllFile=0\n/);
});
