"""Every count the library takes refuses a negative or too large int with a ValueError naming it.

The sweep is built from the package itself, as the class-argument sweep is: every parameter whose
doc types it as `int` (or `int | None`) receives -1, the parameters before it valid values and the
one after it a plain `object()` (so the call stops at that one when -1 was taken). A count (an
unsigned parameter) must refuse -1 with "{name} must be a non-negative integer, got -1" and 2**64
with "{name} must be at most {max}, got 18446744073709551616"; no parameter may fail with the bare
OverflowError of the interpreter's conversion, which names no argument.
"""

import re

import pytest

from test_class_arguments import CALLABLES, UNTYPED_VALUES, instance_for, make, valid  # noqa: F401

INT_TYPES = ("int", "int | None", "int or None")


def int_pairs():
    pairs = []
    for c in CALLABLES:
        for index, (name, _) in enumerate(c.params):
            if c.types.get(name, "").strip() in INT_TYPES:
                pairs.append((c, index))
    return pairs


def call_with(c, index, value):
    """Calls `c` with `value` for its parameter `index`; returns the exception raised, or None."""
    names = [name for name, _ in c.params]
    kwargs = {}
    for i, (name, has_default) in enumerate(c.params):
        if i < index and not has_default:
            kwargs[name] = UNTYPED_VALUES[c.name, name]() if (c.name, name) in UNTYPED_VALUES else valid(c.types[name])
        elif i == index:
            kwargs[name] = value
        elif i == index + 1:
            kwargs[name] = object()  # stops the call here when the target was taken
        elif i > index and not has_default:
            kwargs[name] = valid(c.types[name])
    function = c.target()
    try:
        function(**kwargs)
    except Exception as error:  # noqa: BLE001  the outcome is examined by the caller
        return error
    return None


PAIRS = int_pairs()


@pytest.mark.parametrize("c, index", PAIRS, ids=[f"{c.name}:{c.params[i][0]}" for c, i in PAIRS])
def test_every_count_names_itself_when_refused(c, index):
    name = c.params[index][0]
    negative = call_with(c, index, -1)
    assert not isinstance(negative, OverflowError), f"{type(negative).__name__}: {negative}"
    if not (isinstance(negative, ValueError) and "non-negative integer" in str(negative)):
        return  # a signed parameter: -1 was taken (the next argument was refused) or judged on its merits
    assert str(negative) == f"{name} must be a non-negative integer, got -1"
    huge = call_with(c, index, 2 ** 64)
    assert isinstance(huge, ValueError), f"{type(huge).__name__}: {huge}"
    assert re.fullmatch(rf"{name} must be at most (4294967295|18446744073709551615), got 18446744073709551616",
                        str(huge)), str(huge)


def test_the_sweep_reaches_counts():
    # Counts of the public surface that the sweep must see: without them it proves nothing.
    names = {(c.name, c.params[i][0]) for c, i in PAIRS}
    for pair in [("WindowSweepConfig.with_max_revs", "max_revs"),
                 ("UCTCandidateGenerator.with_max_expansion_iterations", "max_expansion_iterations")]:
        assert pair in names
