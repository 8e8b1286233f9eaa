// The drive list as the module logs it, the callback channel (SetCallback, Test),
// the reactions to loop devices that the test attaches and detaches while a child
// holds the module, and what happens when libudev or libblkid calls fail.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { modulePath } = require('../../fixtures/addon');
const { runScenario } = require('../../fixtures/scenario');
const loop = require('../../fixtures/loop');
const {
  makePartitionedImage, parseDriveLog, reportedDevices, startCallbackChild, buildFaultShim,
} = require('./helpers/drives-fixtures');

// node:test reports a test with skip: null as skipped, though it runs it.
const skipLoop = loop.loopSkipReason() || false;

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrodisk-drives-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Attaches image for the rest of test t.
function attachFor(t, image, options) {
  const attached = loop.attach(image, options);
  t.after(() => attached.detach());
  return attached;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const loadAndReturn = async () => 'loaded';

// Two seconds between an arrival's two "test" calls, as the children's stamps
// can show them: the timer counts its 2000 ms on libuv's clock, cut to whole
// milliseconds, and Date.now() cuts too, so the stamps may lie 1999 apart.
const kSecondTestMs = 1999;

test('a script that sets a callback and returns exits by itself', () => {
  const script = `const a = require(${JSON.stringify(modulePath)}); a.SetCallback(() => {}); a.Test();`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 20000 });
  assert.strictEqual(child.signal, null, 'the child had to be killed: something keeps its event loop alive');
  assert.strictEqual(child.status, 0, child.stderr);
  assert.match(child.stdout, /SetCallback\(\) call \n/);
});

test('Test calls the callback with "hello" and (2, "hello"); SetCallback replaces it', async () => {
  const { value, stdout } = await runScenario(async (a, params, { sleep: wait }) => {
    const calls = [];
    a.Test(); // no callback yet: nothing to call, nothing crashes
    a.SetCallback((...args) => calls.push(['first', ...args]));
    a.Test();
    a.SetCallback((...args) => calls.push(['second', ...args]));
    a.Test();
    let error = null;
    try {
      a.SetCallback(42);
    } catch (e) {
      error = e.message;
    }
    a.Test(); // the failed SetCallback left no callback
    await wait(500);
    return { calls, error };
  });
  assert.deepStrictEqual(value.calls, [['first', 'hello'], ['first', 2, 'hello'], ['second', 'hello'],
    ['second', 2, 'hello']]);
  assert.ok(value.error, 'SetCallback(42) throws');
  const statuses = [...stdout.matchAll(/^status=(\d+)$/gm)].map((m) => Number(m[1]));
  assert.deepStrictEqual(statuses, [1, 1, 0, 0, 0, 0, 1, 1]);
  assert.strictEqual((stdout.match(/^Test\(\) call $/gm) || []).length, 4);
  assert.strictEqual((stdout.match(/^SetCallback\(\) call $/gm) || []).length, 3);
});

test('the callback is module-wide and goes with the worker environment that set it', async () => {
  const { value, stdout } = await runScenario(async (a, params, { sleep: wait }) => {
    const { Worker } = require('worker_threads');
    const heard = [];
    const worker = new Worker(`
      const { parentPort } = require('worker_threads');
      const a = require(${JSON.stringify(params.modulePath)});
      a.SetCallback((...args) => parentPort.postMessage(args));
      parentPort.postMessage('set');
      parentPort.once('message', () => process.exit(0));`, { eval: true });
    worker.on('message', (m) => heard.push(m));
    while (!heard.includes('set')) await wait(20);
    a.Test(); // this environment queues through the worker's callback
    const isDeviceCall = (m) => Array.isArray(m) && m.length === 1 && m[0] === 'test';
    while (heard.filter((m) => !isDeviceCall(m)).length < 3) await wait(20);
    worker.postMessage('end');
    await new Promise((resolve) => worker.on('exit', resolve));
    a.Test(); // the worker's function is gone with it: nothing to call
    const own = [];
    a.SetCallback((...args) => own.push(args));
    a.Test();
    await wait(300);
    return { heard, own };
  }, { modulePath });
  // Disks that other processes attach or detach meanwhile reach whichever
  // callback is set, as "test": those calls are not the ones under test.
  const notDeviceCall = (m) => !(Array.isArray(m) && m.length === 1 && m[0] === 'test');
  assert.deepStrictEqual(value.heard.filter(notDeviceCall), ['set', ['hello'], [2, 'hello']]);
  assert.deepStrictEqual(value.own.filter(notDeviceCall), [['hello'], [2, 'hello']]);
  const statuses = [...stdout.matchAll(/^status=(\d+)$/gm)].map((m) => Number(m[1]));
  assert.deepStrictEqual(statuses, [0, 0, 1, 1, 0, 0]);
});

