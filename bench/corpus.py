"""The benchmark corpus: realistic form bodies, built deterministically.

Every body is made the way a browser encodes a form: spaces as "+", every
byte outside the unreserved set percent-encoded, non-ASCII text as
percent-encoded UTF-8. The hostile bodies are those of bench/hostile.py, at
128 KiB each.
"""

from __future__ import annotations

import random
from urllib.parse import quote_plus

__all__ = [
    "corpus",
    "typical_form",
    "non_latin_form",
    "nested_table",
    "textarea",
    "non_latin_textarea",
    "repeated_key",
    "checkbox_filter",
    "scaled_body",
]


def encode(pairs: list[tuple[str, str]]) -> bytes:
    return "&".join(f"{quote_plus(k)}={quote_plus(v)}" for k, v in pairs).encode("ascii")


def typical_form() -> bytes:
    """A checkout form of 25 fields, some of them non-ASCII."""
    pairs = [
        ("csrfmiddlewaretoken", "b3Jx9QfWzLk2TnVh7RpYs4GdMa8KcUe1XoIj5BvNq6Ht0ZwF"),
        ("first_name", "Zoë"),
        ("last_name", "Müller-Lüdenscheidt"),
        ("email", "zoe.mueller@example.com"),
        ("phone", "+49 30 1234567"),
        ("company", "Café & Bäckerei GmbH"),
        ("address_line1", "Straße des 17. Juni 135"),
        ("address_line2", ""),
        ("city", "Berlin"),
        ("postal_code", "10623"),
        ("region", "BE"),
        ("country", "DE"),
        ("shipping_method", "express"),
        ("shipping_same_as_billing", "on"),
        ("gift_wrap", "on"),
        ("gift_message", "Alles Gute zum Geburtstag! 🎉"),
        ("coupon_code", "WINTER-25"),
        ("quantity", "2"),
        ("product_id", "SKU-10442"),
        ("currency", "EUR"),
        ("payment_method", "card"),
        ("card_holder", "Zoë Müller"),
        ("newsletter", "1"),
        ("terms_accepted", "yes"),
        ("comment", "Bitte vor 18:00 liefern, danke. Klingel: „Müller“ (2. OG)"),
    ]
    return encode(pairs)


def non_latin_form() -> bytes:
    """A sign-up and delivery form filled in Greek, Russian and Japanese, a
    few fields with emoji, as a site with visitors from all three sends it."""
    pairs = [
        ("csrfmiddlewaretoken", "Qm7Zr2XcVb9NpLk4TsWd1HyGf6JaEo3RuIx8KnBv5MtPq0Ce"),
        ("name_el", "Αικατερίνη Παπαδοπούλου"),
        ("name_ru", "Екатерина Смирнова-Волкова"),
        ("name_ja", "山田 花子"),
        ("name_kana", "ヤマダ ハナコ"),
        ("email", "katerina.p@example.gr"),
        ("phone", "+30 210 123 4567"),
        ("address_el", "Λεωφόρος Βασιλίσσης Σοφίας 12, Αθήνα"),
        ("address_ru", "ул. Большая Садовая, д. 10, кв. 50, Москва"),
        ("address_ja", "東京都渋谷区神南1丁目2番3号 サンプルビル5階"),
        ("postal_code", "106 74"),
        ("city", "Αθήνα"),
        ("country", "GR"),
        ("language", "el"),
        ("delivery_note", "Παρακαλώ αφήστε το δέμα στον θυρωρό. Ευχαριστώ! 🙏"),
        ("comment_ru", "Позвоните, пожалуйста, за час до доставки. Домофон не работает."),
        ("comment_ja", "午前中の配達を希望します。よろしくお願いいたします😊"),
        ("gift_message", "Χρόνια πολλά! С днём рождения! お誕生日おめでとう！🎂🎉"),
        ("interests", "μουσική"),
        ("interests", "путешествия"),
        ("interests", "料理"),
        ("newsletter", "on"),
        ("terms_accepted", "yes"),
        ("submit", "Υποβολή"),
    ]
    return encode(pairs)


def nested_table(rows: int = 500) -> bytes:
    """A table of `rows` rows with five fields each: items[i][field]."""
    rng = random.Random(7)
    words = ["widget", "gadget", "sprocket", "flange", "gizmo", "doohickey", "bracket"]
    pairs = []
    for i in range(rows):
        pairs += [
            (f"items[{i}][sku]", f"SKU-{10000 + i}"),
            (f"items[{i}][name]", f"{rng.choice(words)} {rng.choice(words)}"),
            (f"items[{i}][qty]", str(rng.randint(1, 20))),
            (f"items[{i}][price]", f"{rng.randint(1, 999)}.{rng.randint(0, 99):02d}"),
            (f"items[{i}][note]", rng.choice(["", "fragile", "gift", "leave at door"])),
        ]
    return encode(pairs)


_PROSE = (
    "The quick brown fox jumps over the lazy dog, again and again! "
    "Is it 100% true? Yes: \"quotes\", 'apostrophes' & ampersands; "
    "naïve café façade — déjà vu. Ελληνικά κείμενα, русский текст, 日本語のテキスト, "
    "emoji 😀🚀✨.\r\n"
)


