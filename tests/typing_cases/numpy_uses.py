# pyright: strict
"""numpy's boolean scalar as build_json, which the module accepts; other numpy
values are rejected, as they are at run time. Lines marked "rejected" must be
reported."""

from __future__ import annotations

from typing import TYPE_CHECKING, assert_type

import numpy

import quillform

if TYPE_CHECKING:
    from quillform.type_checking import NestedValue

flags = numpy.array([1, 2]) > 1

_, nested = quillform.parse(b"a[b]=1", numpy.True_)
assert_type(nested, "dict[str, NestedValue] | None")
quillform.parse(b"a=1", numpy.bool_(False))
quillform.parse(b"a=1", flags)  # rejected: an array is not a scalar
quillform.parse(b"a=1", numpy.int8(1))  # rejected: an integer scalar is not a boolean
quillform.parse(b"a=1", numpy.float64(1))  # rejected: a float scalar is not a boolean
