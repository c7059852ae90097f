"""The example Flask request class: request.form as Flask reads it, the nested
form on demand, Flask's limits and refusals, and a real server."""

import json

import pytest

flask = pytest.importorskip("flask")
pytestmark = pytest.mark.framework_adapter

from conftest import FORM, HOSTILE, LAZY_PARSES, PADDING, body_soup, load_example  # noqa: E402
from hypothesis import given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402
from example_counts import examples  # noqa: E402
from live_servers import post, wsgi_server  # noqa: E402

adapter = load_example("flask_request")

# What a view may read of the request before the nested form.
FIRST_READS = {
    "nothing": lambda request: None,
    "data": lambda request: request.data,
    "get_data": lambda request: request.get_data(),
    "get_data_parsing_form": lambda request: request.get_data(parse_form_data=True),
    "form": lambda request: request.form,
    "values": lambda request: request.values,
}


def make_app(request_class):
    app = flask.Flask(__name__)
    app.request_class = request_class
    request = flask.request

    @app.route("/form", methods=["GET", "POST", "PUT"])
    def form():
        return {
            "items": list(request.form.items(multi=True)),
            "first": {key: request.form.get(key) for key in request.form},
            "lists": list(request.form.lists()),
            "files": sorted(request.files),
        }

    @app.post("/nested")
    def nested():
        return {"nested": getattr(request, "nested_form", "absent")}

    @app.route("/echo", methods=["GET", "POST", "PUT"])
    def echo():
        return {**form(), "nested": getattr(request, "nested_form", "absent")}

    @app.post("/ignore")
    def ignore():
        return "ignored"

    @app.post("/read/<first>")
    def read(first):
        FIRST_READS[first](request)
        return {
            "nested": getattr(request, "nested_form", "absent"),
            "typed": adapter.nested_form(request),
            "lists": list(request.form.lists()),
            "data": request.data.decode(errors="replace"),
            "body": request.get_data(as_text=True),
        }

    return app


@pytest.fixture
def ours():
    return make_app(adapter.QuillformRequest)


@pytest.fixture
def flasks():
    return make_app(flask.Request)


def post_both(ours, flasks, path, body, content_type, method="POST"):
    """The same request to the adapter's app and to Flask's own."""
    sent = {"data": body, "content_type": content_type, "method": method}
    return ours.test_client().open(path, **sent), flasks.test_client().open(path, **sent)


@pytest.mark.parametrize(
    "body",
    [
        b"",
        b"caf%C3%A9=cr%C3%A8me+br%C3%BBl%C3%A9e&emoji=%F0%9F%98%80",
        b"pets%5B0%5D%5Bname%5D=Rex&a[b][c]=deep&tags[]=a&tags[]=b",
        b"empty=&=&flag&&last=",
        b"k=1&k=2&j=&k=3",
        b"a=1;b=2&?c=3",
        "raw=caf\u00e9 cr\u00e8me".encode(),  # raw UTF-8, not percent-encoded
        b"raw=caf\xe9&x=1",  # raw bytes that are not UTF-8: an empty form
        b"bad=%FF%C3%28&half=%E2%82&%zz=%4",  # kept as sent
        b"ok=%EF%BF%BD&k=%C3%A9",  # a real U+FFFD, sent escaped
        PADDING,
    ],
)
def test_form_matches_flask(ours, flasks, body):
    mine, theirs = post_both(ours, flasks, "/form", body, FORM)
    assert mine.status_code == theirs.status_code == 200
    assert mine.json == theirs.json


@pytest.mark.parametrize(
    ("method", "content_type", "body"),
    [
        ("POST", "multipart/form-data; boundary=B",
         b'--B\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n'
         b'--B\r\nContent-Disposition: form-data; name="f"; filename="f.txt"\r\n\r\nx\r\n--B--\r\n'),
        ("POST", "application/json", b'{"a": 1}'),
        ("POST", "text/plain", b"a=1"),
        ("POST", FORM + "-but-not", b"a=1"),
        ("GET", "", b""),
    ],
)
def test_other_content_types_are_left_to_flask(ours, flasks, method, content_type, body):
    mine, theirs = post_both(ours, flasks, "/echo", body, content_type, method)
    assert mine.status_code == theirs.status_code == 200
    assert mine.json == {**theirs.json, "nested": None}


@pytest.mark.parametrize(
    ("content_type", "method"),
    [(FORM + "; charset=latin-1", "POST"), (FORM + "; charset=utf8", "POST"),
     ("Application/X-WWW-Form-URLEncoded", "POST"), (FORM, "PUT")],
)
def test_content_type_variants_and_methods_read_as_flask_reads_them(ours, flasks, content_type, method):
    mine, theirs = post_both(ours, flasks, "/form", b"a=%C3%A9&b=", content_type, method)
    assert mine.status_code == theirs.status_code == 200
    assert mine.json == theirs.json