def textarea(size: int = 1 << 20) -> bytes:
    """One field whose encoded value is about `size` bytes of prose."""
    unit = quote_plus(_PROSE)
    value = unit * (size // len(unit) + 1)
    # Cut at a pair boundary of the encoding: never inside an escape.
    cut = size
    while value[cut - 1] != "+" and cut > 1:
        cut -= 1
    return b"message=" + value[:cut].encode("ascii")


_NON_LATIN_PROSE = (
    "Η γρήγορη καφέ αλεπού πηδά πάνω από τον τεμπέλη σκύλο. Ο καιρός σήμερα είναι "
    "υπέροχος και όλοι βγήκαν στους δρόμους της πόλης.\r\n"
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Вчера вечером мы долго "
    "гуляли по набережной и разговаривали о книгах.\r\n"
    "いろはにほへと　ちりぬるを。今日は朝から雨が降っていましたが、午後には晴れて、"
    "公園で子供たちが楽しそうに遊んでいました。\r\n"
)


def non_latin_textarea(size: int = 1 << 20, emoji: bool = False) -> bytes:
    """One field of about `size` encoded bytes of Greek, Russian and Japanese
    prose; with `emoji`, some of its sentences end with one."""
    unit = _NON_LATIN_PROSE
    if emoji:
        unit = unit.replace("δρόμους", "δρόμους 🌞").replace("книгах.", "книгах. 📚").replace("遊んでいました。", "遊んでいました。🎈")
    unit = quote_plus(unit)
    value = unit * (size // len(unit) + 1)
    # Cut at a character boundary of the encoding: before a "+" or an escape
    # that starts a character (never a continuation byte, %80..%BF).
    cut = size
    while cut > 1 and not (value[cut] == "+" or (value[cut] == "%" and value[cut + 1] not in "89AB")):
        cut -= 1
    return b"message=" + value[:cut].encode("ascii")


def repeated_key(count: int = 10_000) -> bytes:
    """`count` values of one key, as a multi-select or a checkbox list sends."""
    return "&".join(f"tag={i}" for i in range(count)).encode("ascii")


def checkbox_filter() -> bytes:
    """A shop's filter form: a few hundred checked boxes, each a repeated key
    (color=red&color=blue&size=M&brand=...), mostly short unescaped values,
    some names with a space or a bracket, and a query and sort order."""
    rng = random.Random(11)
    colors = ["red", "blue", "green", "black", "white", "grey", "navy", "olive", "beige", "pink"]
    sizes = ["XXS", "XS", "S", "M", "L", "XL", "XXL", "3XL"]
    brands = [f"brand-{n:03d}" for n in range(200)] + ["Acme & Sons", "Zürich Outdoor", "Nord Wear"]
    materials = ["cotton", "wool", "linen", "silk", "polyester", "denim", "leather", "fleece"]
    features = ["waterproof", "breathable", "organic", "recycled", "vegan", "slim fit", "regular fit"]
    price_bands = [f"{low}-{low + 25}" for low in range(0, 500, 25)]
    pairs = [("q", "winter jacket"), ("sort", "price_asc"), ("page", "1")]
    groups = [
        ("color", colors),
        ("size", sizes),
        ("brand", brands),
        ("material", materials),
        ("feature[]", features),
        ("price", price_bands),
        ("rating", ["1", "2", "3", "4", "5"]),
        ("store", [f"store-{n}" for n in range(60)]),
    ]
    # A form sends its boxes group by group, in the order of the page.
    for name, options in groups:
        for option in options:
            if rng.random() < 0.85:
                pairs.append((name, option))
    return encode(pairs)


def scaled_body(size: int) -> bytes:
    """A mixed body of about `size` bytes: forms with row-indexed keys, so that
    both the number of keys and the number of values grow with the size."""
    form = typical_form().split(b"&")
    parts = []
    total = 0
    row = 0
    while total < size:
        for pair in form:
            key, _, value = pair.partition(b"=")
            part = b"r%d[%s]=%s" % (row, key, value)
            parts.append(part)
            total += len(part) + 1
            if total >= size:
                break
        row += 1
    return b"&".join(parts)


HOSTILE_SIZE = 128 * 1024


def _hostile() -> list[tuple[str, bytes]]:
    try:
        import hostile  # bench/hostile.py, next to this file
    except ImportError:
        return []
    return [(f"hostile {name}", body) for name, body in hostile.hostile_bodies(HOSTILE_SIZE).items()]


def corpus(include_hostile: bool = True) -> list[tuple[str, bytes]]:
    bodies = [
        ("typical form", typical_form()),
        ("non-Latin form", non_latin_form()),
        ("nested table", nested_table()),
        ("textarea 1 MiB", textarea()),
        ("non-Latin textarea 1 MiB", non_latin_textarea()),
        ("non-Latin textarea, emoji 1 MiB", non_latin_textarea(emoji=True)),
        ("repeated key", repeated_key()),
        ("checkbox filter", checkbox_filter()),
    ]
    if include_hostile:
        bodies += _hostile()
    return bodies
