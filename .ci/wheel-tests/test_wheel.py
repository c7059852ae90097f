"""The installed wheel, as a user gets it: what holds for the wheels that are
released, not for every build (the suite in tests/ runs on any toolchain).

.ci/wheel-check.sh runs these against the repaired wheel installed in a fresh
environment, from outside the source tree.
"""

import importlib.machinery
import platform
import shutil
import subprocess
import sysconfig
from pathlib import Path

import pytest

import quillform


def test_the_module_and_its_stubs_come_from_the_environment():
    origin = Path(quillform.__file__).resolve()
    site = Path(sysconfig.get_paths()["platlib"]).resolve()
    assert origin.parent == site
    assert origin.name.endswith(importlib.machinery.EXTENSION_SUFFIXES[0])
    stubs = Path(sysconfig.get_paths()["purelib"], "quillform-stubs")
    assert {path.name for path in stubs.iterdir()} >= {"__init__.pyi", "type_checking.pyi", "py.typed"}


@pytest.mark.parametrize("build_json", [False, True])
def test_a_parse(build_json):
    grouped, nested = quillform.parse(b"a[x]=1&a[y]=%C3%A9&b", build_json)
    assert grouped == {"a[x]": ["1"], "a[y]": ["\u00e9"], "b": [""]}
    assert nested == ({"a": {"x": "1", "y": "\u00e9"}, "b": None} if build_json else None)


def readelf(*options):
    return subprocess.run(["readelf", "-W", *options, quillform.__file__], capture_output=True,
                          text=True, check=True).stdout


# The newest glibc the module may ask for: the baseline of the oldest Linux
# it is built for. libgcc_s's versions stay at or below the newest one that
# such a system's libgcc_s has.
OLDEST_GLIBC = (2, 28)
NEWEST_LIBGCC = (7, 0, 0)


def needed_versions():
    """The symbol versions the module asks of each library it links."""
    needs = {}
    library = None
    for line in readelf("--version-info").splitlines():
        fields = line.split()
        if "File:" in fields:
            library = fields[fields.index("File:") + 1]
        elif "Name:" in fields and library is not None:
            needs.setdefault(library, set()).add(fields[fields.index("Name:") + 1])
    return needs


def newer_than(names, prefix, newest):
    """The names of `prefix` versions past `newest`, and any that are not
    numbered (a private interface)."""
    found = set()
    for name in names:
        if name.startswith(prefix):
            parts = name.removeprefix(prefix).split(".")
            if not all(part.isdigit() for part in parts) or tuple(map(int, parts)) > newest:
                found.add(name)
    return found


@pytest.mark.skipif(platform.libc_ver()[0] != "glibc", reason="glibc's symbol versions only")
@pytest.mark.skipif(shutil.which("readelf") is None, reason="needs readelf (binutils)")
def test_no_symbol_version_newer_than_the_oldest_supported_system():
    # The module carries its own C++ runtime; what that runtime and the
    # module import from the system must exist on the oldest glibc the
    # module is built for, and nothing may come from a shared C++ runtime.
    # A toolchain newer than the release one may pass all of tests/ and
    # still fail here.
    needs = needed_versions()
    assert needs, "the module asks for no symbol version at all"
    every = set().union(*needs.values())
    assert not {name for name in every if name.startswith(("GLIBCXX", "CXXABI"))}
    assert newer_than(every, "GLIBC_", OLDEST_GLIBC) == set()
    assert newer_than(every, "GCC_", NEWEST_LIBGCC) == set()

