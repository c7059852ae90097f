"""Views that report, as JSON, how a POST body was read."""

from django.http import HttpRequest, HttpResponse, JsonResponse
from django.views.decorators.csrf import csrf_exempt

import quillform


@csrf_exempt
def compare(request: HttpRequest) -> JsonResponse:
    """Django's own request.POST beside quillform's parse of request.body."""
    grouped, _ = quillform.parse(request.body, False)
    return JsonResponse({"django": list(request.POST.lists()), "quillform": list(grouped.items())})


@csrf_exempt
def echo(request: HttpRequest) -> JsonResponse:
    """What a view sees: request.POST, and the nested data a middleware may add."""
    return JsonResponse(
        {
            "lists": list(request.POST.lists()),
            "files": len(request.FILES),
            "nested": getattr(request, "nested_form", "absent"),
        }
    )


@csrf_exempt
def form(request: HttpRequest) -> JsonResponse:
    """request.POST alone."""
    return JsonResponse({"lists": list(request.POST.lists())})


@csrf_exempt
def nested(request: HttpRequest) -> JsonResponse:
    """The nested form alone, read before request.POST."""
    return JsonResponse({"nested": getattr(request, "nested_form", "absent")})


@csrf_exempt
def ignore(request: HttpRequest) -> HttpResponse:
    """A view that never looks at the body."""
    return HttpResponse(b"ignored")
