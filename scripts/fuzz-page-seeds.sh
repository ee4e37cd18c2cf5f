#!/usr/bin/env bash
# Writes the seeds of the whole-conversion fuzzer:  fuzz-page-seeds.sh DIR
# Every page of the corpus files as a file of its own, without its embedded font programs and
# with its streams uncompressed, so that a seed is tens of kilobytes of readable objects rather
# than a paper of hundreds compressed. Files that need a password are left out, and pages over
# the fuzzer's limit of 64 KiB (scans, whose pictures uncompressed weigh more).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for pdf in "$root"/tests/corpus/*.pdf; do
  stem=$(basename "$pdf" .pdf)
  # Warnings (damaged or encrypted files) still give pages; a file qpdf cannot open gives none.
  qpdf --decrypt --split-pages "$pdf" "$work/$stem-%d.pdf" 2>/dev/null || [ $? -eq 3 ] || continue
  for page in "$work/$stem"-*.pdf; do
    [ -e "$page" ] || continue
    name=$(basename "$page" .pdf)
    qpdf --qdf --object-streams=disable "$page" "$work/qdf.pdf" 2>/dev/null || [ $? -eq 3 ] || continue
    # A font program's reference goes; qpdf drops the stream once nothing refers to it.
    sed -E 's#/FontFile[23]? [0-9]+ 0 R##' "$work/qdf.pdf" >"$work/cut.pdf"
    fix-qdf "$work/cut.pdf" >"$work/fixed.pdf" 2>/dev/null || continue
    qpdf --object-streams=disable --stream-data=uncompress "$work/fixed.pdf" "$out/$name.pdf" \
      2>/dev/null || [ $? -eq 3 ] || rm -f "$out/$name.pdf"
    [ ! -e "$out/$name.pdf" ] || [ "$(stat -c %s "$out/$name.pdf")" -le 65536 ] ||
      rm -f "$out/$name.pdf"
    rm -f "$page"
  done
done
