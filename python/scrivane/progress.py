"""Progress of a run over many files, on standard error when that is a terminal.

The line reads like the command line's: "3/10 files, 1 failed, 42.0 pages/s, 0:12 left". On
anything but a terminal nothing is shown, so logs and pipes get only the failure lines.
"""

from __future__ import annotations

import sys
import time
from typing import Optional, TextIO

# "\r" returns to the start of the status line, "\x1b[K" clears what a longer one left.
_CLEAR_LINE = "\r\x1b[K"


def _duration(seconds: float) -> str:
    s = max(int(round(seconds)), 0)
    if s >= 3600:
        return f"{s // 3600}:{s // 60 % 60:02}:{s % 60:02}"
    return f"{s // 60}:{s % 60:02}"


def progress_line(done: int, total: int, failed: int, pages: int, seconds: float) -> str:
    """The status line after ``done`` of ``total`` files (``failed`` of them failed) and
    ``pages`` pages converted in ``seconds``. The time left is the mean time per file so far
    times the files still to do; it is unknown before the first file."""
    line = f"{done}/{total} files"
    if failed:
        line += f", {failed} failed"
    if seconds > 0 and done > 0:
        line += f", {pages / seconds:.1f} pages/s"
        if done < total:
            line += f", {_duration(seconds / done * (total - done))} left"
    return line


class Progress:
    """Counts finished files and redraws the status line on ``stream``."""

    def __init__(self, total: int, stream: Optional[TextIO] = None, enabled: Optional[bool] = None):
        self.stream = sys.stderr if stream is None else stream
        if enabled is None:
            isatty = getattr(self.stream, "isatty", None)
            enabled = bool(isatty and isatty())
        self.total = total
        self.shown = enabled and total > 1
        self.done = self.failed = self.pages = 0
        self.started = time.monotonic()
        self._draw()

    def finished(self, pages: int = 0, failed: bool = False, counted: bool = True) -> None:
        """One more file done; ``counted`` is false for files that were skipped, whose pages
        took no time now."""
        self.done += 1
        self.failed += bool(failed)
        if counted:
            self.pages += pages
        self._draw()

    def message(self, text: str) -> None:
        """Writes ``text`` (whole lines) above the status line."""
        self.stream.write((_CLEAR_LINE if self.shown else "") + text)
        self._draw()
        self.stream.flush()

    def close(self) -> None:
        if self.shown:
            self.stream.write(_CLEAR_LINE)
            self.stream.flush()
            self.shown = False

    def _draw(self) -> None:
        if not self.shown:
            return
        seconds = time.monotonic() - self.started
        self.stream.write(_CLEAR_LINE + progress_line(self.done, self.total, self.failed,
                                                      self.pages, seconds))
        self.stream.flush()
