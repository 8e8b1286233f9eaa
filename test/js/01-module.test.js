// The module's surface: loading, the 51 methods and their properties, dispatch
// whatever the receiver, the small methods and their log lines, the installer
// language against a registry folder of the test's own, and a clean exit.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { modulePath } = require('../../fixtures/addon');
const { METHODS, KEY } = require('../../fixtures/module_surface');

// Runs each step (an expression over the module `a`) in a fresh node process.
// Steps are separated in the module's log by marker lines that the module itself
// writes and flushes, so each step's own log lines can be cut out exactly.
// Results come back on file descriptor 3, apart from the log.
const CHILD = `
const fs = require('fs');
const a = require(process.env.MODULE_PATH);
const steps = JSON.parse(process.env.STEPS);
const mark = (i) => a.CreateDesktopShortcut('<<step ' + i + '>>', '', '');
const results = steps.map((source, i) => {
  mark(i);
  try {
    return { value: new Function('a', 'return (' + source + ');')(a) };
  } catch (e) {
    return { error: String(e && e.message), type: e && e.constructor && e.constructor.name };
  }
});
mark(steps.length);
fs.writeSync(3, JSON.stringify(results));
process.exit(0);
`;

function marker(i) {
  return `CreateDesktopShortcut <<step ${i}>>\nCreateDesktopShortcut \nCreateDesktopShortcut \n`;
}

function runSteps(steps, env = {}) {
  const child = spawnSync(process.execPath, ['-e', CHILD], {
    env: { ...process.env, ...env, MODULE_PATH: modulePath, STEPS: JSON.stringify(steps) },
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    encoding: 'utf8',
    timeout: 60000,
  });
  assert.strictEqual(child.status, 0, `child failed (${child.signal}): ${child.stderr}`);
  const results = JSON.parse(child.output[3]);
  const logs = steps.map((_, i) => {
    const start = child.stdout.indexOf(marker(i));
    const end = child.stdout.indexOf(marker(i + 1));
    assert.ok(start >= 0 && end > start, `markers of step ${i} missing in:\n${child.stdout}`);
    return child.stdout.slice(start + marker(i).length, end);
  });
  return steps.map((source, i) => ({ source, ...results[i], log: logs[i] }));
}

test('the module loads and defines its 51 methods in order', () => {
  const [keys, kinds] = runSteps(['Object.keys(a)', 'Object.values(a).map((f) => typeof f)']);
  assert.deepStrictEqual(keys.value, METHODS);
  assert.deepStrictEqual(kinds.value, METHODS.map(() => 'function'));
});

test('methods are enumerable, not writable, not configurable', () => {
  const [descriptors, sloppy, strict, redefine, after] = runSteps([
    `Object.keys(a).map((k) => { const d = Object.getOwnPropertyDescriptor(a, k);
       return [d.enumerable, d.writable, d.configurable]; })`,
    `(() => { const before = a.Scan; a.Scan = 1; delete a.GetLanguage;
       return a.Scan === before && typeof a.GetLanguage === 'function'; })()`,
    `(() => { 'use strict'; const errors = [];
       try { a.Scan = 1; } catch (e) { errors.push(e.constructor.name); }
       try { delete a.GetLanguage; } catch (e) { errors.push(e.constructor.name); }
       return errors; })()`,
    `Object.defineProperty(a, 'Scan', { value: 1 })`,
    `[a.Scan(), Object.keys(a).length]`,
  ]);
  assert.deepStrictEqual(descriptors.value, METHODS.map(() => [true, false, false]));
  assert.strictEqual(sloppy.value, true);
  assert.deepStrictEqual(strict.value, ['TypeError', 'TypeError']);
  assert.strictEqual(redefine.type, 'TypeError');
  assert.deepStrictEqual(after.value, ['world', 51]);
});

test('a method acts the same whatever its receiver', () => {
  const steps = runSteps([
    'a.PassArray([{ filetype: 4, filenumber: 9 }])',
    'a.PassArray.call({}, [{ filetype: 4, filenumber: 9 }])',
    'Reflect.apply(a.PassArray, undefined, [[{ filetype: 4, filenumber: 9 }]])',
    '({ other: a.PassArray }).other([{ filetype: 4, filenumber: 9 }])',
    'a.Scan_QX.call(null)',
    'a.GetProgressAndAllFiles.call(a.GetLanguage)',
  ]);
  for (const step of steps.slice(0, 4)) {
    assert.strictEqual(step.value, 'world', step.source);
    assert.strictEqual(step.log, 'PassArray() call \nlength = 1\nfiletype=4 filenumber9\n', step.source);
  }
  assert.strictEqual(steps[4].value, true);
  assert.strictEqual(steps[5].log, 'GetProgressAndAllFiles() call \nPos:0,File Cnt:0\n\n');
});

