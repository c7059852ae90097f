"""The example Starlette request class and FastAPI route: form() as Starlette
reads it, the nested form on demand, the limits and refusals, and a real
uvicorn server."""

import asyncio
import json
import subprocess
import sys
from typing import Annotated

import pytest

pytest.importorskip("starlette")
pytestmark = pytest.mark.framework_adapter
fastapi = pytest.importorskip("fastapi")

from starlette.applications import Starlette  # noqa: E402
from starlette.endpoints import HTTPEndpoint  # noqa: E402
from starlette.middleware import Middleware  # noqa: E402
from starlette.middleware.body_limit import RequestBodyLimitMiddleware  # noqa: E402
from starlette.requests import Request  # noqa: E402
from starlette.responses import JSONResponse, PlainTextResponse  # noqa: E402
from starlette.routing import Route  # noqa: E402
from starlette.testclient import TestClient  # noqa: E402

from conftest import (  # noqa: E402
    EXAMPLES, FORM, HOSTILE, LAZY_PARSES, PADDING, body_soup, load_example,
)
from hypothesis import given, settings  # noqa: E402
from example_counts import examples  # noqa: E402
from live_servers import asgi_server, post  # noqa: E402

import quillform  # noqa: E402

adapter = load_example("starlette_request")



def seen(form):
    """What a view can see of a form, but the order of multi_items()."""
    return {
        "keys": list(form.keys()),
        "last": {key: form[key] for key in form},
        "lists": [[key, form.getlist(key)] for key in form],
        "pairs": sorted(form.multi_items()),
    }


async def form_view(request):
    return JSONResponse(seen(await request.form()))


async def limited_view(request):
    return JSONResponse(seen(await request.form(max_fields=3, max_part_size=8)))


async def nested_view(request):
    nested = await request.nested_form() if hasattr(request, "nested_form") else "absent"
    return JSONResponse({"nested": nested})


async def echo_view(request):
    form = seen(await request.form())
    nested = await request.nested_form() if hasattr(request, "nested_form") else "absent"
    return JSONResponse({**form, "nested": nested})


async def nested_limited_view(request):
    if not hasattr(request, "nested_form"):
        return await limited_view(request)
    nested = await request.nested_form(max_fields=3, max_part_size=8)
    return JSONResponse({**seen(await request.form()), "nested": nested})


async def ignore_view(request):
    return PlainTextResponse("ignored")


class EchoEndpoint(HTTPEndpoint):
    """A class endpoint: an async handler that reads the form, a sync one."""

    async def post(self, request):
        return await echo_view(request)

    def put(self, request):
        return PlainTextResponse(type(request).__name__)


def make_app(wrap, middleware=()):
    views = {"/form": form_view, "/limited": limited_view, "/nested": nested_view,
             "/nested_limited": nested_limited_view, "/echo": echo_view, "/ignore": ignore_view}
    routes = [Route(path, wrap(view), methods=["POST", "PUT"]) for path, view in views.items()]
    routes.append(Route("/class", wrap(EchoEndpoint)))
    return Starlette(routes=routes, middleware=list(middleware))


def post_both(path, body, content_type, middleware=()):
    """The same request to the adapter's app and to Starlette's own."""
    headers = {"Content-Type": content_type} if content_type else {}
    return [
        TestClient(make_app(wrap, middleware)).post(path, content=body, headers=headers)
        for wrap in (adapter.quillform_endpoint, lambda view: view)
    ]


@pytest.mark.parametrize(
    "body",
    [
        b"",
        b"caf%C3%A9=cr%C3%A8me+br%C3%BBl%C3%A9e&emoji=%F0%9F%98%80",
        b"pets%5B0%5D%5Bname%5D=Rex&a[b][c]=deep&tags[]=a&tags[]=b",
        b"empty=&=&flag&&last=&&",
        b"k=1&j=&k=2&k=3&j=x",
        b"a=1;b=2&?c=3",
        "raw=caf\u00e9 cr\u00e8me".encode(),  # raw UTF-8: read as ISO-8859-1
        b"raw=caf\xe9&x=%C3%A9",
        b"bad=%FF%C3%28&half=%E2%82&%zz=%4&mixed=%C3\xa9",
        PADDING,
    ],
)
def test_form_matches_starlette(body):
    ours, starlettes = post_both("/form", body, FORM)
    assert ours.status_code == starlettes.status_code == 200
    assert ours.json() == starlettes.json()


def test_multi_items_keep_each_keys_values_together():
    ours, starlettes = post_both("/echo", b"a=1&b=2&a=3", FORM)
    assert ours.json()["pairs"] == starlettes.json()["pairs"]
    assert ours.json()["nested"] == {"a": ["1", "3"], "b": "2"}


