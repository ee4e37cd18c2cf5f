"""``python -m scrivane``: the command line of the ``scrivane`` executable, plus ``batch``."""

from __future__ import annotations

import sys
from typing import Optional, Sequence

import _scrivane

_BATCH_HELP = ("\nAlso, from Python:\n  batch    Convert many PDFs on a Dask cluster, with a "
               "manifest (scrivane batch --help)\n")


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line on ``argv`` (default: the interpreter's arguments) and returns
    its exit status: 0 success, 1 a failed command, 2 a usage error."""
    args = sys.argv[1:] if argv is None else list(argv)
    if args and args[0] == "batch":
        from .batch import main as batch_main

        try:
            return batch_main(args[1:])
        except SystemExit as stop:  # argparse's help and usage errors
            return stop.code if isinstance(stop.code, int) else 2
    # The command line writes to the process's streams directly: what Python buffered so far
    # must come out first.
    sys.stdout.flush()
    sys.stderr.flush()
    status = _scrivane._run_cli(["scrivane", *args])
    if not args or args[0] in ("-h", "--help"):
        (sys.stdout if status == 0 else sys.stderr).write(_BATCH_HELP)
    return status


if __name__ == "__main__":
    sys.exit(main())
