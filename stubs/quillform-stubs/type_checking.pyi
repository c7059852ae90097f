# Names for type checkers only. quillform is a single extension file, not a
# package, so this module does not exist at run time: import from it under
# `if typing.TYPE_CHECKING:` (with `from __future__ import annotations`, or
# with the annotations quoted).

from typing import TypeAlias

# A value of the nested form data: a text, None for an empty field, a list
# for indexed or repeated keys, or a dict for named keys.
NestedValue: TypeAlias = str | None | list["NestedValue"] | dict[str, "NestedValue"]
