"""Every integer the library takes refuses a value out of its range with an IntegerRangeError (an
OverflowError and a ValueError) naming it.

The sweep is built from the package itself, as the class-argument sweep is: every parameter whose
doc types it as `int` (or `int | None`) receives an out-of-range value, the parameters before it
valid values and the one after it a plain `object()` (so the call stops at that one when the value
was taken). Every integer refuses 2**64 with "{name} must be at most {max}, got 18446744073709551616";
a count (an unsigned parameter) refuses -1 with "{name} must be a non-negative integer, got -1", a
signed one refuses -2**64 with "{name} must be at least {min}, got -18446744073709551616". Settable
int properties name themselves the same way. No parameter may fail with the bare OverflowError of
the interpreter's conversion, which names no argument.
"""

import re
import types
from pathlib import Path

import pytest

from child_process import data_directory, run_json_child
from test_class_arguments import CALLABLES, CHILD_DATA, CLASSES, MUTABLE, V, cw, doc_section, epoch, make, \
    relative_state, state_satellite, value_of

INT_TYPES = ("int", "int | None", "int or None")
HUGE, TINY = 2 ** 64, -(2 ** 64)


def int_pairs():
    pairs = []
    for c in CALLABLES:
        for index, (name, _) in enumerate(c.params):
            if c.types.get(name, "").strip() in INT_TYPES:
                pairs.append((c, index))
    return pairs


def settable(class_name, name):
    """Whether the property takes a value: a read-only one refuses even its own."""
    owner = make(class_name)
    try:
        setattr(owner, name, getattr(owner, name))
    except AttributeError:
        return False
    return True


def int_properties():
    out = []
    for class_name, cls in CLASSES.items():
        if class_name not in MUTABLE:
            continue
        for name, type_text in doc_section(cls.__doc__, "Attributes").items():
            if type_text.strip() in INT_TYPES and isinstance(vars(cls).get(name), types.GetSetDescriptorType):
                out.append((class_name, name))
    return [(class_name, name) for class_name, name in out if settable(class_name, name)]


def corrector():
    """A corrector of a one-burn plan (never run: only its builders are called). Making it flies
    the chief, which needs the Sun and Moon tables: its pairs are swept in a child process whose
    data directory holds them (CHILD_OWNERS)."""
    target = V.RelativeWaypointTarget(V.CartesianVector(0.0, -0.5, 0.0))
    assembler = V.ManeuverPlanAssembler(cw(), relative_state(), [epoch()], target, epoch(600.0))
    return V.ManeuverPlanCorrector(assembler, state_satellite(), state_satellite())


# Receivers the generic construction cannot make (their constructors need related values).
RECEIVERS = {"ManeuverPlanCorrector": corrector}
CHILD_OWNERS = {"ManeuverPlanCorrector"}
SWEEP_IN_CHILD = """
import json, sys
sys.path.insert(0, sys.argv[1])
import test_count_arguments as t
c = next(c for c in t.CALLABLES if c.name == sys.argv[2])
index = [name for name, _ in c.params].index(sys.argv[3])
print(json.dumps({str(v): t.outcome(t.call_with(c, index, v)) for v in (t.HUGE, -1, t.TINY)}))
"""


def outcome(error):
    """(exception type name, text) of an error, or None."""
    return None if error is None else (type(error).__name__, str(error))


def call_with(c, index, value):
    """Calls `c` with `value` for its parameter `index`; returns the exception raised, or None."""
    kwargs = {}
    for i, (name, has_default) in enumerate(c.params):
        if i < index and not has_default:
            kwargs[name] = value_of(c, name)
        elif i == index:
            kwargs[name] = value
        elif i == index + 1:
            kwargs[name] = object()  # stops the call here when the target was taken
        elif i > index and not has_default:
            kwargs[name] = value_of(c, name)
    function = getattr(RECEIVERS[c.owner](), c.attribute) if c.owner in RECEIVERS else c.target()
    try:
        function(**kwargs)
    except Exception as error:  # noqa: BLE001  the outcome is examined by the caller
        return error
    return None


def assert_refused(result, name, rule, shown):
    assert result is not None and result[0] == "IntegerRangeError", result
    assert re.fullmatch(rf"{name} must be {rule}, got {shown}", result[1]), result[1]


def assert_refuses_out_of_range(attempt, name):
    """`attempt(value)` gives the outcome of `value`; every refusal names `name`."""
    assert_refused(attempt(HUGE), name, r"at most (4294967295|18446744073709551615|2147483647|9223372036854775807)",
                   HUGE)
    negative = attempt(-1)
    assert negative is None or negative[0] != "OverflowError", negative
    if negative is not None and negative[0] == "IntegerRangeError" and "non-negative integer" in negative[1]:
        assert negative[1] == f"{name} must be a non-negative integer, got -1"
        assert_refused(attempt(TINY), name, "a non-negative integer", TINY)
    else:  # a signed parameter: -1 was taken (or judged on its merits)
        assert_refused(attempt(TINY), name, r"at least (-2147483648|-9223372036854775808)", TINY)


PAIRS = int_pairs()
PROPERTIES = int_properties()


@pytest.mark.parametrize("c, index", PAIRS, ids=[f"{c.name}:{c.params[i][0]}" for c, i in PAIRS])
def test_every_integer_argument_names_itself_when_refused(c, index, tmp_path):
    name = c.params[index][0]
    if c.owner in CHILD_OWNERS:
        results = run_json_child(SWEEP_IN_CHILD, data_directory(tmp_path, CHILD_DATA),
                                 Path(__file__).resolve().parent, c.name, name)
        assert_refuses_out_of_range(lambda value: results[str(value)], name)
    else:
        assert_refuses_out_of_range(lambda value: outcome(call_with(c, index, value)), name)


@pytest.mark.parametrize("class_name, name", PROPERTIES, ids=[f"{c}.{n}" for c, n in PROPERTIES])
def test_every_integer_property_names_itself_when_refused(class_name, name):
    owner = make(class_name)
    before = getattr(owner, name)

    def attempt(value):
        try:
            setattr(owner, name, value)
        except Exception as error:  # noqa: BLE001  the outcome is examined by the caller
            return outcome(error)
        return None

    assert getattr(owner, name) == before  # a refused value changes nothing
    assert_refuses_out_of_range(attempt, name)
    setattr(owner, name, before)
    assert getattr(owner, name) == before


def test_the_sweep_reaches_counts_and_signed_integers():
    # Integers of the public surface that the sweep must see: without them it proves nothing.
    names = {(c.name, c.params[i][0]) for c, i in PAIRS}
    for pair in [("WindowSweepConfig.with_max_revs", "max_revs"),
                 ("UCTCandidateGenerator.with_max_expansion_iterations", "max_expansion_iterations"),
                 ("Satellite.get_coverage_grid", "min_observations")]:
        assert pair in names
    assert ("Satellite", "norad_id") in PROPERTIES
