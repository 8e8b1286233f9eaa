// Teardown while the addon's threads run: a worker_threads Worker (an
// environment of its own, hence an addon of its own) is terminated in the middle
// of a quick scan, a deep scan, a paused deep scan, a recovery and a preview, and
// plain node processes end their script while a scan runs. Every host process
// must live on, keep working and exit by itself, with no crash and no addon
// left behind for a thread that would not stop.
//
// Each scenario runs in a child node process (the host). The host loads the
// module itself only after the Worker is gone, so the Worker's environment is
// the only one that has used the library when it is torn down. The module's
// log (the host's standard output) holds the lines of the Worker's addon too;
// results come back as JSON lines on file descriptor 3.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const images = require('../../fixtures/images');
const loop = require('../../fixtures/loop');
const { modulePath } = require('../../fixtures/addon');

const skip = loop.loopSkipReason() || false;
const MiB = images.MiB;

// Runs inside the Worker: starts what plan.mode asks for, reports 'ready' once
// it runs, and keeps the Worker busy until it is terminated.
async function workerBody(plan, post) {
  const fs = require('fs');
  const path = require('path');
  const d = require(plan.modulePath);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const waitFor = async (what, test, ms = 20000) => {
    for (const until = Date.now() + ms; !test(); await sleep(2))
      if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
  };
  const grown = (file) => {
    const stat = fs.statSync(file, { throwIfNoEntry: false });
    return stat !== undefined && stat.isFile() && stat.size > 0;
  };
  const filesUnder = (dir) => fs.readdirSync(dir, { recursive: true }).map((name) => path.join(dir, name));
  setInterval(() => {}, 1000);  // the Worker must not end by itself
  d.SetTargetPhysicalDisk(plan.diskseq);
  if (d.SetTargetLogicalDisk('-') !== true) throw new Error('the target was refused');

  if (plan.mode === 'quick') {
    // Each poll holds the catalog's lock while it counts: polled between every
    // two tasks, the walk runs on slowly, well past the report. A poll loop that
    // never yields would see the termination late (V8 and Node-API's doing).
    for (let told = false; ; await new Promise(setImmediate)) {
      const info = d.GetFileInfo();
      if (info.deep_scan === 1) throw new Error('the quick scan ended before the teardown');
      if (!told && info.count >= 1000) post({ ready: (told = true) });
    }
  }
  if (plan.mode === 'deep' || plan.mode === 'paused') {
    await waitFor('the deep scan', () => d.GetFileInfo().deep_scan === 1);
    await sleep(100);
    if (plan.mode === 'paused') d.Pause();
    post({ ready: true, paused: d.GetPauseSatus() });
    return;
  }
  // recover, preview: a copy of the large file once the scan is over.
  await waitFor('the scan end', () => d.GetFileInfo().progress === 100);
  const file = d.GetFiles(100000, 1).files.find((f) => f.filename === plan.name);
  if (!file) throw new Error(`${plan.name} is not in the catalog`);
  if (plan.mode === 'recover') {
    d.SelectWholeFile(true);
    d.SetRecoverPath(plan.out);
    d.SelectFile();
    await waitFor('the recovered copy', () => grown(plan.copy));
  } else {
    d.PreviewFile(file.filetype, file.filenumber);
    await waitFor('the preview copy', () => filesUnder(plan.tmp).some(grown));
  }
  post({ ready: true });
}