test('the drive-list log shows a loop device and a mounted partition of it', { skip: skipLoop }, async (t) => {
  const dir = tempDir(t);
  const image = makePartitionedImage(dir, 'disk.img', 'gpt');
  const disk = attachFor(t, image, { readOnly: true });
  const partition = attachFor(t, image, { offset: 1 << 20, size: 8 << 20 });
  loop.run('mkfs.ext4', ['-q', '-F', partition.device]);
  const folder = path.join(dir, 'mount point');
  fs.mkdirSync(folder);
  loop.run('mount', [partition.device, folder]);
  let stdout;
  try {
    ({ stdout } = await runScenario(loadAndReturn));
  } finally {
    loop.unmount(folder);
  }
  const records = parseDriveLog(stdout);
  assert.ok(records.length > 0 && records.every((r) => r.closedByEmptyLine), stdout);
  const whole = records.find((r) => r.device === disk.device);
  assert.deepStrictEqual(whole, {
    enumerator: 'ROOT', busType: 'FILEBACKEDVIRTUAL', busVersion: '', device: disk.device,
    deviceNumber: String(disk.diskseq), devicePath: `/sys/devices/virtual/block/${disk.name}`,
    description: image, partitionTableType: 'gpt', mountpoints: '', closedByEmptyLine: true,
  });
  const part = records.find((r) => r.device === partition.device);
  assert.ok(part, `${partition.device} is listed`);
  assert.strictEqual(part.deviceNumber, String(partition.diskseq));
  assert.strictEqual(part.partitionTableType, '');
  assert.strictEqual(part.mountpoints, `${folder}/ `);
});

// One run of the device scenario in a fresh child; the times and callbacks it
// saw, and the child's log.
async function deviceScenario(t, image) {
  const child = startCallbackChild();
  t.after(() => child.kill());
  await child.waitFor((e) => e.ready, 20000, 'child start');
  const tests = () => child.callbacks().filter((e) => e.callback[0] === 'test');
  const seen = {};

  // Nothing targeted: an arrival gives "test" twice, a removal once.
  const first = attachFor(t, image);
  await child.waitFor(() => tests().length >= 2, 10000, 'two "test" calls');
  seen.arrivalTests = tests().slice(0, 2);
  first.detach();
  await child.waitFor(() => tests().length >= 3, 10000, 'a "test" call for the removal');

  // A disk is targeted: an arrival calls nothing; the loss of that disk "lost" once.
  const target = attachFor(t, image);
  await child.waitFor(() => tests().length >= 5, 10000, 'two "test" calls for the second arrival');
  await child.command(`target ${target.diskseq}`);
  const before = child.callbacks().length;
  const other = attachFor(t, image, { readOnly: true });
  await sleep(1500);
  seen.afterTargetedArrival = child.callbacks().slice(before);
  target.detach();
  await child.waitFor((e) => e.callback && e.callback[0] === 'lost', 10000, '"lost"');
  await sleep(1000); // the kernel tells a detach twice
  seen.afterLoss = child.callbacks().slice(before).map((e) => e.callback);
  // With the target gone, any later removal tells "lost" again.
  other.detach();
  await child.waitFor(() => child.callbacks().length > before + 1, 10000, '"lost" for a later removal');

  const { status, stdout } = await child.end();
  assert.strictEqual(status, 0);
  // Exactly our arrivals and removals, in order: a loop device that another
  // process attached and detached meanwhile may have had the very name that
  // one of ours got, and the watcher tells each appearance and each
  // disappearance once.
  const mine = [first, first, target, other, target, other].map((d) => `/sys/devices/virtual/block/${d.name}`);
  seen.disturbed = reportedDevices(stdout).join('\n') !== mine.join('\n');
  return { seen, stdout, first, target };
}

