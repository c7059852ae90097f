"""A short demonstration of quillform.parse on a form body."""

import quillform

BODY = (
    b"name=Ada+Lovelace&email=ada%40example.org"
    b"&tags=math&tags=poetry&note=caf%C3%A9+%26+cr%C3%A8me"
)


def main() -> None:
    grouped, nested = quillform.parse(BODY, False)
    print("body:   ", BODY.decode("ascii"))
    print("grouped:", grouped)
    print("nested: ", nested)


if __name__ == "__main__":
    main()
