// The package's entry point: the module that the install step built into
// build/ (libdatarecover.so stays next to it there). require('tavrodisk')
// gives its 51 methods.
'use strict';
module.exports = require('./build/tavrodisk.node');
