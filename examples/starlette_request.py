"""A Starlette request class whose form() comes from quillform, and the FastAPI
route class that gives it to Form() parameters.

Install in FastAPI: copy this file into your project, then, before adding
routes (or with APIRouter(route_class=QuillformRoute)):

    from myproject.starlette_request import QuillformRoute
    app.router.route_class = QuillformRoute

Install in Starlette: wrap the endpoints that read forms:

    from myproject.starlette_request import quillform_endpoint
    Route("/signup", quillform_endpoint(signup), methods=["POST"])

await request.form() of an application/x-www-form-urlencoded body is then
read by quillform, and await request.nested_form() gives the bracket nesting
of the same body (pets[0][name], a[b][c]), built only when it is first
awaited (None for other content types). Multipart bodies, and every other
content type, are left to Starlette.

What stays as Starlette has it:

- form() is a FormData whose get() and [] return the last value of a key;
  getlist() gives all of them in body order; keys() are in order of first
  appearance; two forms of the same pairs are equal.
- The limits of form(max_fields=..., max_part_size=...), and FastAPI's form
  limits: too many fields, or a field whose name and value together are
  longer than max_part_size bytes, is a 400 with Starlette's message, checked
  before anything is parsed. A body size limit (RequestBodyLimitMiddleware,
  FastAPI's max_body_size) applies while the body is read.
- Raw bytes that are not ASCII are read as ISO-8859-1, as Starlette reads
  them (raw UTF-8 too: browsers percent-encode it).

What differs:

- multi_items() lists each key's values together, at the key's first place;
  Starlette lists the pairs in body order (a=1&b=2&a=3 gives a, a, b here).
- The body is read whole before the limits are checked (Starlette checks them
  as the body streams in), and await request.body() still works after form().
- A body that quillform refuses to nest (an index that would pad arrays too
  far, or nesting too deep) is a 400 when the nested form is awaited. The
  nested form follows quillform's nesting rules (single values trimmed, empty
  values None).
"""

from __future__ import annotations

import re
from functools import wraps
from collections.abc import Awaitable, Callable, Coroutine
from typing import TYPE_CHECKING, Any

from fastapi.routing import APIRoute
from python_multipart.multipart import parse_options_header
from starlette.datastructures import FormData, UploadFile
from starlette.exceptions import HTTPException
from starlette.formparsers import MultiPartException
from starlette.requests import Request
from starlette.responses import Response

import quillform

if TYPE_CHECKING:
    from quillform.type_checking import NestedValue

FORM_CONTENT_TYPE = b"application/x-www-form-urlencoded"
_FIELD = re.compile(rb"[^&]+")


def _check_limits(body: bytes, max_fields: int | float, max_part_size: int) -> None:
    """Refuses, as Starlette's parser would, too many fields or too long a one.

    Starlette counts the non-empty pieces between "&", and the bytes of a
    field's name and value (its "=" left out), in body order.
    """
    if body.count(b"&") < max_fields and len(body) <= max_part_size:
        return
    fields = 0
    for field in _FIELD.finditer(body):
        size = field.end() - field.start()
        if size > max_part_size and size - (b"=" in field[0]) > max_part_size:
            raise MultiPartException(f"Field exceeded maximum size of {int(max_part_size / 1024)}KB.")
        fields += 1
        if fields > max_fields:
            raise MultiPartException(f"Too many fields. Maximum number of fields is {max_fields}.")


def _as_starlette_reads(body: bytes) -> bytes:
    # Starlette reads raw bytes as ISO-8859-1; those characters, written as
    # UTF-8, decode to the same text.
    return body if body.isascii() else body.decode("iso-8859-1").encode("utf-8")


class QuillformRequest(Request):
    _nested_form: dict[str, NestedValue] | None = None

    def _is_form(self) -> bool:
        content_type, _ = parse_options_header(self.headers.get("Content-Type"))
        return content_type == FORM_CONTENT_TYPE

    def _refused(self, message: str) -> Exception:
        # As Starlette does: a 400 inside an application, else the error.
        if "app" in self.scope:
            return HTTPException(status_code=400, detail=message)
        return MultiPartException(message)

    async def _get_form(
        self,
        *,
        max_files: int | float = 1000,
        max_fields: int | float = 1000,
        max_part_size: int = 1024 * 1024,
    ) -> FormData:
        if self._form is None and self._is_form():
            body = await self.body()
            try:
                _check_limits(body, max_fields, max_part_size)
                grouped, _ = quillform.parse(_as_starlette_reads(body), False)
            except MultiPartException as error:
                raise self._refused(error.message) from error
            except ValueError as error:
                raise self._refused(str(error)) from error
            pairs: list[tuple[str, str | UploadFile]] = [
                (key, value) for key, values in grouped.items() for value in values
            ]
            self._form = FormData(pairs)
        return await super()._get_form(
            max_files=max_files, max_fields=max_fields, max_part_size=max_part_size
        )

    async def nested_form(self) -> dict[str, NestedValue] | None:
        """The urlencoded body nested by its keys, or None for other content types.

        form() comes first, with its default limits unless it was awaited
        before with others.
        """
        if self._nested_form is None and self._is_form():
            await self.form()
            try:
                self._nested_form = quillform.parse(_as_starlette_reads(await self.body()), True)[1]
            except ValueError as error:
                raise self._refused(str(error)) from error
        return self._nested_form


def quillform_endpoint(
    endpoint: Callable[[QuillformRequest], Awaitable[Response]],
) -> Callable[[Request], Awaitable[Response]]:
    """A Starlette endpoint that is handed a QuillformRequest."""

    @wraps(endpoint)
    async def with_quillform_request(request: Request) -> Response:
        return await endpoint(QuillformRequest(request.scope, request.receive))

    return with_quillform_request


class QuillformRoute(APIRoute):
    """A FastAPI route whose Form() parameters and Request come from quillform."""

    def get_route_handler(self) -> Callable[[Request], Coroutine[Any, Any, Response]]:
        handler = super().get_route_handler()

        async def with_quillform_request(request: Request) -> Response:
            return await handler(QuillformRequest(request.scope, request.receive))

        return with_quillform_request
