// Loop devices for the tests: attach an image file (whole, or one byte range of
// it as a partition), read the disk sequence number that the module uses as the
// physical disk number, and detach. Every helper runs the tools with argument
// vectors, never through a shell. Needs root.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

function isRoot() {
  return typeof process.getuid === 'function' && process.getuid() === 0;
}

// The reason a test needing loop devices cannot run here, or null.
function loopSkipReason() {
  if (!isRoot()) return 'needs root for loop devices and mounts';
  try {
    execFileSync('losetup', ['--version'], { stdio: 'ignore' });
  } catch {
    return 'losetup is not installed';
  }
  return null;
}

// Runs a tool and returns its standard output; options.input feeds its standard input.
function run(cmd, args, options = {}) {
  const stdin = options.input === undefined ? 'ignore' : 'pipe';
  return execFileSync(cmd, args, { encoding: 'utf8', stdio: [stdin, 'pipe', 'pipe'], ...options });
}

function diskseqOf(device) {
  const name = path.basename(device);
  return Number(fs.readFileSync(`/sys/block/${name}/diskseq`, 'utf8').trim());
}

// Attaches image (optionally only `size` bytes from `offset`) to a free loop
// device. Returns { device: '/dev/loopN', name: 'loopN', diskseq, detach() }.
function attach(image, { offset, size, readOnly } = {}) {
  const args = ['--find', '--show'];
  if (offset !== undefined) args.push('--offset', String(offset));
  if (size !== undefined) args.push('--sizelimit', String(size));
  if (readOnly) args.push('--read-only');
  args.push(image);
  const device = run('losetup', args).trim();
  let attached = true;
  return {
    device,
    name: path.basename(device),
    diskseq: diskseqOf(device),
    detach() {
      if (!attached) return;
      attached = false;
      detach(device);
    },
  };
}

// Detaches a loop device that this process attached; retries while a closing
// mount still holds it.
function detach(device) {
  for (let attempt = 0; ; attempt++) {
    try {
      run('losetup', ['--detach', device]);
      return;
    } catch (error) {
      if (attempt >= 20) throw error;
      execFileSync('sleep', ['0.1']);
    }
  }
}

// Runs cleanup once body's result is settled: at once for a plain value, after
// the promise for an async body.
function finallyAfter(body, cleanup) {
  let result;
  try {
    result = body();
  } catch (error) {
    cleanup();
    throw error;
  }
  if (result && typeof result.then === 'function') return result.finally(cleanup);
  cleanup();
  return result;
}

// Runs body(loop) with image attached, detaching afterwards whatever happens.
function withLoop(image, options, body) {
  const loop = attach(image, options);
  return finallyAfter(() => body(loop), () => loop.detach());
}

// Mounts device on a new folder under parent with the given command line
// (['mount'], ['ntfs-3g'], ['mount.exfat-fuse']), runs body(folder) and
// unmounts afterwards whatever happens; an async body is waited for.
function withMount(device, parent, command, body) {
  const folder = fs.mkdtempSync(path.join(parent, 'mnt-'));
  const [cmd, ...extra] = command;
  try {
    run(cmd, [...extra, device, folder]);
  } catch (error) {
    fs.rmdirSync(folder);
    throw error;
  }
  return finallyAfter(() => body(folder), () => {
    unmount(folder);
    fs.rmdirSync(folder);
  });
}

function unmount(folder) {
  run('sync', []);
  for (let attempt = 0; ; attempt++) {
    try {
      run('umount', [folder]);
      return;
    } catch (error) {
      if (attempt >= 20) throw error;
      execFileSync('sleep', ['0.1']);
    }
  }
}

module.exports = { isRoot, loopSkipReason, run, attach, detach, withLoop, withMount, unmount, diskseqOf };
