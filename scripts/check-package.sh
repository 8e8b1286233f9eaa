#!/usr/bin/env bash
# Packs the package as npm would publish it, installs the tarball into a new
# project in a temporary folder (the two header packages from npm's cache where
# it has them), which builds the module and its engine there through the
# package's install step, and loads it with require('tavrodisk') from that
# project: every one of the 51 methods must be there.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tarball=$(npm pack --silent --pack-destination "$work")
echo "== ${tarball}: $(tar -tzf "$work/$tarball" | wc -l) files"
# Sources only: no build folder, no packages, no tests.
if tar -tzf "$work/$tarball" | grep -E '^package/(build[^/]*|node_modules|test)/'; then
  echo "the package holds files it should not" >&2
  exit 1
fi

mkdir "$work/app"
cd "$work/app"
# The project allows the package's install step, as npm asks of a project that
# uses an addon (npm 12 skips the install steps it was not allowed); a
# tarball's entry is its file: address.
printf '{ "name": "app", "version": "1.0.0", "private": true, "allowScripts": { "file:%s": true } }\n' \
  "$work/$tarball" > package.json
echo "== npm install of the tarball into a new project"
npm install --prefer-offline --no-audit --no-fund "$work/$tarball"
node -e '
  const disk = require("tavrodisk");
  const methods = Object.keys(disk).filter((name) => typeof disk[name] === "function");
  if (methods.length !== 51) throw new Error(`${methods.length} methods: ${methods.join(" ")}`);
  console.log(`require("tavrodisk") from a dependent project: ${methods.length} methods, Test() = ${disk.Test()}`);
' | tail -n 1