def test_nested_form_is_built_from_the_same_body(ours):
    body = b"pets[0][name]=Rex&pets[1][name]=Tom&tags[]=a&tags[]=b&note=+hi+&empty="
    response = ours.test_client().post("/echo", data=body, content_type=FORM)
    assert response.json["lists"][:2] == [["pets[0][name]", ["Rex"]], ["pets[1][name]", ["Tom"]]]
    assert response.json["nested"] == {
        "pets": [{"name": "Rex"}, {"name": "Tom"}], "tags": {"": ["a", "b"]},
        "note": "hi", "empty": None,
    }
    response = ours.test_client().post("/nested", data=b"a[b]=caf\xe9", content_type=FORM)
    assert response.json == {"nested": {}}  # not UTF-8: empty, as the form is


@pytest.mark.parametrize("first", FIRST_READS)
def test_nested_form_and_body_survive_every_first_read(ours, flasks, first):
    body = b"p[0]=x&p[1]=y&a=1&a=2"
    mine, theirs = post_both(ours, flasks, f"/read/{first}", body, FORM)
    assert mine.status_code == theirs.status_code == 200
    seen = mine.json
    assert seen["nested"] == seen["typed"] == {"p": ["x", "y"], "a": ["1", "2"]}
    assert seen["body"] == body.decode()
    # The form and request.data are Werkzeug's: data is empty for a form
    # body unless get_data() kept the body before the form was parsed.
    assert (seen["lists"], seen["data"]) == (theirs.json["lists"], theirs.json["data"])
    assert theirs.json["typed"] is None
    refused = ours.test_client().post(f"/read/{first}", data=PADDING, content_type=FORM)
    assert refused.status_code == 400


@pytest.mark.parametrize(
    ("config", "body", "status"),
    [
        ({"MAX_CONTENT_LENGTH": 10}, b"a=" + b"x" * 20, 413),
        ({"MAX_CONTENT_LENGTH": 10}, b"a=" + b"x" * 8, 200),
        ({"MAX_FORM_MEMORY_SIZE": 10, "MAX_FORM_PARTS": 2}, b"a=" + b"x" * 20 + b"&b=&c=", 200),
    ],
)
@pytest.mark.parametrize("path", ["/form", "/nested"])
def test_flasks_limits_are_kept(ours, flasks, parse_calls, config, body, status, path):
    ours.config.update(config)
    flasks.config.update(config)
    mine, theirs = post_both(ours, flasks, path, body, FORM)
    assert mine.status_code == status
    if path == "/form":
        assert theirs.status_code == status
        assert mine.json == theirs.json
    if status != 200:
        assert parse_calls == []  # refused before anything was parsed


def test_refusal_of_parse_is_a_bad_request(ours):
    client = ours.test_client()
    assert client.post("/nested", data=PADDING, content_type=FORM).status_code == 400
    assert client.post("/echo", data=PADDING, content_type=FORM).status_code == 400


@pytest.mark.parametrize(("path", "body", "parses"), LAZY_PARSES)
def test_parses_only_what_the_view_reads(ours, parse_calls, path, body, parses):
    response = ours.test_client().post(path, data=body, content_type=FORM)
    assert response.status_code == 200
    assert parse_calls == parses


def test_behind_a_real_server(ours):
    with wsgi_server(ours) as url:
        status, body = post(url + "/echo", b"pets[0][name]=Rex&tags=a&tags=b", FORM)
        assert status == 200
        seen = json.loads(body)
        assert seen["first"] == {"pets[0][name]": "Rex", "tags": "a"}
        assert seen["nested"] == {"pets": [{"name": "Rex"}], "tags": ["a", "b"]}
        assert post(url + "/ignore", HOSTILE, FORM) == (200, b"ignored")
        status, body = post(url + "/form", HOSTILE, FORM)
        assert (status, json.loads(body)["lists"]) == (200, [[HOSTILE.decode(), [""]]])
        assert post(url + "/nested", PADDING, FORM)[0] == 400
        status, body = post(url + "/read/data", b"p[0]=x&p[1]=y&a=1", FORM)
        assert status == 200
        seen = json.loads(body)
        assert (seen["nested"], seen["body"]) == ({"p": ["x", "y"], "a": "1"}, "p[0]=x&p[1]=y&a=1")
        assert post(url + "/read/data", PADDING, FORM)[0] == 400


@settings(max_examples=examples(300), deadline=None)
@given(body=body_soup())
def test_form_of_any_body_matches_flask(body):
    app_pair = (make_app(adapter.QuillformRequest), make_app(flask.Request))
    mine, theirs = post_both(*app_pair, "/form", body, FORM)
    assert mine.json == theirs.json


@settings(max_examples=examples(200), deadline=None)
@given(body=body_soup(), first=st.sampled_from(list(FIRST_READS)))
def test_any_body_read_in_any_order_matches_flask(body, first):
    app_pair = (make_app(adapter.QuillformRequest), make_app(flask.Request))
    mine, theirs = post_both(*app_pair, f"/read/{first}", body, FORM)
    assert (mine.json["lists"], mine.json["data"]) == (theirs.json["lists"], theirs.json["data"])
    assert mine.json["body"] == body.decode(errors="replace")
