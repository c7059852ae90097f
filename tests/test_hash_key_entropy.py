"""Where the hash keys' secret comes from when the system refuses a source.

A map with enough keys is hashed under a key drawn from a secret that the
module reads once from the operating system: getentropy first, /dev/urandom
when getentropy fails. A child interpreter runs with a preloaded library
that makes getentropy fail and, on request, makes /dev/urandom impossible to
open; it counts the opens of /dev/urandom.
"""

import json
import os
import platform
import shutil
import subprocess
import sys
import textwrap

import pytest

import quillform

SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

int urandom_opens = 0;

int getentropy(void *buffer, size_t length) {
  (void)buffer;
  (void)length;
  errno = ENOSYS;
  return -1;
}

static int open_with(const char *name, const char *path, int flags, va_list args) {
  int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
  if (strcmp(path, "/dev/urandom") == 0) {
    ++urandom_opens;
    if (getenv("NO_URANDOM") != NULL) {
      errno = ENOENT;
      return -1;
    }
  }
  int (*real)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, name);
  return real(path, flags, mode);
}

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = open_with("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = open_with("open64", path, flags, args);
  va_end(args);
  return fd;
}
"""

CHILD = textwrap.dedent(
    r"""
    import ctypes, json
    import quillform

    opens = ctypes.c_int.in_dll(ctypes.CDLL(None), "urandom_opens")
    before = opens.value
    # Enough distinct keys that the grouped map is hashed.
    many = b"&".join(b"k%d=v" % i for i in range(200))
    outcomes = []
    for body in (many, many, b"a=1&b=2"):
        try:
            grouped, _ = quillform.parse(body, False)
            outcomes.append(["keys", len(grouped)])
        except BaseException as failure:
            outcomes.append([isinstance(failure, Exception), str(failure.args[0])])
    print(json.dumps({"opens": opens.value - before, "outcomes": outcomes}))
    """
)


def sanitizer_loaded():
    try:
        with open("/proc/self/maps") as maps:
            return any("asan" in line for line in maps)
    except OSError:
        return False


COMPILER = shutil.which("cc") or shutil.which("gcc")

pytestmark = [
    pytest.mark.skipif(platform.system() != "Linux" or platform.libc_ver()[0] != "glibc",
                       reason="the preloaded library is built for glibc"),
    pytest.mark.skipif(COMPILER is None, reason="needs a C compiler for the preloaded library"),
    pytest.mark.skipif(sanitizer_loaded(), reason="the sanitizer's own interposition comes first"),
]


@pytest.fixture(scope="module")
def shim(tmp_path_factory):
    folder = tmp_path_factory.mktemp("entropy")
    source = folder / "shim.c"
    source.write_text(SHIM)
    library = folder / "shim.so"
    subprocess.run([COMPILER, "-shared", "-fPIC", "-O1", "-o", str(library), str(source), "-ldl"],
                   check=True, capture_output=True)
    return library


def run_child(shim, no_urandom):
    env = dict(os.environ, LD_PRELOAD=str(shim))
    env.pop("NO_URANDOM", None)
    if no_urandom:
        env["NO_URANDOM"] = "1"
    done = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_the_device_stands_in_for_getentropy(shim):
    report = run_child(shim, no_urandom=False)
    assert report == {"opens": 1, "outcomes": [["keys", 200], ["keys", 200], ["keys", 2]]}


def test_without_any_source_a_hashed_map_fails_and_the_process_goes_on(shim):
    report = run_child(shim, no_urandom=True)
    # Each call that needs the secret tries again and fails with the
    # internal-failure exception (not an Exception); a small map needs none.
    failure = [False, report["outcomes"][0][1]]
    assert report["outcomes"] == [failure, failure, ["keys", 2]]
    assert "entropy" in failure[1]
    assert report["opens"] == 2