@pytest.mark.parametrize(
    ("content_type", "body"),
    [
        ("multipart/form-data; boundary=B",
         b'--B\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n--B--\r\n'),
        ("application/json", b'{"a": 1}'),
        ("text/plain", b"a=1"),
        (FORM + "-but-not", b"a=1"),
        ("", b"a=1"),
    ],
)
def test_other_content_types_are_left_to_starlette(content_type, body):
    ours, starlettes = post_both("/echo", body, content_type)
    assert ours.status_code == starlettes.status_code == 200
    assert ours.json() == {**starlettes.json(), "nested": None}


@pytest.mark.parametrize(
    "content_type",
    [FORM + "; charset=latin-1", FORM + "; charset=utf8", "Application/X-WWW-Form-URLEncoded"],
)
def test_content_type_variants_read_as_starlette_reads_them(content_type):
    ours, starlettes = post_both("/form", b"a=%C3%A9&b=", content_type)
    assert ours.status_code == starlettes.status_code == 200
    assert ours.json() == starlettes.json()


@pytest.mark.parametrize(
    "body",
    [
        b"a=1&b=2&c=3",  # as many fields as allowed
        b"a=1&&b=2&&&c=3&",  # empty pieces are not fields
        b"a=1&b=2&c=3&d=4",  # one too many
        b"ab=123456",  # name and value: 8 bytes, "=" left out
        b"ab=1234567&c",  # 9 bytes
        b"12345678",  # a name alone
        b"123456789",
        b"a=123456789&b=1&c=2&d=3",  # too long comes before too many
        b"a=1&b=2&c=3&d=123456789",  # too many comes before too long
    ],
)
@pytest.mark.parametrize("path", ["/limited", "/nested_limited"])
def test_limits_and_their_messages_are_starlettes(parse_calls, body, path):
    # nested_form() awaited first reads the form with the limits it is given.
    ours, starlettes = post_both(path, body, FORM)
    assert ours.status_code == starlettes.status_code
    if ours.status_code != 200:
        assert ours.text == starlettes.text
        assert parse_calls == []  # refused before anything was parsed
    else:
        assert {**ours.json(), "nested": None} == {**starlettes.json(), "nested": None}


async def wide_view(request):
    nested = await request.nested_form(max_fields=3000)
    return JSONResponse({"rows": len(nested["row"]), "fields": len(await request.form())})


def test_nested_form_takes_the_limits_of_form():
    body = "&".join(f"row[{i}]=x" for i in range(2525)).encode()
    routes = [Route("/wide", adapter.quillform_endpoint(wide_view), methods=["POST"]),
              Route("/nested", adapter.quillform_endpoint(nested_view), methods=["POST"])]
    client = TestClient(Starlette(routes=routes))
    wide = client.post("/wide", content=body, headers={"Content-Type": FORM})
    assert (wide.status_code, wide.json()) == (200, {"rows": 2525, "fields": 2525})
    # Starlette's default of 1000 fields, when none are given.
    assert client.post("/nested", content=body, headers={"Content-Type": FORM}).status_code == 400


def test_body_size_limit_is_kept(parse_calls):
    limit = [Middleware(RequestBodyLimitMiddleware, max_body_size=10)]
    ours, starlettes = post_both("/form", b"a=" + b"x" * 20, FORM, limit)
    assert ours.status_code == starlettes.status_code == 413
    assert parse_calls == []


def test_nested_form_and_refusal():
    client = TestClient(make_app(adapter.quillform_endpoint))
    body = b"pets[0][name]=Rex&pets[1][name]=Tom&tags[]=a&tags[]=b&note=+hi+&empty="
    assert client.post("/nested", content=body, headers={"Content-Type": FORM}).json() == {
        "nested": {"pets": [{"name": "Rex"}, {"name": "Tom"}], "tags": {"": ["a", "b"]},
                   "note": "hi", "empty": None},
    }
    for path in ("/nested", "/echo"):
        assert client.post(path, content=PADDING, headers={"Content-Type": FORM}).status_code == 400


@pytest.mark.parametrize(("path", "body", "parses"), LAZY_PARSES)
def test_parses_only_what_the_view_reads(parse_calls, path, body, parses):
    client = TestClient(make_app(adapter.quillform_endpoint))
    response = client.post(path, content=body, headers={"Content-Type": FORM})
    assert response.status_code == 200
    assert parse_calls == parses


def test_wrapped_endpoints_keep_their_route_names():
    app = make_app(adapter.quillform_endpoint)
    assert app.url_path_for("form_view") == "/form"
    assert app.url_path_for("EchoEndpoint") == "/class"


