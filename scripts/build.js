// Builds the module and its engine library with the project's own CMake build
// into build/ (RelWithDebInfo): `npm run build`, and npm's install step
// (`--install`), which runs when a checkout's `npm ci` / `npm install` sets up
// its packages or when a dependent project installs this package. The Node-API
// headers come from the two header packages that npm has just installed next
// to it; nothing is downloaded. The build is incremental, so a second run costs
// a few seconds. TAVRODISK_SKIP_INSTALL_BUILD=1 skips the install step (CI
// configures its own build).
'use strict';
const { spawnSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..');
const build = path.join(root, 'build');

if (process.argv.includes('--install') && process.env.TAVRODISK_SKIP_INSTALL_BUILD) {
  console.log('tavrodisk: TAVRODISK_SKIP_INSTALL_BUILD is set; not building on install');
  process.exit(0);
}

function cmake(args) {
  const result = spawnSync('cmake', args, { cwd: root, stdio: 'inherit' });
  if (result.error) {
    console.error(`tavrodisk: cannot run cmake (${result.error.message}); bash scripts/setup.sh installs the tools`);
    process.exit(1);
  }
  if (result.status !== 0) process.exit(result.status === null ? 1 : result.status);
}

const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL || String(os.cpus().length);
cmake(['-S', root, '-B', build, '-DCMAKE_BUILD_TYPE=RelWithDebInfo']);
cmake(['--build', build, '-j', jobs]);
