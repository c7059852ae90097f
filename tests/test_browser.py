"""A real browser as the producer of the body.

Headless Chromium loads a page from a local HTTP server; the page submits
its form as soon as it has loaded, and the server parses the body it
receives with quillform and hands the results to the test. The expected
data below is what the form holds, in document order, with the textarea's
newlines as the CRLF that browsers send.

Without Chromium the test is skipped, except in CI (CI=true), where a
skipped browser test would hide a broken set-up and so fails instead.
"""

import os
import queue
import shutil
import signal
import subprocess
import threading
import time
from collections.abc import Iterator
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

import quillform

# What the browser sends does not depend on the interpreter.
pytestmark = pytest.mark.interpreter_independent

STORY = "First line\nSecond line: caf\u00e9, na\u00efve, \u65e5\u672c\u8a9e, \U0001f40d\n\nLast line"

PAGE = f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>form</title></head>
<body onload="document.forms[0].submit()">
<form method="post" action="/submit">
  <input name="pets[0][name]" value="Rex">
  <input name="pets[1][name]" value="Tom">
  <input name="a[b][c]" value="deep">
  <input name="tags[]" value="red">
  <input name="tags[]" value="blue">
  <textarea name="story">{STORY}</textarea>
  <input type="checkbox" name="agree" value="yes" checked>
  <input type="checkbox" name="newsletter" value="yes">
  <input type="checkbox" name="colours" value="red" checked>
  <input type="checkbox" name="colours" value="green">
  <input type="checkbox" name="colours" value="blue" checked>
  <select name="sizes" multiple>
    <option selected>S</option><option>M</option><option selected>L</option>
  </select>
  <input name="nickname" value="">
  <input name="padded" value="  spaced out  ">
  <input name="symbols" value="a&amp;b=c+d%e f 100%">
  <input type="hidden" name="token" value="t0k3n">
  <input type="submit" name="send" value="Send">
