"""A Django middleware that reads urlencoded POST bodies with quillform.

Add it to MIDDLEWARE, before any middleware that reads request.POST in its
own __call__ (CsrfViewMiddleware reads it later, in process_view, so the
order between the two does not matter):

    MIDDLEWARE = [
        "django.middleware.security.SecurityMiddleware",
        "myproject.django_middleware.QuillformFormMiddleware",
        ...
    ]

For a POST whose content type is application/x-www-form-urlencoded, the view
then finds the form in request.POST (a QueryDict, filled by quillform) and its
bracket nesting (pets[0][name], a[b][c]) in request.nested_form. For every
other request both are left to Django and request.nested_form is None.

Limits, on purpose the same as Django's where Django has one:

- Only application/x-www-form-urlencoded bodies are parsed; multipart/form-data
  (file uploads) and every other content type pass through to Django.
- A charset other than UTF-8 in the Content-Type is refused with BadRequest
  (400), as Django refuses it.
- The body is read whole into memory, once, through request.body, so
  DATA_UPLOAD_MAX_MEMORY_SIZE applies (RequestDataTooBig, 400). The view can
  still read request.body afterwards, but not stream the request itself.
- DATA_UPLOAD_MAX_NUMBER_FIELDS applies, counted as Django counts it: one
  field more than there are "&" separators, empty pairs included
  (TooManyFieldsSent, 400). The count is made before anything is parsed.
- Raw bytes that are not UTF-8 (never sent by a browser, which
  percent-encodes them) become U+FFFD per ill-formed sequence; Django instead
  reads such a whole body as ISO-8859-1.
- request.POST keeps the values exactly as sent; request.nested_form follows
  the nesting rules of the README (single values trimmed, empty values None).
"""

from __future__ import annotations

from collections.abc import Callable
from typing import TYPE_CHECKING

from django.conf import settings
from django.core.exceptions import BadRequest, TooManyFieldsSent
from django.http import HttpRequest, HttpResponse, QueryDict
from django.utils.datastructures import MultiValueDict

import quillform

if TYPE_CHECKING:
    from quillform import NestedValue

FORM_CONTENT_TYPE = "application/x-www-form-urlencoded"


def parse_form(request: HttpRequest) -> tuple[QueryDict, dict[str, NestedValue]]:
    """The urlencoded body of request as a QueryDict and as nested data."""
    if request.encoding is not None and request.encoding.lower() not in ("utf-8", "utf8"):
        raise BadRequest(f"{FORM_CONTENT_TYPE} bodies must be UTF-8 encoded.")
    body = request.body
    limit = settings.DATA_UPLOAD_MAX_NUMBER_FIELDS
    if limit is not None and body.count(b"&") + 1 > limit:
        raise TooManyFieldsSent(
            "The number of GET/POST parameters exceeded settings.DATA_UPLOAD_MAX_NUMBER_FIELDS."
        )
    grouped, nested = quillform.parse(body, True)

    # QueryDict keeps a list of values per key, which is what grouped holds,
    # so dict.update adopts it without copying a value.
    form = QueryDict(encoding="utf-8")
    dict.update(form, grouped)
    return form, nested


class QuillformFormMiddleware:
    def __init__(self, get_response: Callable[[HttpRequest], HttpResponse]) -> None:
        self.get_response = get_response

    def __call__(self, request: HttpRequest) -> HttpResponse:
        nested: dict[str, NestedValue] | None = None
        if request.method == "POST" and request.content_type == FORM_CONTENT_TYPE:
            form, nested = parse_form(request)
            request.POST = form
            # Without this, the first look at request.FILES would make Django
            # parse the body again and replace request.POST with its own.
            request._files = MultiValueDict()
        request.nested_form = nested  # type: ignore[attr-defined]
        return self.get_response(request)
