// Fixtures of the drive-list and device-event tests: small partitioned images,
// a child node process that holds the module with a callback set and reports
// each callback with its time, the drive-list records parsed from the module's
// log, and a preloaded library that makes chosen libudev/libblkid calls fail.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { spawn, execFileSync } = require('node:child_process');
const { modulePath } = require('../../../fixtures/addon');

// An image of `size` bytes with one Linux partition of 8 MiB at 1 MiB, under
// label "gpt" or "dos".
function makePartitionedImage(dir, name, label, size = 16 << 20) {
  const image = path.join(dir, name);
  execFileSync('truncate', ['-s', String(size), image]);
  execFileSync('sfdisk', ['-q', image], { input: `label: ${label}\nstart=2048, size=16384, type=L\n` });
  return image;
}

// The records of the drive-list log: each is the label lines from "enumerator:"
// to the empty line after "mountpoints:".
function parseDriveLog(stdout) {
  const records = [];
  const lines = stdout.split('\n');
  for (let i = 0; i + 9 < lines.length; i++) {
    if (!lines[i].startsWith('enumerator:')) continue;
    const labels = ['enumerator', 'busType', 'busVersion', 'device', 'deviceNumber', 'devicePath', 'description',
      'partitionTableType', 'mountpoints'];
    const record = {};
    if (!labels.every((label, k) => lines[i + k].startsWith(label + ':'))) continue;
    labels.forEach((label, k) => { record[label] = lines[i + k].slice(label.length + 1); });
    record.closedByEmptyLine = lines[i + 9] === '';
    records.push(record);
  }
  return records;
}

const CALLBACK_CHILD = `
const fs = require('fs');
const readline = require('readline');
const addon = require(process.env.MODULE_PATH);
const report = (event) => fs.writeSync(3, JSON.stringify({ ...event, at: Date.now() }) + '\\n');
addon.SetCallback((...args) => report({ callback: args }));
// The longest gap between two ticks of a 50 ms interval since "gap reset": how
// long the JavaScript thread was held.
let lastTick = Date.now();
let longestGap = 0;
setInterval(() => {
  const now = Date.now();
  longestGap = Math.max(longestGap, now - lastTick);
  lastTick = now;
}, 50).unref();
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [command, value] = line.split(' ');
  if (command === 'target') addon.SetTargetPhysicalDisk(Number(value));
  if (command === 'gap' && value === 'reset') longestGap = 0;
  report({ done: line, longestGap });
});
report({ ready: true });
`;

// The devices that the module's log says arrived or went away.
function reportedDevices(stdout) {
  return [...stdout.matchAll(/^(?:new device    |device removed): (.*)$/gm)].map((m) => m[1]);
}

// A child holding the module with a callback. events: everything it reported;
// waitFor(test, ms) resolves with the first event that passes (waiting for it);
// command(text) runs "target <n>" in the child; end() closes its input, after
// which it exits by itself, and resolves to { status, stdout, stderr }.
function startCallbackChild(env = {}) {
  const child = spawn(process.execPath, ['-e', CALLBACK_CHILD], {
    env: { ...process.env, ...env, MODULE_PATH: modulePath },
    stdio: ['pipe', 'pipe', 'pipe', 'pipe'],
  });
  const events = [];
  const waiters = [];
  const output = { stdout: '', stderr: '' };
  child.stdout.on('data', (d) => { output.stdout += d; });
  child.stderr.on('data', (d) => { output.stderr += d; });
  readline.createInterface({ input: child.stdio[3] }).on('line', (line) => {
    events.push(JSON.parse(line));
    for (const waiter of waiters.splice(0)) waiter();
  });
  const timer = setTimeout(() => child.kill('SIGKILL'), 120000);
  timer.unref();
  const exited = new Promise((resolve) => child.on('close', (status) => {
    clearTimeout(timer);
    resolve({ status, ...output });
  }));

  function waitFor(test, ms = 10000, what = 'event') {
    return new Promise((resolve, reject) => {
      const deadline = setTimeout(() => reject(new Error(`no ${what} within ${ms} ms: ${JSON.stringify(events)}`)), ms);
      const check = () => {
        const found = events.find(test);
        if (found) {
          clearTimeout(deadline);
          resolve(found);
        } else {
          waiters.push(check);
        }
      };
      check();
    });
  }
  return {
    events,
    waitFor,
    callbacks: () => events.filter((e) => e.callback),
    command: (text) => {
      child.stdin.write(text + '\n');
      return waitFor((e) => e.done === text, 10000, `answer to ${text}`);
    },
    end: () => {
      child.stdin.end();
      return exited;
    },
    kill: () => child.kill('SIGKILL'),
  };
}

const SHIM_SOURCE = `
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
struct udev;
struct udev_device;
struct udev_monitor;
struct blkid_struct_probe;
static int faulty(const char* what) { const char* f = getenv("DRIVES_FAULT"); return f && strcmp(f, what) == 0; }
static void* real(const char* lib, const char* name) {
  void* handle = dlopen(lib, RTLD_LAZY | RTLD_NOLOAD);
  return handle ? dlsym(handle, name) : NULL;
}
struct udev_monitor* udev_monitor_new_from_netlink(struct udev* u, const char* source) {
  if (faulty("monitor")) return NULL;
  struct udev_monitor* (*f)(struct udev*, const char*) = real("libudev.so.1", "udev_monitor_new_from_netlink");
  return f ? f(u, source) : NULL;
}
const char* udev_device_get_sysattr_value(struct udev_device* d, const char* attr) {
  const char* f = getenv("DRIVES_FAULT");
  if (f && strncmp(f, "sysattr:", 8) == 0 && strcmp(f + 8, attr) == 0) return NULL;
  const char* (*g)(struct udev_device*, const char*) = real("libudev.so.1", "udev_device_get_sysattr_value");
  return g ? g(d, attr) : NULL;
}
const char* udev_device_get_action(struct udev_device* d) {
  if (faulty("action")) return NULL;
  const char* (*f)(struct udev_device*) = real("libudev.so.1", "udev_device_get_action");
  return f ? f(d) : NULL;
}
struct blkid_struct_probe* blkid_new_probe_from_filename(const char* name) {
  if (faulty("blkid")) return NULL;
  struct blkid_struct_probe* (*f)(const char*) = real("libblkid.so.1", "blkid_new_probe_from_filename");
  return f ? f(name) : NULL;
}
`;

// Builds the fault library in dir; returns its path, or null when no C compiler
// is there. DRIVES_FAULT in the child's environment chooses the failing call:
// "monitor", "blkid", "action" or "sysattr:<attribute>".
function buildFaultShim(dir) {
  const source = path.join(dir, 'drives-fault.c');
  const library = path.join(dir, 'drives-fault.so');
  fs.writeFileSync(source, SHIM_SOURCE);
  try {
    execFileSync('cc', ['-shared', '-fPIC', '-o', library, source, '-ldl'], { stdio: 'pipe' });
  } catch {
    return null;
  }
  return library;
}

module.exports = { makePartitionedImage, parseDriveLog, reportedDevices, startCallbackChild, buildFaultShim };
