"""A Flask request class whose form comes from quillform.

Install: copy this file into your project, then, where the app is made:

    from myproject.flask_request import QuillformRequest
    app.request_class = QuillformRequest

request.form of an application/x-www-form-urlencoded body is then read by
quillform, through Werkzeug's form-data parser hook, when it is first used,
and nested_form(request) holds the bracket nesting of the same body
(pets[0][name], a[b][c]), built only when it is first read (None for other
content types):

    from flask import request
    from myproject.flask_request import nested_form

    data = nested_form(request)  # dict[str, NestedValue] | None

(request.nested_form is the same, for code that does without type checking:
Flask types request as its own Request class.) Multipart bodies, and every
other content type, are left to Werkzeug.

What stays as Flask has it:

- request.form is an ImmutableMultiDict whose get() and [] return the first
  value of a key; getlist() gives all of them in body order. request.values
  holds it as in Flask.
- request.data of a form body is empty, as Werkzeug documents it (and
  get_data(parse_form_data=True) too): the form parser took the body. As in
  Werkzeug, it is the body if get_data() was read before the form.
- MAX_CONTENT_LENGTH applies (RequestEntityTooLarge, 413) before anything is
  read. Werkzeug applies no other limit to urlencoded bodies:
  MAX_FORM_MEMORY_SIZE and MAX_FORM_PARTS are for multipart bodies only.
- A body that is not UTF-8 as a whole gives an empty form, as in Werkzeug.
- An escape that does not decode as UTF-8 (%FF) stays in the text as it was
  sent, as Werkzeug leaves it: such a form is parsed by Werkzeug itself.

What differs:

- request.get_data() still returns the body after the form was read, or
  after request.data (with Werkzeug alone it is then empty).
- A body that quillform refuses to nest (an index that would pad arrays too
  far, or nesting too deep) is a BadRequest (400) when the nested form is
  read, whatever was read before; the nested form decodes an escape that is
  not UTF-8 to U+FFFD, and follows quillform's nesting rules (single values
  trimmed, empty values None).
"""

from __future__ import annotations

import re
from functools import cached_property
from io import BytesIO
from itertools import chain
from typing import IO, TYPE_CHECKING, Literal, overload

from flask import Request
from werkzeug.exceptions import BadRequest
from werkzeug.formparser import FormDataParser

import quillform

if TYPE_CHECKING:
    from werkzeug.datastructures import FileStorage, MultiDict

    from quillform.type_checking import NestedValue

FORM_MIMETYPE = "application/x-www-form-urlencoded"

# An escape of a byte that only a multi-byte UTF-8 sequence holds.
_HIGH_ESCAPE = re.compile(rb"%[89a-fA-F][0-9a-fA-F]")


def _is_utf8(body: bytes) -> bool:
    if body.isascii():
        return True
    try:
        body.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


class QuillformFormDataParser(FormDataParser):
    """Werkzeug's form-data parser, reading urlencoded bodies with quillform."""

    def _parse_urlencoded(
        self,
        stream: IO[bytes],
        mimetype: str,
        content_length: int | None,
        options: dict[str, str],
    ) -> tuple[IO[bytes], MultiDict[str, str], MultiDict[str, FileStorage]]:
        body = stream.read()
        if not _is_utf8(body):
            return stream, self.cls(), self.cls()
        try:
            grouped, _ = quillform.parse(body, False)
        except ValueError as error:
            raise BadRequest(str(error)) from error
        if (_HIGH_ESCAPE.search(body) or not body.isascii()) and (
            "\ufffd" in "".join(grouped) or "\ufffd" in "".join(chain.from_iterable(grouped.values()))
        ):
            # Werkzeug keeps an escape that is not UTF-8 as its text; let
            # it parse the few bodies where that shows.
            return super()._parse_urlencoded(BytesIO(body), mimetype, content_length, options)
        return stream, self.cls(grouped), self.cls()


class QuillformRequest(Request):
    form_data_parser_class = QuillformFormDataParser

    # Whether parsing the form read the body from the stream (rather than
    # finding it kept by get_data()): Werkzeug's stream is then empty for
    # get_data(parse_form_data=True), though the body is kept here.
    _form_took_the_body = False

    def _get_stream_for_parsing(self) -> IO[bytes]:
        if self.mimetype == FORM_MIMETYPE:
            # Read whole (the parser would read it whole too) and kept, so
            # that the nested form and get_data() have the same bytes.
            if getattr(self, "_cached_data", None) is None:
                self._form_took_the_body = True
            return BytesIO(self.get_data(cache=True))
        return super()._get_stream_for_parsing()

    # Werkzeug's own overloads, which an override must repeat: they overlap
    # (get_data() fits both) as Werkzeug's do.
    @overload
    def get_data(  # pyright: ignore[reportOverlappingOverload]
        self, cache: bool = True, as_text: Literal[False] = False, parse_form_data: bool = False
    ) -> bytes: ...

    @overload
    def get_data(
        self, cache: bool = True, as_text: Literal[True] = ..., parse_form_data: bool = False
    ) -> str: ...

    def get_data(
        self, cache: bool = True, as_text: bool = False, parse_form_data: bool = False
    ) -> bytes | str:
        if (
            parse_form_data
            and self.mimetype == FORM_MIMETYPE
            and (self._form_took_the_body or getattr(self, "_cached_data", None) is None)
        ):
            # What Werkzeug returns here: the form parser has the body, and
            # its stream has nothing left. Werkzeug would cache that empty
            # read over the body; it is not cached here.
            self._load_form_data()
            return "" if as_text else b""
        if as_text:
            return super().get_data(cache, True, parse_form_data)
        return super().get_data(cache, False, parse_form_data)

    @cached_property
    def nested_form(self) -> dict[str, NestedValue] | None:
        """The urlencoded body nested by its keys, or None for other content types."""
        if self.mimetype != FORM_MIMETYPE:
            return None
        # request.form first: its limits and refusals come before nesting.
        _ = self.form
        body = self.get_data(cache=True)
        if not _is_utf8(body):
            return {}
        try:
            return quillform.parse(body, True)[1]
        except ValueError as error:
            raise BadRequest(str(error)) from error


def nested_form(request: Request) -> dict[str, NestedValue] | None:
    """The nested form of flask.request (or of any request object), typed:
    None for other content types, and for a request that is not a
    QuillformRequest."""
    if isinstance(request, QuillformRequest):
        return request.nested_form
    return None