@pytest.mark.parametrize(
    "body", [b"pets[0][name]=Rex&tags=a&tags=b", b"a=1;b=2&k=%C3%A9&k=", b"raw=caf\xe9"]
)
def test_class_endpoints_are_handed_the_request(body):
    ours, starlettes = post_both("/class", body, FORM)
    assert ours.status_code == starlettes.status_code == 200
    assert {**ours.json(), "nested": "absent"} == starlettes.json()
    assert ours.json()["nested"] == quillform.parse(body.decode("latin-1").encode(), True)[1]


def test_class_endpoints_keep_their_dispatch():
    ours, starlettes = (
        TestClient(make_app(wrap)) for wrap in (adapter.quillform_endpoint, lambda view: view)
    )
    assert ours.put("/class").text == "QuillformRequest"  # a sync handler, run in a thread
    assert ours.get("/class").status_code == starlettes.get("/class").status_code
    assert ours.post("/class", content=PADDING, headers={"Content-Type": FORM}).status_code == 400


class NotAnEndpoint:
    async def __call__(self, scope, receive, send):
        pass


def sync_view(request):
    return PlainTextResponse("never")


@pytest.mark.parametrize("endpoint", [sync_view, NotAnEndpoint])
def test_endpoints_that_cannot_await_the_form_are_refused_where_wrapped(endpoint):
    with pytest.raises(TypeError):
        adapter.quillform_endpoint(endpoint)


STARLETTE_ALONE = """
import importlib.abc, importlib.util, json, sys

class NoFastAPI(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path, target=None):
        if name.partition(".")[0] == "fastapi":
            raise ModuleNotFoundError(f"{name} is hidden", name=name)
        return None

sys.meta_path.insert(0, NoFastAPI())
found = importlib.util.spec_from_file_location("starlette_request", sys.argv[1])
adapter = importlib.util.module_from_spec(found)
found.loader.exec_module(adapter)

from starlette.applications import Starlette
from starlette.endpoints import HTTPEndpoint
from starlette.responses import JSONResponse
from starlette.routing import Route
from starlette.testclient import TestClient

async def view(request):
    return JSONResponse(await request.nested_form())

class Endpoint(HTTPEndpoint):
    async def post(self, request):
        return JSONResponse(await request.nested_form())

app = Starlette(routes=[Route("/view", adapter.quillform_endpoint(view), methods=["POST"]),
                        Route("/class", adapter.quillform_endpoint(Endpoint))])
client = TestClient(app)
print(json.dumps({
    "fastapi": [name for name in sys.modules if name.partition(".")[0] == "fastapi"],
    "route": hasattr(adapter, "QuillformRoute"),
    "answers": [client.post(path, content=body, headers={"Content-Type": sys.argv[2]}).json()
                for path in ("/view", "/class") for body in (b"a[b]=1&a[c]=2",)],
    "refused": client.post("/class", content=sys.argv[3],
                           headers={"Content-Type": sys.argv[2]}).status_code,
}))
"""


def test_starlette_without_fastapi():
    result = subprocess.run(
        [sys.executable, "-c", STARLETTE_ALONE, str(EXAMPLES / "starlette_request.py"), FORM,
         PADDING.decode()],
        capture_output=True, text=True, timeout=120,
    )
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout) == {
        "fastapi": [], "route": False, "answers": [{"a": {"b": "1", "c": "2"}}] * 2, "refused": 400,
    }


def test_request_outside_an_app_raises_the_parsers_error():
    async def receive():
        return {"type": "http.request", "body": b"a=1&b=2", "more_body": False}

    scope = {"type": "http", "method": "POST", "headers": [(b"content-type", FORM.encode())]}
    async def read_form():
        return await adapter.QuillformRequest(scope, receive).form(max_fields=1)

    with pytest.raises(adapter.MultiPartException):
        asyncio.run(read_form())


# --- FastAPI ------------------------------------------------------------------

async def signup(
    request: adapter.QuillformRequest,
    name: Annotated[str, fastapi.Form()],
    tags: Annotated[list[str], fastapi.Form()] = [],  # noqa: B006
):
    nested = await request.nested_form() if hasattr(request, "nested_form") else "absent"
    return {"name": name, "tags": tags, "nested": nested}


class TimedRoute(fastapi.routing.APIRoute):
    """A route class of the application's own, which marks its answers."""

    def get_route_handler(self):
        handler = super().get_route_handler()

        async def marking(request):
            response = await handler(request)
            response.headers["X-Timed"] = "yes"
            return response

        return marking


# Where the same endpoint is reached: the app's own route, and routes of
# routers included in it, in turn included, given routes once included, or
# made with a route class of their own.
FASTAPI_PATHS = ["/signup", "/outer/signup", "/outer/inner/signup", "/late/signup", "/timed/signup"]