test('the minor methods answer their fixed values and log their lines', () => {
  const cases = [
    ['a.Scan()', 'world', ''],
    ['a.SetFileMonitorCallback()', 'world', ''],
    ['a.SelectAll1()', 'world', ''],
    ['a.SelectAll2(1, 2)', 'world', ''],
    ['a.Scan_QX()', true, ''],
    ['a.GetProgressAndAllFiles()', 'world', 'GetProgressAndAllFiles() call \nPos:0,File Cnt:0\n\n'],
    ['a.PassArray([])', 'world', 'PassArray() call \nlength = 0\n'],
    ['a.PassArray([{ filetype: 1, filenumber: 7 }, { filetype: 16, filenumber: -3, extra: "x" }])', 'world',
      'PassArray() call \nlength = 2\nfiletype=1 filenumber7\nfiletype=16 filenumber-3\n'],
    ['a.CreateDesktopShortcut("C:\\\\Program Files\\\\app.exe", "Récupération", "")', 'world',
      'CreateDesktopShortcut C:\\Program Files\\app.exe\nCreateDesktopShortcut Récupération\n' +
      'CreateDesktopShortcut \n'],
  ];
  const steps = runSteps(cases.map(([source]) => source));
  cases.forEach(([source, value, log], i) => {
    assert.strictEqual(steps[i].error, undefined, source);
    assert.strictEqual(steps[i].value, value, source);
    assert.strictEqual(steps[i].log, log, source);
  });
});

test('a failed argument conversion throws after the method has run with 0 or ""', () => {
  const [noArray, notNumbers, noStrings, afterwards] = runSteps([
    'a.PassArray()',
    'a.PassArray([{ filetype: "1", filenumber: 2 }, 5, null])',
    'a.CreateDesktopShortcut(1)',
    'a.PassArray([{ filetype: 3, filenumber: 4 }])',
  ]);
  assert.strictEqual(noArray.type, 'Error');
  assert.strictEqual(noArray.log, 'PassArray() call \nlength = 0\n');
  assert.strictEqual(notNumbers.type, 'TypeError');
  assert.strictEqual(notNumbers.log,
    'PassArray() call \nlength = 3\nfiletype=0 filenumber0\nfiletype=0 filenumber0\nfiletype=0 filenumber0\n');
  assert.strictEqual(noStrings.type, 'TypeError');
  assert.strictEqual(noStrings.log, 'CreateDesktopShortcut \n'.repeat(3));
  assert.strictEqual(afterwards.value, 'world', 'the module works on after a thrown conversion');
  assert.strictEqual(afterwards.log, 'PassArray() call \nlength = 1\nfiletype=3 filenumber4\n');
});

test('GetLanguage reads the installer language from the registry folder', (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrodisk-registry-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const cases = [
    { name: 'no key', value: undefined, result: '0', log: 'Error opening registry key: 2\n' },
    { name: 'no value', value: null, result: '0', log: 'Error reading InstallerLanguage value: 2\n' },
    { name: '1033', value: '1033', result: '1033', log: 'InstallerLanguage value: 1033\n' },
    { name: 'with line end', value: '1041\n', result: '1041', log: 'InstallerLanguage value: 1041\n' },
    { name: 'no data', value: '', result: '2052', log: 'InstallerLanguage value: 2052\n' },
    { name: 'not ASCII', value: 'zh-中文', result: 'zh-中文', log: 'InstallerLanguage value: zh-中文\n' },
    { name: 'too long', value: '7'.repeat(513), result: '0', log: 'Error reading InstallerLanguage value: 234\n' },
  ];
  cases.forEach((c, i) => {
    const registry = path.join(root, String(i));
    fs.mkdirSync(registry);
    if (c.value !== undefined) fs.mkdirSync(path.join(registry, KEY));
    if (typeof c.value === 'string') fs.writeFileSync(path.join(registry, KEY, 'InstallerLanguage'), c.value);
    const [step] = runSteps(['a.GetLanguage()'], { TAVRODISK_REGISTRY_ROOT: registry });
    assert.strictEqual(step.value, c.result, c.name);
    assert.strictEqual(step.log, 'GetLanguage() \n' + c.log, c.name);
  });
});

test('each worker thread gets its own addon, and its teardown leaves the others working', () => {
  const script = `
    const { Worker } = require('worker_threads');
    const a = require(process.env.MODULE_PATH);
    const w = new Worker("const a = require(process.env.MODULE_PATH);" +
      "require('worker_threads').parentPort.postMessage([Object.keys(a).length, a.Scan_QX()]);", { eval: true });
    w.on('message', (m) => { console.error('worker ' + JSON.stringify(m)); });
    w.on('exit', (code) => { console.error('exit ' + code + ' ' + a.Scan()); });
  `;
  const child = spawnSync(process.execPath, ['-e', script], {
    env: { ...process.env, MODULE_PATH: modulePath },
    encoding: 'utf8',
    timeout: 60000,
  });
  assert.strictEqual(child.status, 0, child.stderr);
  assert.match(child.stderr, /worker \[51,true\]/);
  assert.match(child.stderr, /exit 0 world/);
  assert.strictEqual(child.stdout.match(/gouzao pTest=/g).length, 2, 'one addon per environment');
});

test('a process that only loads the module exits by itself', () => {
  const child = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(modulePath)})`], {
    stdio: ['ignore', 'ignore', 'pipe'],
    encoding: 'utf8',
    timeout: 30000,
  });
  assert.strictEqual(child.signal, null, 'still running after 30 s');
  assert.strictEqual(child.status, 0, child.stderr);
});
