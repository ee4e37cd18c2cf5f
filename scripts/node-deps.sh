#!/usr/bin/env bash
# Installs the npm test tools of tests/node (a Typst compiler and KaTeX) into
# tests/node/node_modules from the committed lock file. Idempotent. When npm or the registry
# cannot be reached it says so in one line and exits 0: the tools only add checks.
set -u
dir="$(cd "${BASH_SOURCE[0]%/*}/../tests/node" && pwd)"

if ! command -v npm >/dev/null 2>&1; then
  echo "node-deps: npm is not installed; skipping the Typst and KaTeX checkers"
  exit 0
fi
# The lock file pins every version; a matching tree needs no network at all.
if [ -d "$dir/node_modules/@myriaddreamin/typst-ts-node-compiler" ] && [ -d "$dir/node_modules/katex" ] &&
   [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
  exit 0
fi
if ! log="$(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error 2>&1)"; then
  echo "node-deps: npm could not install the test tools (registry unavailable?): $(printf '%s' "$log" | grep -m1 -i 'err' || echo 'npm ci failed')"
  exit 0
fi
