"""The generic binding layer, exercised through the test-only module's classes."""

import collections
import gc
import sys
import tracemalloc
import weakref

import pytest

import _velunor_testing as t
import velunor
import velunor.math


def raised_type(call):
    try:
        call()
    except Exception as error:
        return type(error)
    raise AssertionError("accepted")


# The testing module carries its own copy of the binding layer, so its refusals are its own class
# of that name, made as the package's velunor.IntegerRangeError is.
IntegerRangeError = raised_type(lambda: t.uint32_of(-1))

Probe, FrozenPoint, Opaque = t.Probe, t.FrozenPoint, t.Opaque
InternalError = type(None)
try:
    t.Probe(1.0, 2.0).fail_native()
except BaseException as error:  # noqa: B902 - the internal-error class is what we want
    InternalError = type(error)


# ---- type objects ----------------------------------------------------------------------------

def test_type_identity_and_texts():
    assert Probe.__module__ == "velunor.testing"
    assert Probe.__qualname__ == "Probe"
    assert repr(Probe) == "<class 'velunor.testing.Probe'>"
    assert Probe.__doc__ == "A mutable record for exercising the bindings."
    if sys.version_info >= (3, 10):
        assert Probe.__text_signature__ == "(a, b, count=None, label=None)"
    assert Probe.scaled.__text_signature__ == "($self, factor, offset=None)"
    assert Probe.scaled.__doc__ == "Scaled sum."
    assert type(Probe(1, 2)) is Probe


