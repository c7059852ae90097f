"""A short demonstration of quillform.parse on a form body: the values grouped
under their keys, and the same data nested by the brackets in its keys."""

import json
from pprint import pformat

import quillform

BODY = (
    b"name=Ada+Lovelace&email=ada%40example.org&tags=math&tags=poetry"
    b"&pets[0][name]=Rex&pets[0][kind]=dog&pets[1][name]=Tom"
    b"&note=caf%C3%A9+%26+cr%C3%A8me&phone="
)


def main() -> None:
    grouped, nested = quillform.parse(BODY, True)
    print("body:   ", BODY.decode("ascii"))
    print("grouped:", pformat(grouped, sort_dicts=False, width=100))
    print("nested: ", json.dumps(nested, ensure_ascii=False, indent=2))


if __name__ == "__main__":
    main()
