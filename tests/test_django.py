"""quillform inside Django: grouped adopted into a QueryDict, agreement with
Django's own reading of request.POST, and the example middleware."""

import json
import sys
from pathlib import Path
from urllib.parse import quote_plus, urlencode

import django
import pytest
from django.conf import settings
from hypothesis import HealthCheck, given
from hypothesis import settings as hypothesis_settings
from hypothesis import strategies as st
from example_counts import examples

pytestmark = pytest.mark.framework_adapter

if not settings.configured:
    settings.configure(
        SECRET_KEY="quillform-tests",
        ALLOWED_HOSTS=["testserver"],
        INSTALLED_APPS=[],
        MIDDLEWARE=[],
        DATABASES={},
        USE_TZ=True,
    )
    django.setup()

from django.http import QueryDict  # noqa: E402
from django.test import Client, override_settings  # noqa: E402
from django.utils.datastructures import MultiValueDictKeyError  # noqa: E402

import quillform  # noqa: E402
from conftest import (  # noqa: E402
    FORM, HOSTILE, LAZY_PARSES, PADDING, body_soup, readme_frameworks_snippet,
)

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"
MIDDLEWARE = "django_middleware.QuillformFormMiddleware"


def adopted(body: bytes) -> QueryDict:
    grouped, _ = quillform.parse(body, False)
    data = QueryDict(mutable=True)
    dict.update(data, grouped)
    return data


def crlf(text: str) -> str:
    """Every newline as CRLF, as browsers send the names and values of a form."""
    return text.replace("\r\n", "\n").replace("\r", "\n").replace("\n", "\r\n")


def browser_body(pairs: list[tuple[str, str]]) -> bytes:
    """A body as a browser serialises a form: newlines as CRLF, spaces as '+',
    everything but ASCII letters, digits and *-._ percent-encoded as UTF-8."""
    sent = [(crlf(name), crlf(value)) for name, value in pairs]
    return urlencode(sent, quote_via=lambda s, *_: quote_plus(s, safe="*")).encode("ascii")


# --- grouped adopted into a QueryDict, used as a view uses request.POST -----

@pytest.mark.parametrize(
    ("body", "key", "as_list", "last"),
    [
        (b"tags=math&tags=poetry", "tags", ["math", "poetry"], "poetry"),
        (b"name=Ada+Lovelace", "name", ["Ada Lovelace"], "Ada Lovelace"),
        (b"empty=&empty=", "empty", ["", ""], ""),
        (b"flag", "flag", [""], ""),
        (b"=anonymous", "", ["anonymous"], "anonymous"),
        (b"pets%5B0%5D%5Bname%5D=Rex", "pets[0][name]", ["Rex"], "Rex"),
        (b"tags[]=a&x=1&tags[]=b", "tags[]", ["a", "b"], "b"),
        (b"q=%26%3D%2B%25", "q", ["&=+%"], "&=+%"),
        (b"caf%C3%A9=cr%C3%A8me+br%C3%BBl%C3%A9e", "caf\u00e9", ["cr\u00e8me br\u00fbl\u00e9e"],
         "cr\u00e8me br\u00fbl\u00e9e"),
        (b"note=line+1%0D%0Aline+2", "note", ["line 1\r\nline 2"], "line 1\r\nline 2"),
    ],
)
def test_querydict_getlist_and_get(body, key, as_list, last):
    data = adopted(body)
    assert data.getlist(key) == as_list
    assert data.get(key) == last
    assert data[key] == last


def test_querydict_lists_keep_body_order():
    body = b"b=1&a=2&b=3&c=&a=4"
    data = adopted(body)
    assert list(data.lists()) == [("b", ["1", "3"]), ("a", ["2", "4"]), ("c", [""])]
    assert list(data.keys()) == ["b", "a", "c"]
    assert data.dict() == {"b": "3", "a": "4", "c": ""}


