// The 32-bit Windows module loaded by the 32-bit Windows node.exe under wine,
// from a host executable of another name than node.exe (the module binds
// Node-API to whichever process loaded it). The Sleuth Kit here is the
// stand-in libtsk.dll built beside the module (test/win32/tsk_stub.cpp: every
// call fails with a Sleuth Kit error), the one stand-in for The Sleuth Kit in
// the tests, so this test asks only what needs no file system: the 51 methods
// in order, the minor methods, GetLanguage from the registry of the test's
// wine prefix, a Worker that loads and ends, and the process ending by itself.
// Run by scripts/test-win32.sh, which names the build and the node.exe.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { METHODS, KEY } = require('../../fixtures/module_surface');

const buildDir = process.env.TAVRODISK_WIN32_BUILD;
const nodeExe = process.env.TAVRODISK_WIN32_NODE;
const REG_KEY = `HKLM\\Software\\${KEY}`;

// UTF-8 locale: wine turns the arguments into UTF-16 by it.
function wine(args, options = {}) {
  return spawnSync('wine', args, {
    stdio: ['ignore', 'ignore', 'ignore'], timeout: 60000, env: { ...process.env, LC_ALL: 'C.UTF-8' }, ...options,
  });
}

// Runs the child under the host's other name; wine's pipes are no console for
// node.exe, so its output goes to a file. The child's findings and its log.
function runHost(folder) {
  const host = path.join(folder, 'RecoveryHost.exe');
  if (!fs.existsSync(host)) fs.copyFileSync(nodeExe, host);
  const result = path.join(folder, 'result.json');
  fs.rmSync(result, { force: true });
  const log = path.join(folder, 'log.txt');
  const out = fs.openSync(log, 'w');
  const child = wine([host, path.join(__dirname, 'module-load-child.js'), result, path.join(buildDir, 'tavrodisk.node')],
    { stdio: ['ignore', out, out] });
  fs.closeSync(out);
  // The C runtime's text-mode output ends lines with CR LF.
  const text = fs.readFileSync(log, 'utf8').replace(/\r\n/g, '\n');
  assert.strictEqual(child.error, undefined, `host did not end by itself: ${child.error}\n${text}`);
  assert.strictEqual(child.status, 0, text);
  return { seen: JSON.parse(fs.readFileSync(result, 'utf8')), log: text };
}

test('the Windows module loads in a host of another name and answers without a file system', (t) => {
  assert.ok(buildDir && nodeExe, 'run through scripts/test-win32.sh');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrodisk-win32-load-'));
  t.after(() => {
    wine(['reg', 'delete', REG_KEY, '/f']);
    fs.rmSync(folder, { recursive: true, force: true });
  });
  const cases = [
    { name: 'no key', set: null, language: '0', log: 'Error opening registry key: 2' },
    { name: 'a value', set: '1041', language: '1041', log: 'InstallerLanguage value: 1041' },
    // A wide log line outside ASCII, and the lines after it still written. The
    // value returned is ANSI text, in whatever code page the prefix has.
    { name: 'not ASCII', set: 'zh-中文', language: undefined, log: 'InstallerLanguage value: zh-中文\nIsRunning() call' },
  ];
  for (const c of cases) {
    wine(['reg', 'delete', REG_KEY, '/f']);
    if (c.set !== null)
      assert.strictEqual(wine(['reg', 'add', REG_KEY, '/v', 'InstallerLanguage', '/t', 'REG_SZ', '/d', c.set,
        '/f']).status, 0);
    const { seen, log } = runHost(folder);
    assert.deepStrictEqual(seen.keys, METHODS, c.name);
    assert.strictEqual(seen.functions, true);
    assert.deepStrictEqual(seen.minor, ['world', true, 'world', 'world', 'world'], c.name);
    if (c.language !== undefined) assert.strictEqual(seen.language, c.language, c.name);
    else assert.match(seen.language, /^zh-/, c.name);
    assert.ok(log.includes(c.log), `${c.name}: ${log}`);
    assert.strictEqual(seen.running, false);
    assert.deepStrictEqual(seen.worker, [METHODS.length, seen.language], c.name);
    assert.strictEqual(seen.workerError, undefined);
    assert.strictEqual(seen.workerExit, 0);
    assert.strictEqual(seen.afterWorker, 'world', 'the main thread\'s addon works on after the Worker ended');
  }
});