</form>
</body></html>
""".encode("utf-8")

STORY_SENT = STORY.replace("\n", "\r\n")

EXPECTED_GROUPED = {
    "pets[0][name]": ["Rex"],
    "pets[1][name]": ["Tom"],
    "a[b][c]": ["deep"],
    "tags[]": ["red", "blue"],
    "story": [STORY_SENT],
    "agree": ["yes"],
    "colours": ["red", "blue"],
    "sizes": ["S", "L"],
    "nickname": [""],
    "padded": ["  spaced out  "],
    "symbols": ["a&b=c+d%e f 100%"],
    "token": ["t0k3n"],
}

# Single values are trimmed and empty ones become None; repeated keys give
# lists, [] is a key with empty text, and numbered brackets index a list.
EXPECTED_NESTED = {
    "pets": [{"name": "Rex"}, {"name": "Tom"}],
    "a": {"b": {"c": "deep"}},
    "tags": {"": ["red", "blue"]},
    "story": STORY_SENT,
    "agree": "yes",
    "colours": ["red", "blue"],
    "sizes": ["S", "L"],
    "nickname": None,
    "padded": "spaced out",
    "symbols": "a&b=c+d%e f 100%",
    "token": "t0k3n",
}

START_AND_SUBMIT_SECONDS = 90
SHUTDOWN_SECONDS = 10


def in_ci() -> bool:
    return os.environ.get("CI", "").lower() in ("1", "true", "yes")


def chromium_path() -> str:
    path = shutil.which("chromium") or shutil.which("chromium-browser")
    if path is None:
        reason = "chromium is not on PATH (.ci/setup.d installs it)"
        if in_ci():
            pytest.fail(reason)
        pytest.skip(reason)
    return path


@dataclass
class Submission:
    """What the server received, and what quillform made of it there."""

    content_type: str
    body: bytes
    flat: tuple[dict[str, list[str]], object]
    with_nested: tuple[dict[str, list[str]], object]


class FormServer(ThreadingHTTPServer):
    """Serves the page and parses every body posted to /submit, handing the
    outcome (a Submission, or the exception that parsing raised) to a queue."""

    def __init__(self) -> None:
        super().__init__(("127.0.0.1", 0), FormHandler)
        self.submissions: "queue.Queue[Submission | BaseException]" = queue.Queue()


class FormHandler(BaseHTTPRequestHandler):
    server: FormServer

    def do_GET(self) -> None:
        if self.path != "/":
            self.send_error(404)
            return
        self.reply(PAGE, "text/html; charset=utf-8")

    def do_POST(self) -> None:
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        try:
            outcome: Submission | BaseException = Submission(
                self.headers.get("Content-Type", ""), body,
                quillform.parse(body, False), quillform.parse(body, True),
            )
        except BaseException as error:  # handed to the test, which raises it
            outcome = error
        self.server.submissions.put(outcome)
        self.reply(b"<!DOCTYPE html><title>thanks</title>", "text/html")

    def reply(self, content: bytes, content_type: str) -> None:
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)

    def log_message(self, format: str, *args: object) -> None:
        pass


@pytest.fixture(scope="module")
def server() -> Iterator[FormServer]:
    server = FormServer()
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield server
    finally:
        server.shutdown()
        server.server_close()
        thread.join(SHUTDOWN_SECONDS)


@pytest.fixture(scope="module")
def submitted(server: FormServer, tmp_path_factory) -> Submission:
    """The form that Chromium submitted, as the server received and parsed it."""
    tmp_path = tmp_path_factory.mktemp("chromium")
    command = [
        chromium_path(),
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-dev-shm-usage",
        f"--user-data-dir={tmp_path / 'profile'}",
    ]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    command.append(f"http://127.0.0.1:{server.server_port}/")

    # A session of its own, so that the browser's helper processes can be
    # ended with it.
    log = tmp_path / "chromium.log"
    with open(log, "wb") as log_file:
        browser = subprocess.Popen(
            command, stdout=log_file, stderr=subprocess.STDOUT, start_new_session=True
        )
    try:
        outcome = server.submissions.get(timeout=START_AND_SUBMIT_SECONDS)
    except queue.Empty:
        tail = log.read_text(errors="replace")[-2000:]
        pytest.fail(f"chromium submitted nothing within {START_AND_SUBMIT_SECONDS} s:\n{tail}")
    finally:
        stop(browser)
    if isinstance(outcome, BaseException):
        raise outcome
    return outcome


def stop(browser: subprocess.Popen) -> None:
    """End the browser and every helper process of its session."""
    group = browser.pid
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if not signal_group(group, sig):
            break
        try:
            browser.wait(SHUTDOWN_SECONDS)
        except subprocess.TimeoutExpired:
            continue
        # The helpers leave a moment after the main process; wait for them.
        deadline = time.monotonic() + SHUTDOWN_SECONDS
        while signal_group(group, 0) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not signal_group(group, 0):
            break


def signal_group(group: int, sig: int) -> bool:
    """Send sig to the process group; False when no process is left in it."""
    try:
        os.killpg(group, sig)
    except ProcessLookupError:
        return False
    return True


def test_browser_body_is_urlencoded(submitted):
    assert submitted.content_type == "application/x-www-form-urlencoded"
    # The browser percent-encodes everything outside a small ASCII set.
    assert submitted.body.isascii()


def test_browser_form_is_grouped_as_the_form_holds(submitted):
    grouped, nested = submitted.flat
    assert list(grouped.items()) == list(EXPECTED_GROUPED.items())
    assert nested is None


def test_browser_form_is_nested_as_the_form_holds(submitted):
    grouped, nested = submitted.with_nested
    assert list(grouped.items()) == list(EXPECTED_GROUPED.items())
    assert nested == EXPECTED_NESTED
    assert isinstance(nested, dict) and list(nested) == list(EXPECTED_NESTED)