// The host program. plan.worker: a Worker runs workerBody and is terminated once
// ready; the host then loads the module, calls methods on its own addon and,
// with plan.hostScan, scans the same disk up to the engine phase. Without
// plan.worker the host itself targets the disk and, at plan.endAt ('start': at
// once, 'walk': during the quick scan, 'deep': once the deep scan runs), lets
// its script end, or calls process.exit(plan.exitCode) when the plan has one.
const HOST = `
const fs = require('fs');
const { Worker } = require('worker_threads');
const plan = JSON.parse(process.env.TEARDOWN_PLAN);
const report = (o) => fs.writeSync(3, JSON.stringify(o) + '\\n');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sizeOf = (file) => (fs.existsSync(file) ? fs.statSync(file).size : -1);

async function host() {
  if (plan.worker) {
    const worker = new Worker(
      'const { parentPort, workerData } = require("worker_threads");' +
      'const body = eval("(" + workerData.body + ")");' +
      'body(workerData.plan, (m) => parentPort.postMessage(m))' +
      '.catch((e) => parentPort.postMessage({ error: String(e && e.stack || e) }));',
      { eval: true, workerData: { plan, body: process.env.WORKER_BODY } });
    const message = await new Promise((resolve, reject) => {
      worker.once('message', resolve);
      worker.once('error', reject);
      worker.once('exit', (code) => reject(new Error('the Worker ended by itself with ' + code)));
    });
    if (message.error) throw new Error('Worker: ' + message.error);
    const started = Date.now();
    await worker.terminate();
    report({ message, terminateMs: Date.now() - started });
    if (plan.copy) {
      // What was copied up to the teardown stays under plan.kept.
      const first = sizeOf(plan.kept);
      await sleep(300);
      report({ copySize: first, copySizeLater: sizeOf(plan.kept), copyLeft: sizeOf(plan.copy) });
    }
  }
  const d = require(plan.modulePath);
  if (plan.worker) {
    const info = d.GetFileInfo();
    report({ hostCount: info.count, hostRunning: d.IsRunning() });
  }
  if (plan.hostScan || plan.endAt) {
    d.SetTargetPhysicalDisk(plan.diskseq);
    report({ targeted: d.SetTargetLogicalDisk('-') });
    // During the walk the host polls between every two tasks, which slows the
    // walk down (see the Worker's quick scan); otherwise every millisecond.
    const phase = plan.endAt || 'deep';
    const reached = { start: () => true, walk: (i) => i.count >= 1000, deep: (i) => i.deep_scan === 1 }[phase];
    const pause = phase === 'walk' ? () => new Promise(setImmediate) : () => sleep(1);
    for (const until = Date.now() + 20000; ; await pause()) {
      const info = d.GetFileInfo();
      if (phase === 'walk' && info.deep_scan === 1) throw new Error('the quick scan ended before the exit');
      if (reached(info)) break;
      if (Date.now() > until) throw new Error('the host scan did not reach ' + phase);
    }
    report({ hostCount: d.GetFileInfo().count });
    if (plan.hostScan) d.Stop();
    if (plan.exitCode !== undefined) {
      report({ done: true });
      process.exit(plan.exitCode);
    }
  }
}
host().then(() => report({ done: true }), (e) => { report({ error: String(e && e.stack || e) }); process.exitCode = 1; });
`;

// Spawns the host and resolves with its exit status and signal, its log and
// the merged report; a host still alive after timeoutMs is killed, and that
// counts as a hang.
function runHost(plan, { env = {}, timeoutMs = 40000 } = {}) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', HOST], {
      env: { ...process.env, ...env, TEARDOWN_PLAN: JSON.stringify({ modulePath, ...plan }),
        WORKER_BODY: workerBody.toString() },
      stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    });
    const out = { stdout: [], stderr: [], fd3: [] };
    child.stdout.on('data', (b) => out.stdout.push(b));
    child.stderr.on('data', (b) => out.stderr.push(b));
    child.stdio[3].on('data', (b) => out.fd3.push(b));
    const started = Date.now();
    let hung = false;
    const timer = setTimeout(() => { hung = true; child.kill('SIGKILL'); }, timeoutMs);
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      const lines = Buffer.concat(out.fd3).toString('utf8').split('\n').filter(Boolean);
      resolve({ status, signal, hung, ms: Date.now() - started, report: Object.assign({}, ...lines.map((l) => JSON.parse(l))),
        stdout: Buffer.concat(out.stdout).toString('utf8'), stderr: Buffer.concat(out.stderr).toString('utf8') });
    });
  });
}