test('arrivals, removals and the loss of the targeted disk reach the callback', { skip: skipLoop }, async (t) => {
  const dir = tempDir(t);
  const image = makePartitionedImage(dir, 'events.img', 'dos');
  // Loop devices that others attach meanwhile call the callback too: such a run
  // says nothing about ours and is made again.
  let run;
  for (let attempt = 0; attempt < 3 && (!run || run.seen.disturbed); attempt++) run = await deviceScenario(t, image);
  if (run.seen.disturbed) {
    t.skip('other loop devices came and went during every run');
    return;
  }
  const { seen, stdout, first, target } = run;
  const [one, two] = seen.arrivalTests;
  assert.ok(two.at - one.at >= kSecondTestMs, `second "test" ${two.at - one.at} ms after the first`);
  assert.deepStrictEqual(seen.afterTargetedArrival, []);
  assert.deepStrictEqual(seen.afterLoss, [['lost']]);
  assert.ok(stdout.includes(`new device    : /sys/devices/virtual/block/${first.name}\n`), stdout);
  assert.ok(stdout.includes(`device removed: /sys/devices/virtual/block/${first.name}\nm_physicaldisk: -1\n`));
  assert.ok(stdout.includes(`device removed: /sys/devices/virtual/block/${target.name}\n` +
    `m_physicaldisk: ${target.diskseq}\ndevice is lost\n`), stdout);
});

test('an arrival never holds the JavaScript thread while the second "test" waits', { skip: skipLoop }, async (t) => {
  const dir = tempDir(t);
  const image = makePartitionedImage(dir, 'arrival.img', 'dos');
  const child = startCallbackChild();
  t.after(() => child.kill());
  await child.waitFor((e) => e.ready, 20000, 'child start');
  await child.command('gap reset');
  const first = attachFor(t, image, { readOnly: true });
  const tests = () => child.callbacks().filter((e) => e.callback[0] === 'test');
  await child.waitFor(() => tests().length >= 2, 10000, 'two "test" calls');
  const [one, two] = tests();
  const { longestGap } = await child.command('gap');
  // The pending timer keeps no process alive: the child ends as soon as its input does.
  const second = attachFor(t, image, { readOnly: true });
  await child.waitFor(() => tests().length >= 3, 10000, 'the first "test" of another arrival');
  const started = Date.now();
  const { status, stdout } = await child.end();
  const exitMs = Date.now() - started;
  // Exactly our two arrivals: a loop device that another process attached and
  // detached meanwhile may have had the very name that ours got next.
  const mine = [first, second].map((d) => `/sys/devices/virtual/block/${d.name}`);
  if (reportedDevices(stdout).join('\n') !== mine.join('\n')) {
    t.skip('other loop devices came and went during the run');
    return;
  }
  assert.strictEqual(status, 0);
  assert.ok(two.at - one.at >= kSecondTestMs, `second "test" ${two.at - one.at} ms after the first`);
  assert.ok(longestGap < 1000, `the 50 ms interval stood still for ${longestGap} ms`);
  assert.ok(exitMs < 1500, `the child took ${exitMs} ms to end: it waited for the second "test"`);
});

test('failing libudev and libblkid calls leave fields empty or disks out, never a crash', async (t) => {
  const dir = tempDir(t);
  const shim = buildFaultShim(dir);
  if (!shim) {
    t.skip('no C compiler for the fault library');
    return;
  }
  const withFault = (fault) => runScenario(async (a) => a.Test(), {}, {
    env: { LD_PRELOAD: shim, DRIVES_FAULT: fault },
  });

  // No monitor: the module loads, says why, and carries on without device events.
  const noMonitor = await withFault('monitor');
  assert.strictEqual(noMonitor.value, 'world');
  assert.match(noMonitor.stderr, /DeviceNotificationImpl::Init\(\) error: Could not create/);
  assert.match(noMonitor.stdout, /gouzao pTest=/);

  // Without disk sequence numbers no disk can be named: none is listed.
  const noDiskseq = await withFault('sysattr:diskseq');
  assert.deepStrictEqual(parseDriveLog(noDiskseq.stdout), []);

  if (skipLoop) return;
  const image = makePartitionedImage(dir, 'faults.img', 'gpt');
  const disk = attachFor(t, image);
  const find = (result) => parseDriveLog(result.stdout).find((r) => r.device === disk.device);
  assert.strictEqual(find(await withFault('blkid')).partitionTableType, '');
  assert.strictEqual(find(await withFault('sysattr:loop/backing_file')).description, '');
  assert.strictEqual(find(await withFault('none')).partitionTableType, 'gpt');

  // Events without an action are dropped.
  const child = startCallbackChild({ LD_PRELOAD: shim, DRIVES_FAULT: 'action' });
  t.after(() => child.kill());
  await child.waitFor((e) => e.ready, 20000, 'child start');
  const extra = attachFor(t, image, { readOnly: true });
  await sleep(1500);
  extra.detach();
  await sleep(500);
  const { status, stdout } = await child.end();
  assert.strictEqual(status, 0);
  assert.deepStrictEqual(child.callbacks(), []);
  assert.ok(!stdout.includes('new device'), stdout);
});
