# Type information for the quillform extension module. quillform is a single
# top-level extension file, not a package; type checkers find these
# declarations as a stub-only package instead.

from typing import Literal, Protocol, overload, type_check_only

from quillform.type_checking import NestedValue

__all__ = ["parse"]

# numpy's boolean scalar, described by its shape rather than imported, so
# that numpy stays optional: a zero-dimensional item of one byte whose item
# is a bool. Integer and float scalars (whose item is not a bool) and arrays
# (whose ndim is not the literal 0) do not match it.
@type_check_only
class _NumpyBool(Protocol):
    @property
    def ndim(self) -> Literal[0]: ...
    @property
    def itemsize(self) -> Literal[1]: ...
    def item(self) -> bool: ...
    def __bool__(self) -> bool: ...

# With build_json true nested is always a dict; with it false it is None.
@overload
def parse(
    body: bytes, build_json: Literal[True]
) -> tuple[dict[str, list[str]], dict[str, NestedValue]]: ...
@overload
def parse(body: bytes, build_json: Literal[False]) -> tuple[dict[str, list[str]], None]: ...
@overload
def parse(
    body: bytes, build_json: bool | _NumpyBool
) -> tuple[dict[str, list[str]], dict[str, NestedValue] | None]: ...