def test_querydict_missing_keys_behave_as_in_django():
    data = adopted(b"a=1")
    assert data.get("missing") is None
    assert data.get("missing", "fallback") == "fallback"
    assert data.getlist("missing") == []
    with pytest.raises(MultiValueDictKeyError):
        data["missing"]


def test_readme_snippet_adopts_grouped():
    from django.test import RequestFactory

    namespace: dict[str, object] = {}
    exec(readme_frameworks_snippet(), namespace)
    request = RequestFactory().post("/", data=b"tags=math&tags=poetry", content_type=FORM)
    data = namespace["post_of"](request)
    assert (data.getlist("tags"), data.get("tags")) == (["math", "poetry"], "poetry")


def test_adopted_querydicts_share_no_lists():
    # dict.update stores grouped's own lists, so two parses must not hand out
    # the same list objects: appending to one form would change the other.
    first, second = adopted(b"a=1&a=2"), adopted(b"a=1&a=2")
    first.appendlist("a", "3")
    assert second.getlist("a") == ["1", "2"]
    assert quillform.parse(b"a=1&a=2", False)[0] == {"a": ["1", "2"]}


NAMES = st.one_of(
    st.text(max_size=8),
    st.sampled_from(["tags[]", "pets[0][name]", "pets[1][name]", "a[b][c]", "", " ", "+"]),
)
PAIRS = st.lists(st.tuples(NAMES, st.text(max_size=12)), max_size=8)


@given(PAIRS)
def test_querydict_urlencode_round_trips(pairs):
    data = adopted(browser_body(pairs))
    again = adopted(data.urlencode().encode("ascii"))
    assert list(again.lists()) == list(data.lists())


# --- Django's request.POST and quillform read the same body alike -----------

@pytest.fixture
def client():
    with override_settings(ROOT_URLCONF="django_site.urls", MIDDLEWARE=[]):
        yield Client()


def post_compare(client, body: bytes):
    response = client.post("/compare", data=body, content_type=FORM)
    assert response.status_code == 200
    return response.json()


@pytest.mark.parametrize(
    "body",
    [
        b"",
        b"name=Ada+Lovelace&email=ada%40example.org&tags=math&tags=poetry",
        b"pets%5B0%5D%5Bname%5D=Rex&pets%5B1%5D%5Bname%5D=Tom&a%5Bb%5D%5Bc%5D=deep",
        b"tags%5B%5D=a&tags%5B%5D=b&empty=&other=",
        b"text=first+line%0D%0Asecond+line%0D%0A%E2%82%AC+%F0%9F%98%80+%E6%97%A5%E6%9C%AC",
        b"odd=%26%3D%2B%25&odd=a+b",
        b"colour=red&colour=blue&agree=on",
        # Not what a browser sends, but read alike: no '=', empty pairs,
        # broken escapes, ill-formed escaped UTF-8, ';' and '?'.
        b"flag&&=&a==b&%zz=%4&%FF%C3%28=%ED%A0%80",
        b"?a=1;b=2",
    ],
)
def test_client_post_matches_django(client, body):
    seen = post_compare(client, body)
    assert seen["quillform"] == seen["django"]


@given(PAIRS)
def test_client_post_of_browser_bodies_matches_django(pairs):
    with override_settings(ROOT_URLCONF="django_site.urls", MIDDLEWARE=[]):
        seen = post_compare(Client(), browser_body(pairs))
    grouped: dict[str, list[str]] = {}
    for name, value in pairs:
        grouped.setdefault(crlf(name), []).append(crlf(value))
    assert seen["quillform"] == seen["django"] == [list(item) for item in grouped.items()]


# --- the example middleware ---------------------------------------------------



@pytest.fixture
def middleware(monkeypatch):
    """The example module, imported fresh, with the client of a site using it."""
    monkeypatch.syspath_prepend(str(EXAMPLES))
    import django_middleware

    with override_settings(ROOT_URLCONF="django_site.urls", MIDDLEWARE=[MIDDLEWARE]):
        yield django_middleware
    sys.modules.pop("django_middleware", None)


