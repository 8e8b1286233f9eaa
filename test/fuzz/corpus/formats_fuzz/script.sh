#!/bin/sh
# Moves the day's photos aside — by date.
set -eu
for f in DCIM/*/IMG_*.JPG; do
  d=$(date -r "$f" +%F)
  mkdir -p "$d" && mv "$f" "$d/"
done
