#!/usr/bin/env bash
# Writes a 16 x 16, 32-bit icon file of one colour (for the explorer's resource
# library stand-ins, which need a few icons and nothing more).
# Usage: make_icon.sh <out.ico> <blue> <green> <red>   (each 0-255)
set -euo pipefail
out=$1 b=$2 g=$3 r=$4
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
pixel=$(printf '\\x%02x\\x%02x\\x%02x\\xff' "$b" "$g" "$r")  # escapes, printed below
{
  # ICONDIR: reserved, type 1 (icon), one image.
  le16 0; le16 1; le16 1
  # ICONDIRENTRY: 16 x 16, no palette, 1 plane, 32 bits, 1128 bytes at offset 22.
  printf '\x10\x10\x00\x00'; le16 1; le16 32; le32 1128; le32 22
  # BITMAPINFOHEADER: height counts the colour and the mask rows (32).
  le32 40; le32 16; le32 32; le16 1; le16 32; le32 0; le32 1088; le32 0; le32 0; le32 0; le32 0
  for _ in $(seq 256); do printf "$pixel"; done
  # The AND mask: 16 rows of 4 bytes, all opaque.
  for _ in $(seq 64); do printf '\x00'; done
} >"$out"
