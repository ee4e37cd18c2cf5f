#!/usr/bin/env python3
"""Scores scrivane's output on the corpus (tests/corpus/src/*.expect.json) and on the real
papers of ../shared/papers, and prints the tables described in the README ("Measuring quality").

    bench/quality.py [--only TEXT] [--no-corpus] [--no-papers] [--json FILE] [--jobs N]
"""
import pathlib
import sys

# The package bench/quality/ holds the scorer; this file only starts it.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from quality.run import main  # noqa: E402

if __name__ == "__main__":
    main()
