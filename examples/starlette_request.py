"""A Starlette request class whose form() comes from quillform, and the FastAPI
set-up that gives it to Form() parameters. The Starlette parts need only
Starlette; the FastAPI ones are defined where FastAPI is installed.

Install in FastAPI: copy this file into your project, then, right after the
app is made (before routes are added and routers included):

    from myproject.starlette_request import QuillformRequest, use_quillform

    app = FastAPI()
    use_quillform(app)

    @app.post("/signup")
    async def signup(request: QuillformRequest, name: Annotated[str, Form()]):
        nested = await request.nested_form()

Form() parameters of the app's routes, and of the routes of every router
included in it (ordinary APIRouter()s too, and the routers included in those),
then come from quillform, and a parameter annotated QuillformRequest receives
the request, whose nested_form() gives the nested form. use_quillform(router)
does the same for one APIRouter. An included router's routes are adapted
where they are, so a router included here is adapted for every app that
includes it. A route class of your own is kept, with QuillformRoute put in
front of it; one that makes its own request object replaces this one.
(QuillformRoute alone, as app.router.route_class or
APIRouter(route_class=QuillformRoute), adapts the routes of that router only.)

Install in Starlette: wrap the endpoints that read forms, async functions or
HTTPEndpoint classes, whose handlers are then handed a QuillformRequest:

    from myproject.starlette_request import QuillformRequest, quillform_endpoint

    async def signup(request: QuillformRequest) -> Response:
        nested = await request.nested_form()

    Route("/signup", quillform_endpoint(signup), methods=["POST"])
    Route("/items", quillform_endpoint(ItemsEndpoint))

await request.form() of an application/x-www-form-urlencoded body is then
read by quillform, and await request.nested_form() gives the bracket nesting
of the same body (pets[0][name], a[b][c]), built only when it is first
awaited (None for other content types). Multipart bodies, and every other
content type, are left to Starlette.

What stays as Starlette has it:

- form() is a FormData whose get() and [] return the last value of a key;
  getlist() gives all of them in body order; keys() are in order of first
  appearance; two forms of the same pairs are equal.
- The limits of form(max_fields=..., max_part_size=...), and FastAPI's form
  limits: too many fields, or a field whose name and value together are
  longer than max_part_size bytes, is a 400 with Starlette's message, checked
  before anything is parsed. nested_form() takes the same limits as form()
  and reads the form with them when it comes first; the limits of whichever
  reads the form first apply, as with form() read twice (FastAPI reads it
  with its form limits before the endpoint runs). A body size limit
  (RequestBodyLimitMiddleware, FastAPI's max_body_size) applies while the
  body is read.
- Raw bytes that are not ASCII are read as ISO-8859-1, as Starlette reads
  them (raw UTF-8 too: browsers percent-encode it).

What differs:

- multi_items() lists each key's values together, at the key's first place;
  Starlette lists the pairs in body order (a=1&b=2&a=3 gives a, a, b here).
- The body is read whole before the limits are checked (Starlette checks them
  as the body streams in), and await request.body() still works after form().
- A body that quillform refuses to nest (an index that would pad arrays too
  far, or nesting too deep) is a 400 when the nested form is awaited. The
  nested form follows quillform's nesting rules (single values trimmed, empty
  values None).
- quillform_endpoint refuses, with a TypeError where it wraps them, endpoints
  that cannot await the form: plain functions and classes other than
  HTTPEndpoint's. Synchronous handlers of an HTTPEndpoint are handed a
  QuillformRequest too, and run in the thread pool as Starlette runs them.
"""

from __future__ import annotations

import inspect
import re
from collections.abc import Awaitable, Callable, Coroutine
from functools import wraps
from typing import TYPE_CHECKING, Any, TypeVar, cast, overload

from python_multipart.multipart import parse_options_header
from starlette.datastructures import FormData, UploadFile
from starlette.endpoints import HTTPEndpoint
from starlette.exceptions import HTTPException
from starlette.formparsers import MultiPartException
from starlette.requests import Request
from starlette.responses import Response

import quillform

if TYPE_CHECKING:
    from quillform.type_checking import NestedValue

FORM_CONTENT_TYPE = b"application/x-www-form-urlencoded"
_FIELD = re.compile(rb"[^&]+")


