"""A Flask request class whose form comes from quillform.

Install: copy this file into your project, then, where the app is made:

    from myproject.flask_request import QuillformRequest
    app.request_class = QuillformRequest

request.form of an application/x-www-form-urlencoded body is then read by
quillform, through Werkzeug's form-data parser hook, when it is first used,
and request.nested_form holds the bracket nesting of the same body
(pets[0][name], a[b][c]), built only when it is first read (None for other
content types). Multipart bodies, and every other content type, are left to
Werkzeug.

What stays as Flask has it:

- request.form is an ImmutableMultiDict whose get() and [] return the first
  value of a key; getlist() gives all of them in body order.
- MAX_CONTENT_LENGTH applies (RequestEntityTooLarge, 413) before anything is
  read. Werkzeug applies no other limit to urlencoded bodies:
  MAX_FORM_MEMORY_SIZE and MAX_FORM_PARTS are for multipart bodies only.
- A body that is not UTF-8 as a whole gives an empty form, as in Werkzeug.
- An escape that does not decode as UTF-8 (%FF) stays in the text as it was
  sent, as Werkzeug leaves it: such a form is parsed by Werkzeug itself.

What differs:

- request.get_data() still returns the body after the form was read (with
  Werkzeug alone it is then empty).
- A body that quillform refuses to nest (an index that would pad arrays too
  far, or nesting too deep) is a BadRequest (400) when request.nested_form is
  read; the nested form decodes an escape that is not UTF-8 to U+FFFD, and
  follows quillform's nesting rules (single values trimmed, empty values None).
"""

from __future__ import annotations

import re
from functools import cached_property
from io import BytesIO
from itertools import chain
from typing import IO, TYPE_CHECKING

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

    def _get_stream_for_parsing(self) -> IO[bytes]:
        if self.mimetype == FORM_MIMETYPE:
            # Read whole (the parser would read it whole too) and kept, so
            # that the nested form is made from the same bytes.
            return BytesIO(self.get_data(cache=True))
        return super()._get_stream_for_parsing()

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
