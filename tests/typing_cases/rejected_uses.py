# pyright: strict
"""Wrong uses of quillform. Each line marked "rejected" must be reported."""

import quillform
from quillform import NestedValue  # rejected: the alias is not a runtime name of the module

quillform.parse("a=1", False)  # rejected: the body is bytes, not str
quillform.parse(bytearray(b"a=1"), False)  # rejected: bytearray is not bytes
quillform.parse(b"a=1")  # rejected: build_json is required
quillform.parse(b"a=1", 1)  # rejected: build_json is a bool
quillform.parse(b"a=1", None)  # rejected: None is not a bool
quillform.parse(b"a=1", False, True)  # rejected: two parameters only
quillform.parse(b"a=1", False, strict=True)  # rejected: no such keyword
quillform.parse_body(b"a=1", False)  # rejected: the module has no such function

grouped, _ = quillform.parse(b"a=1", False)
first: str = grouped["a"]  # rejected: a key maps to a list of values

_, maybe_nested = quillform.parse(b"a=1", bool(len("x")))
maybe_nested["a"]  # rejected: nested is None when build_json is false

_, nested = quillform.parse(b"a=1", True)
leaf: str = nested["a"]  # rejected: a nested value may be a list, dict or None
