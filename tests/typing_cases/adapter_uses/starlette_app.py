"""A Starlette app with a function and a class endpoint, using the adapter
as its docstring shows."""

from typing import TYPE_CHECKING, assert_type

from starlette.applications import Starlette
from starlette.endpoints import HTTPEndpoint
from starlette.responses import JSONResponse, Response
from starlette.routing import Route

from starlette_request import QuillformRequest, quillform_endpoint

if TYPE_CHECKING:
    from quillform.type_checking import NestedValue


async def signup(request: QuillformRequest) -> Response:
    nested = await request.nested_form()
    assert_type(nested, "dict[str, NestedValue] | None")
    return JSONResponse(nested)


class Items(HTTPEndpoint):
    async def post(self, request: QuillformRequest) -> Response:
        return JSONResponse(await request.nested_form(max_fields=3000, max_part_size=4096))


items = quillform_endpoint(Items)
assert_type(items, type[Items])
app = Starlette(
    routes=[Route("/signup", quillform_endpoint(signup), methods=["POST"]), Route("/items", items)]
)
