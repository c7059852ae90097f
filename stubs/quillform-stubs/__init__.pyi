# Type information for the quillform extension module. quillform is a single
# top-level extension file, not a package, so a py.typed marker has nowhere to
# live; type checkers find these declarations as a stub-only package instead.

from typing import Literal, TypeAlias, overload

__all__ = ["parse"]

# A value of the nested form data: a text, None for an empty field, a list
# for indexed or repeated keys, or a dict for named keys. It exists for type
# checkers only: import it under `if typing.TYPE_CHECKING:`.
NestedValue: TypeAlias = str | None | list["NestedValue"] | dict[str, "NestedValue"]

# With build_json true nested is always a dict; with it false it is None.
@overload
def parse(
    body: bytes, build_json: Literal[True]
) -> tuple[dict[str, list[str]], dict[str, NestedValue]]: ...
@overload
def parse(body: bytes, build_json: Literal[False]) -> tuple[dict[str, list[str]], None]: ...
@overload
def parse(
    body: bytes, build_json: bool
) -> tuple[dict[str, list[str]], dict[str, NestedValue] | None]: ...