def _check_limits(body: bytes, max_fields: int | float, max_part_size: int) -> None:
    """Refuses, as Starlette's parser would, too many fields or too long a one.

    Starlette counts the non-empty pieces between "&", and the bytes of a
    field's name and value (its "=" left out), in body order.
    """
    if body.count(b"&") < max_fields and len(body) <= max_part_size:
        return
    fields = 0
    for field in _FIELD.finditer(body):
        size = field.end() - field.start()
        if size > max_part_size and size - (b"=" in field[0]) > max_part_size:
            raise MultiPartException(f"Field exceeded maximum size of {int(max_part_size / 1024)}KB.")
        fields += 1
        if fields > max_fields:
            raise MultiPartException(f"Too many fields. Maximum number of fields is {max_fields}.")


def _as_starlette_reads(body: bytes) -> bytes:
    # Starlette reads raw bytes as ISO-8859-1; those characters, written as
    # UTF-8, decode to the same text.
    return body if body.isascii() else body.decode("iso-8859-1").encode("utf-8")


class QuillformRequest(Request):
    _nested_form: dict[str, NestedValue] | None = None

    def _is_form(self) -> bool:
        content_type, _ = parse_options_header(self.headers.get("Content-Type"))
        return content_type == FORM_CONTENT_TYPE

    def _refused(self, message: str) -> Exception:
        # As Starlette does: a 400 inside an application, else the error.
        if "app" in self.scope:
            return HTTPException(status_code=400, detail=message)
        return MultiPartException(message)

    async def _get_form(
        self,
        *,
        max_files: int | float = 1000,
        max_fields: int | float = 1000,
        max_part_size: int = 1024 * 1024,
    ) -> FormData:
        if self._form is None and self._is_form():
            body = await self.body()
            try:
                _check_limits(body, max_fields, max_part_size)
                grouped, _ = quillform.parse(_as_starlette_reads(body), False)
            except MultiPartException as error:
                raise self._refused(error.message) from error
            except ValueError as error:
                raise self._refused(str(error)) from error
            pairs: list[tuple[str, str | UploadFile]] = [
                (key, value) for key, values in grouped.items() for value in values
            ]
            self._form = FormData(pairs)
        return await super()._get_form(
            max_files=max_files, max_fields=max_fields, max_part_size=max_part_size
        )

    async def nested_form(
        self,
        *,
        max_files: int | float = 1000,
        max_fields: int | float = 1000,
        max_part_size: int = 1024 * 1024,
    ) -> dict[str, NestedValue] | None:
        """The urlencoded body nested by its keys, or None for other content types.

        form() comes first, with these limits unless the form was read before
        (then with the limits it was read with).
        """
        if self._nested_form is None and self._is_form():
            await self.form(max_files=max_files, max_fields=max_fields, max_part_size=max_part_size)
            try:
                self._nested_form = quillform.parse(_as_starlette_reads(await self.body()), True)[1]
            except ValueError as error:
                raise self._refused(str(error)) from error
        return self._nested_form


_Endpoint = TypeVar("_Endpoint", bound=HTTPEndpoint)

# The handlers that HTTPEndpoint dispatches to, by request method.
_HANDLER_NAMES = ("get", "head", "post", "put", "patch", "delete", "options", "query")


def _is_async_callable(endpoint: object) -> bool:
    return inspect.iscoroutinefunction(endpoint) or inspect.iscoroutinefunction(
        getattr(endpoint, "__call__", None)
    )


def _request_of(endpoint: HTTPEndpoint) -> QuillformRequest:
    # Made as HTTPEndpoint.dispatch makes its request.
    return QuillformRequest(endpoint.scope, receive=endpoint.receive, send=endpoint.send)


def _handing_quillform_request(handler: Callable[..., Any]) -> Callable[..., Any]:
    """handler, called with a QuillformRequest in place of the request, and
    async if handler is (HTTPEndpoint awaits it then, else runs it in a
    thread)."""
    if _is_async_callable(handler):

        @wraps(handler)
        async def async_handler(endpoint: HTTPEndpoint, request: Request) -> Any:
            return await handler(endpoint, _request_of(endpoint))

        return async_handler

    @wraps(handler)
    def sync_handler(endpoint: HTTPEndpoint, request: Request) -> Any:
        return handler(endpoint, _request_of(endpoint))

    return sync_handler


@overload
def quillform_endpoint(endpoint: type[_Endpoint]) -> type[_Endpoint]: ...


@overload
def quillform_endpoint(
    endpoint: Callable[[QuillformRequest], Awaitable[Response]],
) -> Callable[[Request], Awaitable[Response]]: ...


