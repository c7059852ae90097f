"""How many examples the property tests run, by hypothesis profile.

Each property test states its count for an ordinary run; `examples` scales
it by the profile loaded. The default profile (100 examples) keeps every
count as written. "slow", selected with --hypothesis-profile=slow by CI's
emulated and sanitized runs, where an example costs ten to twenty times as
much, runs a quarter of each count: those runs are there for what the
architecture or the sanitizers change, and the full counts run natively on
every interpreter.
"""

from hypothesis import settings

settings.register_profile("slow", max_examples=25, deadline=None)


def examples(count: int) -> int:
    """COUNT examples on an ordinary run, in proportion under another profile."""
    return max(1, count * settings.default.max_examples // 100)