def post_both(path, body, content_type, method="POST"):
    """The same request through the middleware and through Django alone."""
    ours = Client().generic(method, path, body, content_type=content_type)
    with override_settings(MIDDLEWARE=[]):
        djangos = Client().generic(method, path, body, content_type=content_type)
    return ours, djangos


def test_middleware_fills_post_and_nested(middleware):
    body = b"pets[0][name]=Rex&pets[1][name]=Tom&tags[]=a&tags[]=b&note=+hi+&empty="
    response = Client().post("/echo", data=body, content_type=FORM)
    assert response.status_code == 200
    seen = response.json()
    assert seen["lists"] == [
        ["pets[0][name]", ["Rex"]], ["pets[1][name]", ["Tom"]],
        ["tags[]", ["a", "b"]], ["note", [" hi "]], ["empty", [""]],
    ]
    assert seen["files"] == 0
    assert seen["nested"] == {
        "pets": [{"name": "Rex"}, {"name": "Tom"}], "tags": {"": ["a", "b"]},
        "note": "hi", "empty": None,
    }


def test_middleware_serves_asgi_requests_alike(middleware):
    from asgiref.sync import async_to_sync
    from django.test import AsyncClient

    body = b"a[b]=1&a[c]=2&t=x&t=y"
    wsgi = Client().post("/echo", data=body, content_type=FORM)
    asgi = async_to_sync(AsyncClient().post)("/echo", data=body, content_type=FORM)
    assert asgi.status_code == wsgi.status_code == 200
    assert asgi.json() == wsgi.json()
    assert asgi.json()["nested"] == {"a": {"b": "1", "c": "2"}, "t": ["x", "y"]}


@pytest.mark.parametrize(
    "body",
    [
        b"",
        b"caf%C3%A9=cr%C3%A8me+br%C3%BBl%C3%A9e&emoji=%F0%9F%98%80",
        b"pets%5B0%5D%5Bname%5D=Rex&a[b][c]=deep&tags[]=a&tags[]=b",
        b"empty=&=&flag&&last=",
        b"k=1&k=2&j=&k=3",
        b"bad=%FF%C3%28&half=%E2%82&%zz=%4",
        "raw=café crème".encode(),  # raw UTF-8, not percent-encoded
        b"raw=caf\xe9&x=%C3%A9",  # raw ISO-8859-1: the whole body is read as such
        b"a=%C3\xa9",  # an escape next to a raw byte that is not UTF-8
        PADDING,
    ],
)
def test_middleware_post_matches_django(middleware, body):
    ours, djangos = post_both("/form", body, FORM)
    assert ours.status_code == djangos.status_code == 200
    assert ours.json() == djangos.json()


@hypothesis_settings(
    max_examples=examples(300), deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture]
)
@given(body=body_soup())
def test_middleware_post_of_any_body_matches_django(middleware, body):
    ours, djangos = post_both("/form", body, FORM)
    assert ours.json() == djangos.json()


def test_middleware_nested_form_of_non_utf8_body_is_read_as_django_reads_it(middleware):
    response = Client().generic("POST", "/nested", b"a[b]=caf\xe9", content_type=FORM)
    assert response.json() == {"nested": {"a": {"b": "caf\u00e9"}}}


@pytest.mark.parametrize(
    ("method", "content_type", "body"),
    [
        ("POST", "multipart/form-data; boundary=B",
         b'--B\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n--B--\r\n'),
        ("POST", "application/json", b'{"a": 1}'),
        ("POST", "text/plain", b"a=1"),
        ("POST", FORM + "-but-not", b"a=1"),
        ("PUT", FORM, b"a=1"),
        ("PATCH", FORM, b"a[b]=1"),
        ("GET", FORM, b""),
    ],
)
def test_middleware_leaves_other_requests_to_django(middleware, method, content_type, body):
    ours, djangos = post_both("/echo", body, content_type, method)
    assert ours.status_code == djangos.status_code == 200
    assert ours.json() == {**djangos.json(), "nested": None}


