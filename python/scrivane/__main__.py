"""``python -m scrivane``: the command line of the ``scrivane`` executable."""

from __future__ import annotations

import sys
from typing import Optional, Sequence

import _scrivane


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line on ``argv`` (default: the interpreter's arguments) and returns
    its exit status: 0 success, 1 a failed command, 2 a usage error."""
    args = sys.argv[1:] if argv is None else list(argv)
    # The command line writes to the process's streams directly: what Python buffered so far
    # must come out first.
    sys.stdout.flush()
    sys.stderr.flush()
    return _scrivane._run_cli(["scrivane", *args])


if __name__ == "__main__":
    sys.exit(main())
