"""Writes the seed corpus of the fuzz targets from the tables of the tests.

Every bytes literal in tests/test_*.py is a body of some test case: it seeds
the pipeline target as it is, and its keys and values (split at '&' and the
first '=') seed the decoder. Every text literal with a bracket in it is a key
of some nesting case: it seeds the key path parser. Files are named by a hash
of their content, so running this again only adds what is new.

    python fuzz/make_seed_corpus.py
"""

import ast
import hashlib
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"


def literals(kind):
    for path in sorted((ROOT / "tests").glob("test_*.py")):
        for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
            if isinstance(node, ast.Constant) and isinstance(node.value, kind):
                yield node.value


def write(target, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    (folder / name).write_bytes(data)


def main():
    for body in set(literals(bytes)):
        write("pipeline", body)
        write("decode", body)
        for segment in body.split(b"&"):
            for component in segment.split(b"=", 1):
                write("decode", component)
    keys = {text.encode("utf-8", "surrogatepass") for text in literals(str) if "[" in text or "]" in text}
    keys |= {body.split(b"=", 1)[0] for body in literals(bytes) if b"[" in body}
    for key in keys:
        write("key_path", key)


if __name__ == "__main__":
    main()
