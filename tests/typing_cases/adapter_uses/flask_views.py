"""A Flask view using the request class's nested form as its docstring shows."""

from typing import TYPE_CHECKING, assert_type

from flask import Flask, request

from flask_request import QuillformRequest, nested_form

if TYPE_CHECKING:
    from quillform.type_checking import NestedValue

app = Flask(__name__)
app.request_class = QuillformRequest


@app.post("/signup")
def signup() -> dict[str, object]:
    nested = nested_form(request)
    assert_type(nested, "dict[str, NestedValue] | None")
    body: bytes = request.get_data()
    return {"nested": nested, "tags": request.form.getlist("tags"), "size": len(body)}
