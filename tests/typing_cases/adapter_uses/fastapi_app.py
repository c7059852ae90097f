"""A FastAPI app, and a router included in it, using the adapter as its
docstring shows."""

from typing import TYPE_CHECKING, Annotated, assert_type

from fastapi import APIRouter, FastAPI, Form

from starlette_request import QuillformRequest, use_quillform

if TYPE_CHECKING:
    from quillform.type_checking import NestedValue

app = FastAPI()
use_quillform(app)
router = APIRouter()


@router.post("/signup")
async def signup(request: QuillformRequest, name: Annotated[str, Form()]) -> dict[str, object]:
    nested = await request.nested_form(max_fields=3000)
    assert_type(nested, "dict[str, NestedValue] | None")
    return {"name": name, "nested": nested}


app.include_router(router)
