// Runs inside the 32-bit Windows node.exe under wine (copied under another
// name, as the application's Electron host has one): loads the module, calls
// what needs no file system, lets a Worker load and end, and writes what it
// saw as JSON to the file named by its first argument. It never calls
// process.exit: the process must end by itself once the work is done.
'use strict';
const fs = require('fs');
const { Worker } = require('worker_threads');

const [resultFile, modulePath] = process.argv.slice(2);
const a = require(modulePath);
const seen = {
  keys: Object.keys(a),
  functions: Object.keys(a).every((k) => typeof a[k] === 'function'),
  minor: [a.Scan(), a.Scan_QX(), a.SelectAll1(), a.PassArray([{ filetype: 1, filenumber: 7 }]),
    a.GetProgressAndAllFiles()],
  language: a.GetLanguage(),
  running: a.IsRunning(),
};
const worker = new Worker(
  `const a = require(${JSON.stringify(modulePath)});
   require('worker_threads').parentPort.postMessage([Object.keys(a).length, a.GetLanguage()]);`,
  { eval: true });
worker.on('message', (m) => { seen.worker = m; });
worker.on('error', (e) => { seen.workerError = String(e); });
worker.on('exit', (code) => {
  seen.workerExit = code;
  seen.afterWorker = a.Scan();
  fs.writeFileSync(resultFile, JSON.stringify(seen));
});