@pytest.mark.parametrize(
    "charset",
    ["utf-8", "UTF-8", '"utf-8"', "utf8", "utf_8", "latin-1", "no-such-charset", ""],
)
def test_middleware_takes_the_charset_as_django_does(middleware, charset):
    ours, djangos = post_both("/form", b"a=%C3%A9", f"{FORM}; charset={charset}")
    assert ours.status_code == djangos.status_code
    if djangos.status_code == 200:
        assert ours.json() == djangos.json()


@pytest.mark.parametrize(
    ("overrides", "body", "status"),
    [
        ({"DATA_UPLOAD_MAX_NUMBER_FIELDS": 3}, b"a=1&a=2&b=3&c=4", 400),
        ({"DATA_UPLOAD_MAX_NUMBER_FIELDS": 3}, b"a=1&&&", 400),
        ({"DATA_UPLOAD_MAX_NUMBER_FIELDS": 3}, b"a=1&a=2&b=3", 200),
        ({"DATA_UPLOAD_MAX_NUMBER_FIELDS": 1}, b"", 200),
        ({"DATA_UPLOAD_MAX_MEMORY_SIZE": 10}, b"a=" + b"x" * 20, 400),
        ({"DATA_UPLOAD_MAX_MEMORY_SIZE": 10}, b"a=" + b"x" * 8, 200),
    ],
)
def test_middleware_keeps_djangos_limits(middleware, parse_calls, overrides, body, status):
    with override_settings(**overrides):
        ours, djangos = post_both("/form", body, FORM)
        nested_first = Client().post("/nested", data=body, content_type=FORM)
    assert ours.status_code == djangos.status_code == nested_first.status_code == status
    if status == 400:
        assert parse_calls == []  # refused before anything was parsed


def test_middleware_refusal_of_parse_is_a_bad_request(middleware):
    # The padding refusal comes from nesting only: request.POST of the same
    # body is read (as the table above shows); the nested form is a 400.
    assert Client().post("/nested", data=PADDING, content_type=FORM).status_code == 400
    assert Client().post("/echo", data=PADDING, content_type=FORM).status_code == 400


@pytest.mark.parametrize(("path", "body", "parses"), LAZY_PARSES)
def test_middleware_parses_only_what_the_view_reads(middleware, parse_calls, path, body, parses):
    with override_settings(DATA_UPLOAD_MAX_MEMORY_SIZE=None):
        response = Client().post(path, data=body, content_type=FORM)
    assert response.status_code == 200
    assert parse_calls == parses


def test_nested_form_function_of_other_requests_is_none(middleware):
    from django.test import RequestFactory

    request = RequestFactory().post("/form", data=b"a=1", content_type=FORM)
    assert middleware.nested_form(request) is None


def test_middleware_behind_a_real_server(middleware):
    from django.core.handlers.wsgi import WSGIHandler

    from live_servers import post, wsgi_server

    with override_settings(ALLOWED_HOSTS=["127.0.0.1"]), wsgi_server(WSGIHandler()) as url:
        status, body = post(url + "/echo", b"pets[0][name]=Rex&tags=a&tags=b", FORM)
        assert status == 200
        assert json.loads(body)["nested"] == {"pets": [{"name": "Rex"}], "tags": ["a", "b"]}
        assert post(url + "/ignore", HOSTILE, FORM) == (200, b"ignored")
        status, body = post(url + "/form", HOSTILE, FORM)
        assert (status, json.loads(body)) == (200, {"lists": [[HOSTILE.decode(), [""]]]})
        assert post(url + "/nested", PADDING, FORM)[0] == 400
        assert post(url + "/form", b"a=1", FORM + "; charset=utf8")[0] == 400