const occurrences = (text, part) => text.split(part).length - 1;
// The scan lines of a host's log and its report, for messages.
const scanLog = (r) => `${JSON.stringify(r.report)}\n${r.stdout.split('\n').filter((l) => /scan|Scan|Stop/.test(l)).join('\n')}`;

// The host lived and left by itself, cleanly, and no addon was left behind.
function assertCleanExit(r, status = 0) {
  const context = `status ${r.status}, signal ${r.signal}, ${r.ms} ms\n${r.stderr}\n${r.stdout.slice(-3000)}`;
  assert.ok(!r.hung, `the host did not exit by itself: ${context}`);
  assert.strictEqual(r.signal, null, `the host died: ${context}`);
  assert.strictEqual(r.report.error, undefined, `the scenario failed: ${context}`);
  assert.strictEqual(r.status, status, context);
  assert.strictEqual(r.report.done, true, context);
  assert.doesNotMatch(r.stderr, /still running at teardown|AddressSanitizer|Segmentation|Aborted|FATAL ERROR/, context);
}

describe('teardown while the addon\'s threads run', { skip }, () => {
  let work;
  let many;  // many small files, and 1 GiB for the deep scan
  let big;  // one large file to copy
  let manyLoop;
  let bigLoop;
  const MANY_FILES = 50 * 1000;
  const BIG_SIZE = 256 * MiB;

  // ext4 written through a mount of its loop device (then detached again).
  function makeExt4(name, sizeMiB, mkfsArgs, fill) {
    const image = path.join(work, `${name}.img`);
    fs.writeFileSync(image, '');
    fs.truncateSync(image, sizeMiB * MiB);
    loop.run('mkfs.ext4', ['-q', '-F', ...mkfsArgs, image]);
    loop.withLoop(image, {}, (l) => loop.withMount(l.device, work, ['mount', '-t', 'ext4'], fill));
    return image;
  }

  before(() => {
    work = images.makeWorkDir('teardown');
    many = makeExt4('many', 1024, ['-N', String(MANY_FILES + 10000)], (dir) => {
      for (let d = 0; d < MANY_FILES / 1000; d++) {
        fs.mkdirSync(path.join(dir, `d${d}`));
        for (let i = 0; i < 1000; i++) fs.writeFileSync(path.join(dir, `d${d}`, `f${i}.txt`), `${d}/${i}\n`);
      }
    });
    big = makeExt4('big', 320, [], (dir) => {
      fs.mkdirSync(path.join(dir, 'big'));
      const chunk = images.fileContent('big/huge.bin', 4 * MiB);
      const fd = fs.openSync(path.join(dir, 'big', 'huge.bin'), 'w');
      try {
        for (let done = 0; done < BIG_SIZE; done += chunk.length) fs.writeSync(fd, chunk);
      } finally {
        fs.closeSync(fd);
      }
    });
    manyLoop = loop.attach(many, { readOnly: true });
    bigLoop = loop.attach(big, { readOnly: true });
  });

  after(() => {
    for (const l of [manyLoop, bigLoop]) if (l) l.detach();
    images.removeWorkDir(work);
  });

  test('a Worker terminated during the quick scan; the host then scans the same disk', async () => {
    const r = await runHost({ worker: true, mode: 'quick', diskseq: manyLoop.diskseq, hostScan: true });
    assertCleanExit(r);
    // The Worker's walk ended at the stop request: its engine phase never began.
    assert.strictEqual(occurrences(r.stdout, `ScanReal ${manyLoop.device}\n`), 2, scanLog(r));
    assert.strictEqual(occurrences(r.stdout, 'Scan_QX_Thread() call'), 1, `only the host's: ${scanLog(r)}`);
    assert.strictEqual(r.report.hostRunning, false);
    assert.strictEqual(r.report.targeted, true);
    assert.strictEqual(r.report.hostCount, MANY_FILES, 'the host catalogs the whole disk');
  });

  for (const mode of ['deep', 'paused']) {
    test(`a Worker terminated during the deep scan (${mode === 'paused' ? 'paused' : 'running'})`, async () => {
      const r = await runHost({ worker: true, mode, diskseq: manyLoop.diskseq });
      assertCleanExit(r);
      assert.strictEqual(r.report.message.paused, mode === 'paused');
      assert.match(r.stdout, /RealThreadDoScan\n/);
      assert.match(r.stdout, /deep scan stopped/, 'the engine was told to stop');
      assert.strictEqual(r.report.hostCount, 0, 'the host has an addon of its own');
    });
  }

  test('a Worker terminated during a recovery: the copy stops, kept as partial, and the host lives on', async () => {
    const out = fs.mkdtempSync(path.join(work, 'recover-'));
    const copy = path.join(out, 'big', 'huge.bin');
    const kept = path.join(out, 'big', 'huge.partial.bin');
    const r = await runHost({ worker: true, mode: 'recover', diskseq: bigLoop.diskseq, name: 'huge.bin', out, copy,
                              kept });
    assertCleanExit(r);
    assert.ok(r.report.copySize > 0 && r.report.copySize < BIG_SIZE, `a copy cut short (${r.report.copySize})`);
    assert.strictEqual(r.report.copyLeft, -1, 'no copy cut short bears the file\'s own name');
    assert.strictEqual(r.report.copySizeLater, r.report.copySize, 'nothing writes after the teardown');
  });

  test('a Worker terminated during a preview copy leaves nothing in TMPDIR', async () => {
    const tmp = fs.mkdtempSync(path.join(work, 'tmp-'));
    // The desktop opener must not run from a test: a stand-in that does nothing.
    const bin = fs.mkdtempSync(path.join(work, 'bin-'));
    fs.writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
    const r = await runHost({ worker: true, mode: 'preview', diskseq: bigLoop.diskseq, name: 'huge.bin', tmp },
      { env: { TMPDIR: tmp, PATH: `${bin}:${process.env.PATH}` } });
    assertCleanExit(r);
    // The Worker's addon was the last of the process: its private folder went with it.
    assert.deepStrictEqual(fs.readdirSync(tmp, { recursive: true }), []);
  });

  // A plain process whose script ends while its scan runs: nothing of the
  // module keeps it up, and its teardown stops the scan. process.exit() tears
  // no environment down: the threads must stop before the static tables that
  // they read are destroyed.
  const ends = [
    { endAt: 'start', what: 'ends its script as its scan starts' },
    { endAt: 'deep', what: 'ends its script during the deep scan', stopped: true },
    { endAt: 'walk', exitCode: 3, what: 'calls process.exit() during the quick scan', walkEnded: true },
    { endAt: 'deep', exitCode: 3, what: 'calls process.exit() during the deep scan', stopped: true },
  ];
  for (const end of ends) {
    test(`a process that ${end.what}`, async () => {
      const r = await runHost({ endAt: end.endAt, exitCode: end.exitCode, diskseq: manyLoop.diskseq },
        { timeoutMs: 20000 });
      assertCleanExit(r, end.exitCode || 0);
      assert.strictEqual(r.report.targeted, true);
      // The exit can come between the engine phase's start and its engine scan's:
      // the scan is then never started. One that started was told to stop.
      if (end.stopped && /engine: deep scan of/.test(r.stdout)) assert.match(r.stdout, /deep scan stopped/);
      // The walk was stopped and ended before the process did, its engine phase skipped.
      if (end.walkEnded) {
        assert.match(r.stdout, /bOpenFlag=1\n/);
        assert.doesNotMatch(r.stdout, /Scan_QX_Thread\(\) call/);
      }
    });
  }
});