def quillform_endpoint(
    endpoint: type[HTTPEndpoint] | Callable[[QuillformRequest], Awaitable[Response]],
) -> type[HTTPEndpoint] | Callable[[Request], Awaitable[Response]]:
    """A Starlette endpoint that is handed a QuillformRequest: an async
    function, or an HTTPEndpoint class (a subclass of it is returned, with
    the same name)."""
    if isinstance(endpoint, type):
        if not issubclass(endpoint, HTTPEndpoint):
            raise TypeError(
                f"quillform_endpoint takes an async function or an HTTPEndpoint class, "
                f"not the class {endpoint.__qualname__}"
            )
        handlers = {
            name: _handing_quillform_request(getattr(endpoint, name))
            for name in _HANDLER_NAMES
            if getattr(endpoint, name, None) is not None
        }
        names = {key: getattr(endpoint, key) for key in ("__module__", "__qualname__", "__doc__")}
        return type(endpoint.__name__, (endpoint,), {**names, **handlers})
    if not _is_async_callable(endpoint):
        raise TypeError(
            f"quillform_endpoint takes an async function or an HTTPEndpoint class, "
            f"not {endpoint!r}: a synchronous endpoint cannot await the form"
        )
    function_endpoint = endpoint

    @wraps(function_endpoint)
    async def with_quillform_request(request: Request) -> Response:
        return await function_endpoint(QuillformRequest(request.scope, request.receive))

    return with_quillform_request


try:
    from fastapi import FastAPI
    from fastapi.routing import APIRoute, APIRouter
except ModuleNotFoundError as missing:
    # A Starlette project without FastAPI; any other missing module is an
    # error of the installation.
    if missing.name != "fastapi":
        raise
else:

    class QuillformRoute(APIRoute):
        """A FastAPI route whose Form() parameters and Request come from quillform."""

        def get_route_handler(self) -> Callable[[Request], Coroutine[Any, Any, Response]]:
            handler = super().get_route_handler()

            async def with_quillform_request(request: Request) -> Response:
                return await handler(QuillformRequest(request.scope, request.receive))

            return with_quillform_request

    class _IncludingQuillformRouter(APIRouter):
        """An APIRouter that adapts the routers included in it."""

        def include_router(self, router: APIRouter, *args: Any, **kwargs: Any) -> None:
            _adapt(router)
            super().include_router(router, *args, **kwargs)

    _Front = TypeVar("_Front")
    _combined_classes: dict[tuple[type[Any], type[Any]], type[Any]] = {}

    def _in_front(front: type[_Front], base: type[Any]) -> type[_Front]:
        """base if it is a front already, front itself if base is the class it
        derives from, else front put in front of base: one class per base."""
        if issubclass(base, front):
            return base
        if base in front.__bases__:
            return front
        made = _combined_classes.get((front, base))
        if made is None:
            made = type(f"Quillform{base.__name__}", (front, base), {})
            _combined_classes[front, base] = made
        return cast("type[_Front]", made)

    def _adapt(router: APIRouter) -> None:
        """router's routes, those added later and those of the routers
        included in it read forms with quillform."""
        router.route_class = _in_front(QuillformRoute, router.route_class)
        router.__class__ = _in_front(_IncludingQuillformRouter, type(router))
        for route in router.routes:
            if isinstance(route, APIRoute):
                # An included router's route is served by a handler that
                # FastAPI makes from the route when the including router is
                # first used: the route's class decides it.
                route.__class__ = _in_front(QuillformRoute, type(route))
            # FastAPI keeps an included router as a route that holds it.
            included = getattr(route, "original_router", None)
            if isinstance(included, APIRouter):
                _adapt(included)

    def use_quillform(app: FastAPI | APIRouter) -> None:
        """Form() parameters and Request of app's routes come from quillform:
        of the routes added from now on, and of those of every router
        included in it. Call it before app has routes: a route that is already
        added (and has made its handler) cannot be adapted."""
        router = app.router if isinstance(app, FastAPI) else app
        for route in router.routes:
            unadapted = isinstance(route, APIRoute) and not isinstance(route, QuillformRoute)
            if unadapted or hasattr(route, "original_router"):
                added = getattr(route, "path", None) or "a router"
                raise RuntimeError(
                    f"use_quillform() comes before the routes: {added} was added first"
                )
        _adapt(router)