def make_fastapi(adapt, **settings):
    app = fastapi.FastAPI(**settings)
    adapt(app)
    outer, inner, late = fastapi.APIRouter(), fastapi.APIRouter(), fastapi.APIRouter()
    timed = fastapi.APIRouter(route_class=TimedRoute)
    for router in (app, outer, inner, timed):
        router.post("/signup")(signup)
    outer.include_router(inner, prefix="/inner")
    app.include_router(outer, prefix="/outer")
    app.include_router(late, prefix="/late")
    late.post("/signup")(signup)
    app.include_router(timed, prefix="/timed")
    return app


@pytest.mark.parametrize("path", FASTAPI_PATHS)
@pytest.mark.parametrize(
    ("body", "settings"),
    [
        (b"name=Ada+Lovelace&tags=math&tags=poetry", {}),
        (b"name=caf%C3%A9", {}),
        (b"name=&tags=", {}),
        (b"tags=a", {}),  # name missing: FastAPI's 422
        (b"name=a&tags=b&tags=c", {"form_limits": {"max_fields": 2}}),
        (b"name=" + b"x" * 20, {"form_limits": {"max_part_size": 16}}),
        (b"name=" + b"x" * 20, {"max_body_size": 16}),
        (PADDING + b"&name=a", {}),  # a 400 once nested
    ],
)
def test_fastapi_form_parameters_match_fastapi(parse_calls, body, settings, path):
    ours, fastapis = (
        TestClient(make_fastapi(adapt, **settings)).post(
            path, content=body, headers={"Content-Type": FORM})
        for adapt in (adapter.use_quillform, lambda app: None)
    )
    if body.startswith(PADDING):
        assert (ours.status_code, fastapis.status_code) == (400, 200)
    elif fastapis.status_code == 200:
        mine = ours.json()
        assert ours.status_code == 200
        assert ours.headers.get("X-Timed") == fastapis.headers.get("X-Timed")
        assert {**mine, "nested": "absent"} == fastapis.json()
        assert parse_calls == [False, True]
        assert mine["nested"] == quillform.parse(body, True)[1]
    else:
        assert (ours.status_code, ours.text) == (fastapis.status_code, fastapis.text)


def test_fastapi_route_class_alone_adapts_its_router():
    app = fastapi.FastAPI()
    app.router.route_class = adapter.QuillformRoute
    app.post("/signup")(signup)
    response = TestClient(app).post("/signup", content=b"name=a[b]", headers={"Content-Type": FORM})
    assert response.json()["nested"] == {"name": "a[b]"}


def test_use_quillform_after_routes_is_refused():
    app = fastapi.FastAPI()
    app.post("/signup")(signup)
    with pytest.raises(RuntimeError):
        adapter.use_quillform(app)
    included = fastapi.FastAPI()
    included.include_router(fastapi.APIRouter())
    with pytest.raises(RuntimeError):
        adapter.use_quillform(included)


def test_behind_a_real_server():
    app = fastapi.FastAPI()
    adapter.use_quillform(app)

    @app.post("/signup")
    async def signup(request: Request, name: Annotated[str, fastapi.Form()]):
        return {"name": name, "nested": await request.nested_form()}

    @app.post("/ignore")
    async def ignore():
        return "ignored"

    router = fastapi.APIRouter()
    router.post("/signup")(signup)
    app.include_router(router, prefix="/router")
    app.mount("/starlette", make_app(adapter.quillform_endpoint))
    with asgi_server(app) as url:
        status, body = post(url + "/signup", b"name=Ada&pets[0][name]=Rex", FORM)
        assert (status, json.loads(body)) == (
            200, {"name": "Ada", "nested": {"name": "Ada", "pets": [{"name": "Rex"}]}})
        assert post(url + "/ignore", HOSTILE, FORM) == (200, b'"ignored"')
        assert post(url + "/starlette/ignore", HOSTILE, FORM) == (200, b"ignored")
        assert post(url + "/starlette/form", HOSTILE, FORM)[0] == 400  # a field past 1 MiB
        assert post(url + "/starlette/nested", PADDING, FORM)[0] == 400
        assert post(url + "/signup", PADDING + b"&name=a", FORM)[0] == 400
        status, body = post(url + "/router/signup", b"name=Ada&tags=x&pets[0][name]=Rex", FORM)
        assert (status, json.loads(body)["nested"]) == (
            200, {"name": "Ada", "tags": "x", "pets": [{"name": "Rex"}]})
        assert post(url + "/router/signup", PADDING + b"&name=a", FORM)[0] == 400


@settings(max_examples=examples(300), deadline=None)
@given(body=body_soup())
def test_form_of_any_body_matches_starlette(body):
    ours, starlettes = post_both("/form", body, FORM)
    assert ours.json() == starlettes.json()