def test_instances_have_no_dict_no_weakrefs_and_cannot_be_subclassed():
    p = Probe(1.0, 2.0)
    with pytest.raises(AttributeError):
        p.anything = 1
    assert not hasattr(p, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(p)
    with pytest.raises(TypeError):
        type("Sub", (Probe,), {})
    with pytest.raises(TypeError):
        type("Sub", (FrozenPoint,), {})


def test_class_without_constructor_refuses_instantiation():
    for args in [(), (1,), (1, 2)]:
        with pytest.raises(TypeError) as info:
            Opaque(*args)
        assert str(info.value) == "cannot create 'velunor.testing.Opaque' instances"
    assert Probe(3, 4, count=7).opaque().tag == 7


def test_class_attributes_are_made_once_and_may_be_replaced():
    origin = Probe.ORIGIN
    assert type(origin) is Probe and origin.label == "origin"
    assert Probe.ORIGIN is origin  # stored once on the class
    assert Probe.SCALE == 2.5
    Probe.SCALE = 3.0  # the class is not immutable
    try:
        assert Probe.SCALE == 3.0
    finally:
        Probe.SCALE = 2.5


def test_hashing_follows_the_slots():
    assert hash(Probe(1, 2, label="x")) == hash(Probe(1, 2, label="x"))
    with pytest.raises(TypeError):
        hash(FrozenPoint(1, 2))  # rich comparison without a hash function: unhashable
    assert isinstance(hash(Probe(1, 2).opaque()), int)


def test_failed_class_attribute_fails_the_registration_with_a_chain():
    import types
    module = types.ModuleType("scratch")
    with pytest.raises(RuntimeError) as info:
        t.register_broken(module)
    assert str(info.value) == "An error occurred while initializing class Broken"
    cause = info.value.__cause__
    assert isinstance(cause, RuntimeError) and str(cause) == "An error occurred while initializing `Broken.VALUE`"
    assert isinstance(cause.__cause__, ZeroDivisionError)
    assert "Broken" not in getattr(module, "__all__", [])


def test_failed_type_creation_outside_registration_is_an_internal_fault():
    seen = []
    old_hook = sys.unraisablehook
    sys.unraisablehook = seen.append
    try:
        with pytest.raises(BaseException) as info:
            t.make_broken()
    finally:
        sys.unraisablehook = old_hook
    assert type(info.value) is InternalError
    assert not isinstance(info.value, Exception)
    assert str(info.value) == "failed to create type object for `Broken`"
    assert seen and isinstance(seen[0].exc_value, RuntimeError)


def test_native_failure_becomes_the_internal_error():
    with pytest.raises(BaseException) as info:
        Probe(1, 2).fail_native()
    assert type(info.value) is InternalError
    assert issubclass(InternalError, BaseException) and not issubclass(InternalError, Exception)
    assert info.value.args == ("deliberate native failure",)


@pytest.mark.parametrize("how", ["throw", "reserve", "beyond"])
def test_allocation_failure_becomes_memory_error(how):
    # std::bad_alloc, an impossible reservation, and std::length_error for a size beyond any vector
    with pytest.raises(MemoryError):
        t.allocation_failure(how)


# ---- argument binding ------------------------------------------------------------------------

BINDING_ERRORS = [
    (lambda: Probe(1.0), "Probe.__new__() missing 1 required positional argument: 'b'"),
    (lambda: Probe(), "Probe.__new__() missing 2 required positional arguments: 'a' and 'b'"),
    (lambda: Probe(1, 2, 3, "x", 5), "Probe.__new__() takes from 2 to 4 positional arguments but 5 were given"),
    (lambda: Probe(1, 2, a=1), "Probe.__new__() got multiple values for argument 'a'"),
    (lambda: Probe(1, 2, colour=1), "Probe.__new__() got an unexpected keyword argument 'colour'"),
    (lambda: Probe(1, 2, 3, "x", 5, colour=1),
     "Probe.__new__() takes from 2 to 4 positional arguments but 5 were given"),
    (lambda: Probe(1, 2).sum3(1, 2), "Probe.sum3() missing 1 required positional argument: 'z'"),
    (lambda: Probe(1, 2).sum3(), "Probe.sum3() missing 3 required positional arguments: 'x', 'y', and 'z'"),
    (lambda: Probe(1, 2).combine(1, 2), "Probe.combine() takes 1 positional arguments but 2 were given"),
    (lambda: Probe(1, 2).describe("p"), "Probe.describe() missing 1 required keyword argument: 'verbose'"),
    (lambda: Probe(1, 2).describe("p", True),
     "Probe.describe() takes 1 positional arguments but 2 were given"),
    (lambda: Probe.from_pair(1), "Probe.from_pair() missing 1 required positional argument: 'b'"),
    (lambda: Probe.unit(1), "Probe.unit() takes no arguments (1 given)"),
    (lambda: t.floats(1, 2), "floats() takes 1 positional arguments but 2 were given"),
]


@pytest.mark.parametrize("call, message", BINDING_ERRORS)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_arguments_bind_by_position_or_keyword():
    p = Probe(b=2.0, a=1.0, label="k")
    assert (p.a, p.b, p.count, p.label) == (1.0, 2.0, 0, "k")
    assert p.sum3(z=3, y=2, x=1) == 7.0
    assert p.scaled(2.0, None) == p.scaled(2.0) == 6.0  # None means omitted
    assert p.describe(prefix="<", verbose=False) == "<k"
    assert Probe.from_pair(a=3, b=4).b == 4.0


# ---- argument conversion ---------------------------------------------------------------------

class FloatLike:
    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error


class TypeErrorSubclass(TypeError):
    pass


def chained_type_error():
    try:
        raise KeyError("inner")
    except KeyError as inner:
        error = TypeError("outer")
        error.__cause__ = inner
        return error


CONVERSION_ERRORS = [
    (lambda: Probe("a", 1), TypeError, "argument 'a': must be real number, not str"),
    (lambda: Probe(1, 2, count=2.5), TypeError,
     "argument 'count': 'float' object cannot be interpreted as an integer"),
    (lambda: Probe(1, 2, count=2 ** 63), IntegerRangeError, "count must be at most 9223372036854775807, got 9223372036854775808"),
    (lambda: Probe(1, 2, count=-(2 ** 63) - 1), IntegerRangeError,
     "count must be at least -9223372036854775808, got -9223372036854775809"),
    (lambda: Probe(1, 2, label=5), TypeError, "argument 'label': 'int' object cannot be cast as 'str'"),
    (lambda: Probe(1, 2).combine(5), TypeError, "argument 'other': 'int' object cannot be cast as 'Probe'"),
    (lambda: Probe(1, 2).combine(None), TypeError, "argument 'other': 'NoneType' object cannot be cast as 'Probe'"),
    (lambda: Probe(1, 2).combine(Probe), TypeError, "argument 'other': 'type' object cannot be cast as 'Probe'"),
    (lambda: Probe(1, 2).add_values("123"), TypeError,
     "argument 'values': Can't extract `str` to `Vec`"),
    (lambda: Probe(1, 2).add_values({1: 2}), TypeError,
     "argument 'values': 'dict' object cannot be cast as 'Sequence'"),
    (lambda: Probe(1, 2).add_values(None), TypeError,
     "argument 'values': 'NoneType' object cannot be cast as 'Sequence'"),
    (lambda: Probe(1, 2).add_values([1.0, "x"]), TypeError, "argument 'values': must be real number, not str"),
    (lambda: Probe(1, 2).add_values((x for x in [1.0])), TypeError,
     "argument 'values': 'generator' object cannot be cast as 'Sequence'"),
    (lambda: Probe(1, 2).describe(1, verbose=True), TypeError,
     "argument 'prefix': 'int' object cannot be cast as 'str'"),
    (lambda: Probe(1, 2).describe("p", verbose=1), TypeError,
     "argument 'verbose': 'int' object cannot be cast as 'bool'"),
    (lambda: t.triple([1.0, 2.0, 3.0]), TypeError, "argument 'values': 'list' object cannot be cast as 'tuple'"),
    (lambda: t.triple((1.0, 2.0)), ValueError, "expected tuple of length 3, but got tuple of length 2"),
    (lambda: t.uint32_of(2 ** 32), IntegerRangeError, "value must be at most 4294967295, got 4294967296"),
    (lambda: t.uint32_of(-1), IntegerRangeError, "value must be a non-negative integer, got -1"),
    (lambda: t.uint32_of(-(2 ** 70)), IntegerRangeError, "value must be a non-negative integer, got -1180591620717411303424"),
    (lambda: t.int32_of(2 ** 31), IntegerRangeError, "value must be at most 2147483647, got 2147483648"),
    (lambda: t.int32_of(-(2 ** 31) - 1), IntegerRangeError, "value must be at least -2147483648, got -2147483649"),
    (lambda: t.int32_of(2 ** 64), IntegerRangeError, "value must be at most 2147483647, got 18446744073709551616"),
    (lambda: t.points([FrozenPoint(1, 2), 3]), TypeError,
     "argument 'values': 'int' object cannot be cast as 'FrozenPoint'"),
    (lambda: t.probe_totals((Probe(1, 2), FrozenPoint(1, 2))), TypeError,
     "argument 'probes': 'FrozenPoint' object cannot be cast as 'Probe'"),
    (lambda: t.floats([FloatLike(TypeErrorSubclass("sub"))]), TypeErrorSubclass, "sub"),
    (lambda: t.floats([FloatLike(ValueError("bad"))]), ValueError, "bad"),
]


@pytest.mark.parametrize("call, error, message", CONVERSION_ERRORS)
def test_conversion_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    assert str(info.value) == message


@pytest.mark.parametrize("caught", [OverflowError, ValueError, IntegerRangeError])
def test_an_integer_out_of_range_is_an_overflow_and_a_value_error(caught):
    # The interpreter raises OverflowError for an int that does not fit; earlier releases raised
    # ValueError with the name. One class serves both kinds of handler.
    for cls in (IntegerRangeError, velunor.IntegerRangeError):
        assert cls.__mro__[1:3] == (OverflowError, ArithmeticError)
        assert issubclass(cls, ValueError) and cls.__module__ == "velunor" and cls.__name__ == "IntegerRangeError"
    with pytest.raises(caught, match=r"^count must be at most 9223372036854775807, got 9223372036854775808$"):
        Probe(1, 2, count=2 ** 63)
    with pytest.raises(caught, match=r"^value must be a non-negative integer, got -1$"):
        t.uint32_of(-1)


def test_named_type_error_keeps_the_original_cause():
    with pytest.raises(TypeError) as info:
        t.floats([FloatLike(chained_type_error())])
    assert str(info.value) == "argument 'values': outer"
    assert isinstance(info.value.__cause__, KeyError)
    assert info.value.__suppress_context__


@pytest.mark.parametrize("value, expected", [(True, True), (False, False)])
def test_bool_accepts_only_bools(value, expected):
    assert t.bool_of(value) is expected


def test_bool_accepts_numpy_bools():
    numpy = pytest.importorskip("numpy")
    assert t.bool_of(numpy.bool_(True)) is True


def test_integer_conversions_use_index():
    class Index:
        def __index__(self):
            return 41

    assert t.int64_of(Index()) == 41
    assert t.int64_of(True) == 1
    assert t.uint32_of(2 ** 32 - 1) == 2 ** 32 - 1
    assert t.int32_of(-(2 ** 31)) == -(2 ** 31)


def test_sequences_and_tuples_convert_both_ways():
    assert t.floats([1, 2.5]) == [1.0, 2.5]
    assert t.floats((1.0,)) == [1.0]
    assert t.floats(range(3)) == [0.0, 1.0, 2.0]
    assert t.floats([]) == []
    assert t.texts(["a", "é"]) == ["a", "é"]
    assert t.triple((1, 2, 3)) == (1.0, 2.0, 3.0)
    points = t.points([FrozenPoint(1, 2), FrozenPoint(3, 4)])
    assert [p.x for p in points] == [1.0, 3.0]
    assert Probe(1, 2, count=3, label="L").parts() == (1.0, "L", [3, 4])


class ListReadInReverse(list):
    def __iter__(self):
        return reversed(list(super().__iter__()))


class TupleOfTens(tuple):
    def __iter__(self):
        return iter([10.0 * x for x in super().__iter__()])


def test_sequence_subclasses_are_read_through_their_own_iterator():
    # A list or tuple subclass may override __iter__: what iteration yields is what converts.
    assert t.floats(ListReadInReverse([1.0, 2.0, 3.0])) == [3.0, 2.0, 1.0]
    assert t.floats(TupleOfTens((1, 2))) == [10.0, 20.0]
    assert t.texts(ListReadInReverse(["a", "b"])) == ["b", "a"]
    assert [p.x for p in t.points(ListReadInReverse([FrozenPoint(1, 2), FrozenPoint(3, 4)]))] == [3.0, 1.0]
    assert t.span_sum(TupleOfTens((1, 2))) == 30.0
    first, second = Probe(1.0, 2.0), Probe(3.0, 4.0)
    assert t.probe_totals_held(ListReadInReverse([first, second]), lambda: None) == [7.0, 3.0]
    assert velunor.math.mean(TupleOfTens((1.0, 2.0))) == 15.0


def test_optional_results():
    assert Probe(-1, 2).point_if_positive() is None
    assert Probe(1, 2).point_if_positive() == FrozenPoint(1, 2)


def test_getters_return_new_objects_and_setters_copy():
    p = Probe(1.0, 2.0)
    p.add_values([1.0])
    first, second = p.values, p.values
    assert first == second and first is not second
    first.append(9.0)
    assert p.values == [1.0]
    p.a = 5
    p.label = "renamed"
    p.count = 3
    assert (p.a, p.label, p.count) == (5.0, "renamed", 3)


@pytest.mark.parametrize("action, error, message", [
    (lambda p: delattr(p, "a"), AttributeError, "can't delete attribute"),
    (lambda p: setattr(p, "a", "x"), TypeError, "argument 'value': must be real number, not str"),
    (lambda p: setattr(p, "count", -1), ValueError, "probe failed because count is negative"),
])
def test_setter_errors(action, error, message):
    p = Probe(1.0, 2.0)
    with pytest.raises(error) as info:
        action(p)
    assert str(info.value) == message
    assert p.a == 1.0 and p.count == 0


def test_read_only_property_refuses_assignment():
    with pytest.raises(AttributeError):
        Probe(1, 2).norm = 3.0


def test_core_error_becomes_value_error():
    with pytest.raises(ValueError) as info:
        Probe(float("nan"), 1.0)
    assert str(info.value) == "probe failed because a is NaN"


# ---- borrows ---------------------------------------------------------------------------------

def test_new_object_is_free_and_borrows_return_to_zero():
    p = Probe(1, 2)
    assert Probe.borrow_counter_of(p) == 0
    assert p.call_with_shared(lambda: Probe.borrow_counter_of(p)) == 1
    assert p.call_with_shared(lambda: p.call_with_shared(lambda: Probe.borrow_counter_of(p))) == 2
    assert Probe.borrow_counter_of(p) == 0
    with pytest.raises(ZeroDivisionError):
        p.call_with_shared(lambda: 1 / 0)  # released on the failure path too
    assert Probe.borrow_counter_of(p) == 0
    assert p.call_with_exclusive(lambda: 7) == 7
    assert Probe.borrow_counter_of(p) == 0


def test_same_object_as_receiver_and_argument():
    p = Probe(1, 2, label="s")
    assert p.combine(p).a == 2.0
    assert p == p
    assert Probe.borrow_counter_of(p) == 0


@pytest.mark.parametrize("inner, message", [
    (lambda p: setattr(p, "a", 3.0), "Already borrowed"),
    (lambda p: p.call_with_exclusive(lambda: None), "Already borrowed"),
])
def test_exclusive_borrow_conflicts_with_shared(inner, message):
    p = Probe(1, 2)
    with pytest.raises(RuntimeError) as info:
        p.call_with_shared(lambda: inner(p))
    assert str(info.value) == message
    assert Probe.borrow_counter_of(p) == 0


@pytest.mark.parametrize("inner", [
    lambda p: p.a,
    lambda p: p.total(),
    lambda p: Probe(0, 0).combine(p),  # as a named argument: no prefix on RuntimeError
    lambda p: t.floats([1.0]) and Probe(0, 0).combine(other=p),
    lambda p: t.probe_totals([Probe(0, 0), p]),  # an item of a list of mutable objects
])
def test_shared_borrow_conflicts_with_exclusive(inner):
    p = Probe(1, 2)
    with pytest.raises(RuntimeError) as info:
        p.call_with_exclusive(lambda: inner(p))
    assert str(info.value) == "Already mutably borrowed"
    assert Probe.borrow_counter_of(p) == 0


def test_lists_of_mutable_objects_are_copied_without_leaving_a_borrow():
    probes = [Probe(1, 2), Probe(3, 4)]
    assert t.probe_totals(probes) == [3.0, 7.0]
    assert t.probe_totals(tuple(probes)) == [3.0, 7.0]
    assert [Probe.borrow_counter_of(p) for p in probes] == [0, 0]
    # Shared borrows held elsewhere do not stand in the way of a copy.
    assert probes[0].call_with_shared(lambda: t.probe_totals(probes)) == [3.0, 7.0]
    assert [Probe.borrow_counter_of(p) for p in probes] == [0, 0]


def test_held_copies_keep_their_sources_borrowed_until_the_call_returns():
    first, second = Probe(1, 2), Probe(3, 4)
    seen = []

    def during():
        seen.append([Probe.borrow_counter_of(p) for p in (first, second)])
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            first.a = 10.0

    # The same object twice is copied twice and borrowed twice; any sequence but text converts.
    assert t.probe_totals_held([first, second, first], during) == [3.0, 7.0, 3.0]
    assert t.probe_totals_held(collections.deque([second]), lambda: seen.append(Probe.borrow_counter_of(second))) \
        == [7.0]
    assert seen == [[2, 1], 1]
    assert [Probe.borrow_counter_of(p) for p in (first, second)] == [0, 0]
    first.a = 10.0
    for value, message in [("ab", "argument 'probes': Can't extract `str` to `Vec`"),
                           ((first, 5), "argument 'probes': 'int' object cannot be cast as 'Probe'")]:
        with pytest.raises(TypeError) as info:
            t.probe_totals_held(value, during)
        assert str(info.value) == message
    # A refused item releases the borrows already taken; an item held exclusively is refused.
    assert Probe.borrow_counter_of(first) == 0
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        second.call_with_exclusive(lambda: t.probe_totals_held([first, second], during))
    assert [Probe.borrow_counter_of(p) for p in (first, second)] == [0, 0]
    assert len(seen) == 2 and first.a == 10.0


def test_item_assignment_and_deletion_through_the_integer_slot():
    p = Probe(1, 2)
    p[0] = 1.5
    p[0] = 2.5
    p[7] = 3
    assert p.values == [2.5, 3.0]
    del p[0]
    assert p.values == [3.0]
    with pytest.raises(KeyError) as info:
        del p[4]
    assert info.value.args == ("4",)
    assert p.values == [3.0] and Probe.borrow_counter_of(p) == 0


@pytest.mark.parametrize("statement, error, message", [
    (lambda p: p.__setitem__("x", "y"), TypeError, "argument 'index': 'str' object cannot be interpreted as an integer"),
    (lambda p: p.__setitem__(0, "y"), TypeError, "argument 'value': must be real number, not str"),
    (lambda p: p.__delitem__(None), TypeError, "argument 'index': 'NoneType' object cannot be interpreted as an integer"),
    (lambda p: p.call_with_shared(lambda: p.__setitem__(0, 1.0)), RuntimeError, "Already borrowed"),
    (lambda p: p.call_with_shared(lambda: p.__delitem__(0)), RuntimeError, "Already borrowed"),
])
def test_item_slot_failures_name_the_first_bad_argument_and_release_borrows(statement, error, message):
    p = Probe(1, 2)
    p[0] = 1.0
    with pytest.raises(error) as info:
        statement(p)
    assert str(info.value) == message
    assert p.values == [1.0] and Probe.borrow_counter_of(p) == 0


def test_comparison_with_a_borrowed_or_foreign_operand_is_not_implemented():
    p = Probe(1, 2)
    assert (p == 5) is False
    assert (p != "x") is True
    assert p.call_with_exclusive(lambda: p == Probe(1, 2)) is False  # borrow fails: identity fallback


def test_frozen_objects_never_conflict():
    q = FrozenPoint(1, 2)
    assert t.points([q, q, q])[2] == q


# ---- slots -----------------------------------------------------------------------------------

def test_frozen_point_slots():
    p, q = FrozenPoint(1, 2), FrozenPoint(1, 3)
    assert p + q == FrozenPoint(2, 5)
    assert q - p == FrozenPoint(0, 1)
    assert -p == FrozenPoint(-1, -2)
    assert float(p) == 1.0
    assert len(p) == 2
    assert (p[0], p[1], p[-1]) == (1.0, 2.0, 2.0)
    assert list(p) == [1.0, 2.0]  # iteration through __getitem__ with integer keys
    assert p < q <= q and q > p >= p and p != q
    with pytest.raises(IndexError):
        p[2]
    with pytest.raises(TypeError):
        p + 1
    assert repr(p) == "FrozenPoint(1.000000, 2.000000)"


# ---- references ------------------------------------------------------------------------------

def test_conversions_do_not_leak():
    values = [float(i) for i in range(100)]
    points = [FrozenPoint(i, i) for i in range(50)]

    def work():
        for _ in range(200):
            t.floats(values)
            t.points(points)
            Probe(1, 2, label="x").parts()
            t.triple((1.0, 2.0, 3.0))
            try:
                t.points([points[0], 1])
            except TypeError:
                pass

    work()
    gc.collect()
    tracemalloc.start()
    before = tracemalloc.take_snapshot()
    work()
    gc.collect()
    after = tracemalloc.take_snapshot()
    tracemalloc.stop()
    growth = sum(stat.size_diff for stat in after.compare_to(before, "filename"))
    assert growth < 64 * 1024, growth


def test_type_reference_count_is_restored_after_deallocation():
    before = sys.getrefcount(Probe)
    objects = [Probe(i, i) for i in range(10)]
    assert sys.getrefcount(Probe) == before + 10
    del objects
    assert sys.getrefcount(Probe) == before


# ---- dict readers ----------------------------------------------------------------------------

def test_dict_readers():
    record = {"a": 1, "none": None, "text": "x", "bad": 5, "nan": float("nan")}
    assert t.dict_required(record, "a") == 1
    with pytest.raises(KeyError) as info:
        t.dict_required(record, "missing")
    assert info.value.args == ("missing",)
    assert t.dict_optional_f64(record, "none") is None
    assert t.dict_optional_f64(record, "missing") is None
    assert t.dict_optional_f64(record, "a") == 1.0
    assert str(t.dict_optional_f64(record, "nan")) == "nan"
    with pytest.raises(TypeError):
        t.dict_required_f64(record, "none")
    with pytest.raises(KeyError):
        t.dict_required_f64(record, "missing")
    assert t.dict_optional_str(record, "text") == "x"
    assert t.dict_optional_str(record, "none") is None
    with pytest.raises(TypeError) as info:
        t.dict_optional_str(record, "bad")
    assert str(info.value) == "'int' object cannot be cast as 'str'"


def test_parameter_with_a_non_none_default_refuses_none():
    assert t.gate(2.0) == 6.0
    assert t.gate(2.0, k_sigma=1.5) == 3.0
    with pytest.raises(TypeError) as info:
        t.gate(2.0, None)
    assert str(info.value) == "argument 'k_sigma': must be real number, not NoneType"


@pytest.mark.parametrize("call, error, message", [
    (lambda: t.core_failure("velocity"), ValueError, "Propagation requires a velocity state"),
    (lambda: t.core_failure("decayed"), ValueError, "Satellite has decayed"),
    (lambda: t.propagation_failure("velocity"), ValueError, "Propagation requires a velocity state"),
    (lambda: t.propagation_failure("decayed"), RuntimeError, "Satellite has decayed"),
])
def test_core_error_conversions(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error and str(info.value) == message


# ---- described records, lambdas, views and spans ---------------------------------------------

def test_described_record_fields_give_getters_and_the_attribute_list():
    s = t.Sample(2.0, None, [1.0, 0.5])
    assert (s.mass, s.count, s.values, s.total) == (2.0, None, [1.0, 0.5], 3.5)
    assert t.Sample(1.0, 7, []).count == 7
    assert t.Sample.__doc__ == (
        "A described record.\n\nAttributes:\n"
        "    mass (float): Mass [kg].\n"
        "    count (int | None): How many, when known.\n"
        "    values (list[float]): The samples.\n"
        "    total (float): Mass plus the samples' sum."
    )
    assert t.Sample.values.__doc__ == "The samples.\n\nIn the order taken."
    with pytest.raises(AttributeError):
        s.mass = 1.0


def test_fresh_class_attribute_makes_a_new_object_on_every_read():
    first, second = t.Sample.UNIT, t.Sample.UNIT
    assert type(first) is t.Sample and first is not second
    assert (first.mass, second.mass) == (1.0, 1.0)
    assert t.Sample(2.0, None, []).UNIT.mass == 1.0
    assert type(t.Sample.__dict__["UNIT"]).__name__ == "class_value"


def test_lambda_rows_bind_like_functions():
    assert t.Sample(2.0, None, []).scaled(3.0) == 6.0
    assert t.Sample.scaled.__text_signature__ == "($self, factor)"
    with pytest.raises(TypeError, match="factor"):
        t.Sample(2.0, None, []).scaled("x")


@pytest.mark.parametrize("text", ["", "abc", "épée ✓", "a\x00b"])
def test_string_view_parameter_sees_the_utf8_bytes(text):
    assert t.utf8_view(text) == (len(text.encode()), text)


def test_string_view_parameter_refuses_what_a_str_parameter_refuses():
    for bad in (5, b"abc", None):
        with pytest.raises(TypeError) as view_error:
            t.utf8_view(bad)
        with pytest.raises(TypeError) as str_error:
            t.texts([bad])
        assert str(view_error.value).split(":", 1)[1] == str(str_error.value).split(":", 1)[1]
    with pytest.raises(UnicodeEncodeError):
        t.utf8_view("\ud800")


class Shrinker:
    def __init__(self, values):
        self.values = values

    def __float__(self):
        self.values.clear()
        return 1.0


@pytest.mark.parametrize("values, total", [
    ([1.0, 2.0, 3.5], 6.5),
    ((1, 2), 3.0),
    (range(4), 6.0),
    ([], 0.0),
])
def test_span_parameter_takes_any_sequence(values, total):
    assert t.span_sum(values) == total


def test_span_parameter_matches_the_list_conversion():
    shrinking = [None, 2.0, 3.0]
    shrinking[0] = Shrinker(shrinking)
    assert t.span_sum(shrinking) == 1.0  # the list ends where its iterator would
    for bad in ("abc", 5, [1.0, "x"], {1.0}):
        with pytest.raises(TypeError) as span_error:
            t.span_sum(bad)
        with pytest.raises(TypeError) as list_error:
            t.floats(bad)
        assert str(span_error.value).split(":", 1)[1] == str(list_error.value).split(":", 1)[1]
