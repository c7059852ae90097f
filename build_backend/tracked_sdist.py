"""The project's build backend: scikit-build-core, except that an sdist made
in a git checkout holds exactly the files that git tracks.

scikit-build-core packs every file of the source tree that .gitignore does not
exclude, so a stray untracked file (notes, benchmark output, a fuzzer's
finding) would ship. In a checkout whose top is the project folder, the
tracked files are passed to it as the only ones to include. Elsewhere (an
unpacked sdist, no git) its own selection applies unchanged. Wheels are built
by scikit-build-core as they are.
"""

from __future__ import annotations

import os
import re
import subprocess

from scikit_build_core import build as _backend
from scikit_build_core.build import *  # noqa: F403  (the other hooks, unchanged)

__all__ = list(_backend.__all__)


def _tracked_files() -> list[str] | None:
    """Paths (relative, '/'-separated) that git tracks here, or None when this
    folder is not the top of a git checkout."""
    try:
        top = subprocess.run(
            ["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True, check=True
        ).stdout.strip()
        if not top or not os.path.samefile(top, os.getcwd()):
            return None
        listed = subprocess.run(["git", "ls-files", "-z"], capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return [path for path in os.fsdecode(listed).split("\0") if path]


def _exact_pattern(path: str) -> str:
    """A gitignore-style pattern that matches this one path and nothing else."""
    return "/" + re.sub(r"([\\*?\[\]!# ])", r"\\\1", path)


def build_sdist(sdist_directory: str, config_settings: dict | None = None) -> str:
    tracked = _tracked_files()
    if tracked is not None:
        config_settings = dict(config_settings or {})
        config_settings["sdist.inclusion-mode"] = "explicit"
        config_settings["sdist.include"] = [_exact_pattern(path) for path in tracked]
    return _backend.build_sdist(sdist_directory, config_settings)
