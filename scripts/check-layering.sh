#!/usr/bin/env bash
# The reader never includes the converter, only the backend includes the reader, and no two
# reader modules include each other, however indirectly (a module is a .h/.cpp pair).
set -u
root=${1:-.}
status=0
if grep -rnE '#include *"scrivane/' "$root/src/kestrum"; then
  echo "the reader includes the converter"; status=1
fi
if grep -rnE '#include *"kestrum/' "$root/src/scrivane" | grep -v 'src/scrivane/backend/kestrum_backend\.cpp:'; then
  echo "only backend/kestrum_backend.cpp may include the reader"; status=1
fi
# One "module included-module" pair per include; tsort reports any loop among them.
edges=$(cd "$root/src" && grep -rHoE '^#include *"kestrum/[^"]+\.h"' kestrum |
  sed -E 's/\.(h|cpp):#include *"(.*)\.h"$/ \2/' | awk '$1 != $2')
if ! cycle=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null) || [ -n "$cycle" ]; then
  printf '%s\n' "$cycle"
  echo "reader modules include each other"; status=1
fi
exit $status
