"""quillform inside Django: grouped adopted into a QueryDict, agreement with
Django's own reading of request.POST, and the example middleware."""

import sys
from pathlib import Path
from urllib.parse import quote_plus, urlencode

import django
import pytest
from django.conf import settings
from hypothesis import given
from hypothesis import strategies as st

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

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"
FORM = "application/x-www-form-urlencoded"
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
def middleware_client(monkeypatch):
    monkeypatch.syspath_prepend(str(EXAMPLES))
    with override_settings(ROOT_URLCONF="django_site.urls", MIDDLEWARE=[MIDDLEWARE]):
        yield Client()
    sys.modules.pop("django_middleware", None)


def test_middleware_fills_post_and_nested(middleware_client):
    body = b"pets[0][name]=Rex&pets[1][name]=Tom&tags[]=a&tags[]=b&note=+hi+&empty="
    response = middleware_client.post("/echo", data=body, content_type=FORM)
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


@pytest.mark.parametrize(
    ("content_type", "body"),
    [("multipart/form-data; boundary=B",
      b'--B\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n--B--\r\n'),
     ("application/json", b'{"a": 1}')],
)
def test_middleware_leaves_other_content_types_to_django(middleware_client, content_type, body):
    response = middleware_client.post("/echo", data=body, content_type=content_type)
    seen = response.json()
    assert seen["nested"] is None
    assert seen["lists"] == ([["a", ["1"]]] if content_type.startswith("multipart") else [])


def test_middleware_leaves_get_requests_alone(middleware_client):
    response = middleware_client.get("/echo", {"a": "1"})
    assert response.json() == {"lists": [], "files": 0, "nested": None}


@pytest.mark.parametrize(
    ("overrides", "content_type", "body"),
    [
        ({"DATA_UPLOAD_MAX_NUMBER_FIELDS": 3}, FORM, b"a=1&a=2&b=3&c=4"),
        ({"DATA_UPLOAD_MAX_NUMBER_FIELDS": 3}, FORM, b"a=1&&&"),
        ({"DATA_UPLOAD_MAX_MEMORY_SIZE": 10}, FORM, b"a=" + b"x" * 20),
        ({}, FORM + "; charset=latin-1", b"a=1"),
    ],
    ids=["too-many-fields", "too-many-empty-fields", "too-large", "not-utf-8"],
)
def test_middleware_refuses_like_django(middleware_client, overrides, content_type, body):
    with override_settings(**overrides):
        ours = middleware_client.post("/echo", data=body, content_type=content_type)
        with override_settings(MIDDLEWARE=[]):
            djangos = Client().post("/echo", data=body, content_type=content_type)
    assert ours.status_code == djangos.status_code == 400


def test_middleware_keeps_the_field_limit_inclusive(middleware_client):
    with override_settings(DATA_UPLOAD_MAX_NUMBER_FIELDS=3):
        response = middleware_client.post("/echo", data=b"a=1&a=2&b=3", content_type=FORM)
    assert response.status_code == 200
