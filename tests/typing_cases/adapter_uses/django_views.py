"""A Django view using the middleware's nested form as its docstring shows."""

from typing import TYPE_CHECKING, assert_type

from django.http import HttpRequest, JsonResponse

from django_middleware import nested_form

if TYPE_CHECKING:
    from quillform.type_checking import NestedValue


def signup(request: HttpRequest) -> JsonResponse:
    nested = nested_form(request)
    assert_type(nested, "dict[str, NestedValue] | None")
    tags: list[str] = request.POST.getlist("tags")
    return JsonResponse({"nested": nested, "tags": tags})
