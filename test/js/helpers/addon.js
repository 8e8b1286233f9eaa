// Where the JavaScript tests find the built module: build/ unless
// TAVRODISK_BUILD_DIR names another build folder.
'use strict';
const path = require('path');

const root = path.join(__dirname, '..', '..', '..');
const buildDir = path.resolve(root, process.env.TAVRODISK_BUILD_DIR || 'build');
const modulePath = path.join(buildDir, 'tavrodisk.node');

module.exports = { root, buildDir, modulePath, load: () => require(modulePath) };
