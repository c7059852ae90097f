"""A Django middleware whose request.POST comes from quillform.

Install: copy this file into your project, then add it to MIDDLEWARE, early
(before anything that reads request.POST):

    MIDDLEWARE = ["myproject.django_middleware.QuillformFormMiddleware", ...]

Nothing is parsed by the middleware itself: it only gives the request a class
whose form loading uses quillform. For a POST whose content type is
application/x-www-form-urlencoded, request.POST (a QueryDict) is filled when
it is first read, and the bracket nesting of the same body (pets[0][name],
a[b][c]) is built only when nested_form(request) is first read. A view that
reads neither costs nothing. Every other request is left to Django, and its
nested form is None:

    from myproject.django_middleware import nested_form

    data = nested_form(request)  # dict[str, NestedValue] | None

(request.nested_form is the same, for code that does without type checking:
HttpRequest has no such attribute for type checkers.)

What stays as Django has it:

- Only application/x-www-form-urlencoded POST bodies are read here;
  multipart/form-data, other content types and other methods go to Django.
- The charset: Django ignores a charset that Python does not know and
  refuses every other one but "utf-8" (even "utf8"); so does this middleware,
  with BadRequest (400). Setting request.encoding works as with Django.
- DATA_UPLOAD_MAX_MEMORY_SIZE (RequestDataTooBig, 400) and
  DATA_UPLOAD_MAX_NUMBER_FIELDS (TooManyFieldsSent, 400), counted as Django
  counts fields (one more than there are "&", empty pairs included) and
  checked before anything is parsed.
- A body that is not UTF-8 as a whole is read as ISO-8859-1, as Django does.
- request.POST is an immutable QueryDict whose get() and [] return the last
  value of a key, with the values exactly as sent; request.body stays
  readable.

What differs: a body that quillform refuses to nest (an index that would pad
arrays too far, or nesting too deep) is a BadRequest (400) when the nested
form is read; request.POST of such a body is still read normally. The nested
form follows quillform's nesting rules (single values trimmed, empty values
None).
"""

from __future__ import annotations

import inspect
from collections.abc import Awaitable, Callable
from functools import cached_property
from typing import TYPE_CHECKING, Any, cast

from asgiref.sync import markcoroutinefunction
from django.conf import settings
from django.core.exceptions import BadRequest, TooManyFieldsSent
from django.core.files.uploadedfile import UploadedFile
from django.http import HttpRequest, HttpResponse, QueryDict
from django.utils.datastructures import MultiValueDict

import quillform

if TYPE_CHECKING:
    from quillform.type_checking import NestedValue

FORM_CONTENT_TYPE = "application/x-www-form-urlencoded"


class QuillformRequestMixin(HttpRequest):
    """Put in front of the request's own class (WSGIRequest, ASGIRequest)."""

    # Set and read by Django's own form loading, which this class takes over
    # for urlencoded POST bodies; declared here for type checkers.
    _post: QueryDict
    _files: MultiValueDict[str, UploadedFile[Any]]
    _read_started: bool

    def _reads_form(self) -> bool:
        return self.method == "POST" and self.content_type == FORM_CONTENT_TYPE

    def _form_body(self) -> bytes:
        """The body, after the checks that Django makes before it parses."""
        if self.encoding is not None and self.encoding.lower() != "utf-8":
            raise BadRequest(
                f"HTTP requests with the '{FORM_CONTENT_TYPE}' content type must be UTF-8 encoded."
            )
        body = self.body
        limit = settings.DATA_UPLOAD_MAX_NUMBER_FIELDS
        if limit is not None and body and body.count(b"&") + 1 > limit:
            raise TooManyFieldsSent(
                "The number of GET/POST parameters exceeded "
                "settings.DATA_UPLOAD_MAX_NUMBER_FIELDS."
            )
        if not body.isascii():
            try:
                body.decode("utf-8")
            except UnicodeDecodeError:
                # Django reads such a body as ISO-8859-1; its characters,
                # written as UTF-8, decode to the same text.
                body = body.decode("iso-8859-1").encode("utf-8")
        return body

    def _load_post_and_files(self) -> None:
        if not self._reads_form() or (self._read_started and not hasattr(self, "_body")):
            super()._load_post_and_files()
            return
        body = self._form_body()
        try:
            grouped, _ = quillform.parse(body, False)
        except ValueError as error:
            # As Django does after a refused multipart body: an error page
            # that looks at POST finds it empty instead of failing again.
            self._post = QueryDict()
            self._files = MultiValueDict()
            raise BadRequest(str(error)) from error
        # A QueryDict is a dict of value lists (its type hints show single
        # values), which grouped already is: dict.update adopts the lists
        # without copying a value, past the QueryDict's immutability.
        form = QueryDict(encoding="utf-8")
        dict[str, list[str]].update(cast("dict[str, list[str]]", form), grouped)
        self._post = form
        self._files = MultiValueDict()

    @cached_property
    def nested_form(self) -> dict[str, NestedValue] | None:
        """The urlencoded POST body nested by its keys, or None for other requests."""
        if not self._reads_form():
            return None
        # request.POST first: its checks and refusals come before nesting.
        _ = self.POST
        if not hasattr(self, "_body"):
            return {}
        try:
            return quillform.parse(self._form_body(), True)[1]
        except ValueError as error:
            raise BadRequest(str(error)) from error


_request_classes: dict[type[HttpRequest], type[QuillformRequestMixin]] = {}


def _request_class(base: type[HttpRequest]) -> type[QuillformRequestMixin]:
    """The request class made of the mixin and base, one per base."""
    made = _request_classes.get(base)
    if made is None:
        made = cast(
            "type[QuillformRequestMixin]",
            type(f"Quillform{base.__name__}", (QuillformRequestMixin, base), {}),
        )
        _request_classes[base] = made
    return made


def nested_form(request: HttpRequest) -> dict[str, NestedValue] | None:
    """The nested form of a request that went through the middleware."""
    if isinstance(request, QuillformRequestMixin):
        return request.nested_form
    return None


_GetResponse = Callable[[HttpRequest], HttpResponse | Awaitable[HttpResponse]]


class QuillformFormMiddleware:
    """Gives each request the class whose form loading uses quillform."""

    # Serves sync and async stacks alike: it only changes the request's class
    # and hands on whatever get_response returns, so Django need not adapt it.
    sync_capable = True
    async_capable = True

    def __init__(self, get_response: _GetResponse) -> None:
        self.get_response = get_response
        # Django's get_response is an async def function on an async stack.
        if inspect.iscoroutinefunction(get_response):
            markcoroutinefunction(self)

    def __call__(self, request: HttpRequest) -> HttpResponse | Awaitable[HttpResponse]:
        if not isinstance(request, QuillformRequestMixin):
            request.__class__ = _request_class(type(request))
        return self.get_response(request)
