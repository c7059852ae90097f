"""The benchmark corpus: realistic form bodies, built deterministically.

Every body is made the way a browser encodes a form: spaces as "+", every
byte outside the unreserved set percent-encoded, non-ASCII text as
percent-encoded UTF-8. The hostile bodies are those of bench/hostile.py, at
128 KiB each.
"""

from __future__ import annotations

import json
import random
from urllib.parse import quote_plus

__all__ = [
    "corpus",
    "typical_form",
    "non_latin_form",
    "nested_table",
    "textarea",
    "non_latin_textarea",
    "latin1_prose",
    "ascii_prose",
    "mixed_script_textarea",
    "escaped_json_value",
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
    return b"message=" + _cut_at_character(value, size).encode("ascii")


def _cut_at_character(value: str, size: int) -> str:
    """`value` cut to at most `size` bytes, before a "+" or an escape that
    starts a character (never a continuation byte, %80..%BF), so that the
    cut leaves no character in pieces."""
    cut = size
    while cut > 1 and not (value[cut] == "+" or (value[cut] == "%" and value[cut + 1] not in "89AB")):
        cut -= 1
    return value[:cut]


_LATIN1_PROSE = (
    "Le cœur a ses raisons que la raison ne connaît point. À la fin de l'été, nous sommes "
    "allés à la plage près de Saint-Malo ; il faisait beau, et les crêpes étaient délicieuses.\r\n"
    "Über den Wolken muss die Freiheit wohl grenzenlos sein. Die Straße vor dem Rathaus wird "
    "nächste Woche für Bauarbeiten gesperrt, schöne Grüße aus München.\r\n"
    "El pingüino Wenceslao hizo kilómetros bajo exhaustiva lluvia y frío; añoraba a su querido "
    "cachorro. ¿Dónde está la estación? ¡Allí, señor!\r\n"
    "A cidade de São Paulo é enorme, e o pão de queijo é ótimo. Hå, ærlig talt: søndag på "
    "Østerbro er det bedste « sans doute ».\r\n"
).replace("œ", "oe")  # U+0153 is not Latin-1


def latin1_prose(size: int = 1 << 20) -> bytes:
    """One field of about `size` encoded bytes of French, German, Spanish,
    Portuguese and Danish prose: every character within Latin-1, the
    accented ones percent-encoded UTF-8 as a browser sends them, the rest
    plain."""
    unit = quote_plus(_LATIN1_PROSE)
    value = unit * (size // len(unit) + 1)
    return b"message=" + _cut_at_character(value, size).encode("ascii")


_ASCII_PROSE = (
    "Thanks for the quick reply! I've attached the invoice (#4521) and the delivery notes; "
    "could you check whether the 20% discount was applied? It wasn't on the last one.\r\n"
    "We'll be at the office from 9:30 to 17:00 on Monday, so a call then would be ideal. "
    "If not, e-mail me at jane.doe@example.com & I'll get back to you.\r\n"
)


def ascii_prose(size: int = 1 << 20) -> bytes:
    """One field of about `size` encoded bytes of English prose, ASCII only:
    spaces as '+', punctuation and line ends escaped."""
    unit = quote_plus(_ASCII_PROSE)
    value = unit * (size // len(unit) + 1)
    return b"message=" + _cut_at_character(value, size).encode("ascii")


_MIXED_SCRIPT_LINES = (
    "Привет, Γειά σου και こんにちは: встреча в 10:00 στο γραφείο, 会議室は三階です 🙂\r\n",
    "Список покупок — ψωμί, γάλα, 牛乳とパン, и ещё немного сыра (2 kg) 🛒\r\n",
    "Ο καιρός αύριο: дождь и ветер, 明日は雨のち晴れ, bring an umbrella ☔\r\n",
    "Заказ №4521 отправлен; η παράδοση σε 3 ημέρες, 配送状況はこちら 📦\r\n",
    "Спасибо за помощь! Ευχαριστώ πολύ, 本当にありがとうございました 🙏\r\n",
)


def mixed_script_textarea(size: int = 1 << 20) -> bytes:
    """One field of about `size` encoded bytes whose every line mixes
    Cyrillic, Greek and Japanese with some ASCII and ends with an emoji."""
    unit = quote_plus("".join(_MIXED_SCRIPT_LINES))
    value = unit * (size // len(unit) + 1)
    return b"message=" + _cut_at_character(value, size).encode("ascii")


def escaped_json_value(size: int = 64 * 1024) -> bytes:
    """A JSON document of about `size` bytes posted as one field: nearly all
    of its punctuation percent-encoded, two to three body bytes for each of
    the document's."""
    rng = random.Random(11)
    records = []
    length = 2
    while True:
        record = {
            "id": len(records),
            "at": [rng.randint(-99, 99), rng.randint(-99, 99)],
            "tags": rng.sample(["a", "b", "c", "d", "e", "f"], 3),
            "ok": rng.random() < 0.5,
            "ref": None if rng.random() < 0.3 else f"r{rng.randint(0, 99)}",
        }
        text = json.dumps(record)
        if length + len(text) + 2 > size:
            break
        records.append(record)
        length += len(text) + 2
    document = json.dumps(records)
    return b"document=" + quote_plus(document).encode("ascii")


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
        ("Latin-1 prose 1 MiB", latin1_prose()),
        ("ASCII prose 1 MiB", ascii_prose()),
        ("mixed-script textarea 1 MiB", mixed_script_textarea()),
        ("escaped JSON value 64 KiB", escaped_json_value()),
        ("repeated key", repeated_key()),
        ("checkbox filter", checkbox_filter()),
    ]
    if include_hostile:
        bodies += _hostile()
    return bodies
