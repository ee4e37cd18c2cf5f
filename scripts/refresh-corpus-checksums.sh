#!/bin/sh
# Rewrites tests/corpus/outputs.sha256 from a build's outputs (build/scrivane unless given), after
# a change of output on purpose.
exec /usr/bin/python3 "$(dirname "$0")/../tests/python/test_corpus_outputs.py" --write "${1:-$(dirname "$0")/../build/scrivane}"
