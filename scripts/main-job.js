#!/usr/bin/env node
// The main job: loads the module and lists its methods.
'use strict';
const path = require('path');
const addon = require(path.join(__dirname, '..', 'build', 'tavrodisk.node'));
const names = Object.keys(addon);
console.log(`tavrodisk loaded: ${names.length} methods`);
console.log(names.join('\n'));
