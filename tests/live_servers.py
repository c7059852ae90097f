"""Real HTTP servers on 127.0.0.1 for the framework tests, and a client.

Each server listens on a free port of the loopback interface only, runs in a
thread of the test process and is stopped, and its thread joined, when the
`with` block ends, whatever happened inside it.
"""

from __future__ import annotations

import io
import socket
import threading
import urllib.error
import urllib.request
from collections.abc import Iterator
from contextlib import contextmanager
from typing import Any
from wsgiref.simple_server import WSGIRequestHandler, WSGIServer, make_server

HOST = "127.0.0.1"
# Every request and every wait for a server is bounded by this many seconds.
TIMEOUT = 60


class _QuietHandler(WSGIRequestHandler):
    def log_message(self, format: str, *args: Any) -> None:
        pass


class _Body(io.RawIOBase):
    """The request body: at most Content-Length bytes of the connection."""

    def __init__(self, stream: Any, length: int) -> None:
        self._stream = stream
        self._left = length

    def readable(self) -> bool:
        return True

    def readinto(self, buffer: Any) -> int:
        data = self._stream.read(min(len(buffer), self._left))
        self._left -= len(data)
        buffer[: len(data)] = data
        return len(data)

    def readline(self, size: int | None = -1) -> bytes:
        limit = self._left if size is None or size < 0 else min(size, self._left)
        line = self._stream.readline(limit)
        self._left -= len(line)
        return line

    def drain(self) -> None:
        while self._left and self.read(65536):
            pass


def _draining(app: Any) -> Any:
    """app, reading whatever of the body it left unread once it answered, as
    production servers do: the client is still sending it, and a connection
    closed under it would reset the answer too."""

    def wrapped(environ: dict[str, Any], start_response: Any) -> Iterator[bytes]:
        body = _Body(environ["wsgi.input"], int(environ.get("CONTENT_LENGTH") or 0))
        environ["wsgi.input"] = body
        result = app(environ, start_response)
        try:
            yield from result
        finally:
            if hasattr(result, "close"):
                result.close()
            body.drain()

    return wrapped


@contextmanager
def wsgi_server(app: Any) -> Iterator[str]:
    """Serves a WSGI application; yields its base URL."""
    server: WSGIServer = make_server(HOST, 0, _draining(app), handler_class=_QuietHandler)
    server.timeout = TIMEOUT
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05})
    thread.start()
    try:
        yield f"http://{HOST}:{server.server_port}"
    finally:
        server.shutdown()
        server.server_close()
        thread.join(TIMEOUT)


def _draining_asgi(app: Any) -> Any:
    """app, reading whatever of the body it left unread before its answer
    ends, for the same reason as the WSGI one (uvicorn hands out no body
    once the answer is complete, and closes the connection instead)."""

    async def wrapped(scope: dict[str, Any], receive: Any, send: Any) -> None:
        if scope["type"] != "http":
            await app(scope, receive, send)
            return
        finished = False

        async def tracking_receive() -> dict[str, Any]:
            nonlocal finished
            message = await receive()
            if message["type"] != "http.request" or not message.get("more_body", False):
                finished = True
            return message

        async def draining_send(message: dict[str, Any]) -> None:
            if message["type"] == "http.response.body" and not message.get("more_body", False):
                while not finished:
                    await tracking_receive()
            await send(message)

        await app(scope, tracking_receive, draining_send)

    return wrapped


@contextmanager
def asgi_server(app: Any) -> Iterator[str]:
    """Serves an ASGI application with uvicorn; yields its base URL."""
    import uvicorn

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind((HOST, 0))
    port = sock.getsockname()[1]
    server = uvicorn.Server(uvicorn.Config(_draining_asgi(app), log_level="warning", lifespan="off"))
    thread = threading.Thread(target=server.run, kwargs={"sockets": [sock]})
    thread.start()
    try:
        started = threading.Event()
        for _ in range(TIMEOUT * 20):
            if server.started or not thread.is_alive():
                break
            started.wait(0.05)
        assert server.started, "uvicorn did not start"
        yield f"http://{HOST}:{port}"
    finally:
        server.should_exit = True
        thread.join(TIMEOUT)
        sock.close()


def post(url: str, body: bytes, content_type: str) -> tuple[int, bytes]:
    """POSTs body with a real HTTP client; the status and the response body."""
    request = urllib.request.Request(
        url, data=body, method="POST", headers={"Content-Type": content_type}
    )
    try:
        with urllib.request.urlopen(request, timeout=TIMEOUT) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()
