// Runs one scenario against a fresh module in a child node process: the body is
// an async function (disk, params, tools) whose source is sent to the child; its
// return value comes back as JSON on file descriptor 3, apart from the module's
// log on standard output, which the caller gets too.
//
// tools in the child: sleep(ms); waitFor(test, ms) polls until test() is true;
// waitQuickScan(disk, ms) waits until the quick scan has ended and the engine
// phase begun (the catalog of the walk is then complete); waitScanEnd(disk, ms)
// waits until the scan thread has set both progress values to 100.
//
// TAVRODISK_CHILD_PRELOAD, when set, becomes LD_PRELOAD of the child alone: a
// sanitizer build of the module runs with its runtime preloaded, while the tools
// that the tests run themselves do not.
'use strict';
const { spawn } = require('node:child_process');
const { modulePath } = require('./addon');

const CHILD = `
const fs = require('fs');
const disk = require(process.env.MODULE_PATH);
const params = JSON.parse(process.env.SCENARIO_PARAMS);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(test, ms = 60000, what = 'condition') {
  const until = Date.now() + ms;
  while (!test()) {
    if (Date.now() > until) throw new Error('timed out waiting for ' + what);
    await sleep(20);
  }
}
const tools = {
  sleep, waitFor,
  waitQuickScan: (d, ms) => waitFor(() => { const i = d.GetFileInfo(); return i.deep_scan === 1; }, ms, 'quick scan'),
  waitScanEnd: (d, ms) => waitFor(() => d.GetFileInfo().progress === 100, ms, 'scan end'),
};
const body = eval('(' + process.env.SCENARIO_BODY + ')');
Promise.resolve(body(disk, params, tools)).then(
  (value) => { fs.writeSync(3, JSON.stringify({ value })); },
  (error) => { fs.writeSync(3, JSON.stringify({ error: String(error && error.stack || error) })); },
).finally(() => process.exit(0));
`;

// Resolves to { value, stdout, stderr, status }; rejects when the child fails
// or the scenario throws.
function runScenario(body, params = {}, { timeoutMs = 120000, env = {} } = {}) {
  return new Promise((resolve, reject) => {
    const preload = process.env.TAVRODISK_CHILD_PRELOAD ? { LD_PRELOAD: process.env.TAVRODISK_CHILD_PRELOAD } : {};
    const child = spawn(process.execPath, ['-e', CHILD], {
      env: { ...process.env, ...env, ...preload, MODULE_PATH: modulePath, SCENARIO_BODY: body.toString(),
        SCENARIO_PARAMS: JSON.stringify(params) },
      stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    });
    const out = { stdout: [], stderr: [], result: [] };
    child.stdout.on('data', (d) => out.stdout.push(d));
    child.stderr.on('data', (d) => out.stderr.push(d));
    child.stdio[3].on('data', (d) => out.result.push(d));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      const stdout = Buffer.concat(out.stdout).toString('utf8');
      const stderr = Buffer.concat(out.stderr).toString('utf8');
      const text = Buffer.concat(out.result).toString('utf8');
      if (status !== 0 || !text) {
        reject(new Error(`scenario child ended with ${status} ${signal || ''}\n${stderr}\n${stdout.slice(-4000)}`));
        return;
      }
      const parsed = JSON.parse(text);
      if (parsed.error) {
        reject(new Error(`scenario failed: ${parsed.error}\n${stderr}\n${stdout.slice(-4000)}`));
        return;
      }
      resolve({ value: parsed.value, stdout, stderr, status });
    });
  });
}

module.exports = { runScenario };
