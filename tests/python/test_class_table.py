"""The class table (src/bindings/class_table.def): its counts, and every registered class against it.

Classes arrive with their subsystems, so a submodule may hold only some of its classes; those it
holds must match their rows exactly and stand in table order, and the submodule's __all__ must
fit its layout.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import types
from dataclasses import dataclass
from pathlib import Path

import pytest

import velunor
from velunor import _velunor

DEF_PATH = Path(__file__).parent / ".." / ".." / "src" / "bindings" / "class_table.def"

# The dunders each slot puts into the type's __dict__. A type with rich comparison but no hash
# gets "__hash__" = None there, which counts as not defined.
SLOT_DUNDERS = {
    "REPR": ("__repr__",),
    "STR": ("__str__",),
    "RICHCMP": ("__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__"),
    "HASH": ("__hash__",),
    "LEN": ("__len__",),
    "GETITEM": ("__getitem__",),
    "SETITEM": ("__setitem__", "__delitem__"),
    "CONTAINS": ("__contains__",),
    "ITER": ("__iter__",),
    "ADD": ("__add__", "__radd__"),
    "SUB": ("__sub__", "__rsub__"),
    "NEG": ("__neg__",),
    "FLOAT": ("__float__",),
}
SLOT_WORDS = ("NEW",) + tuple(SLOT_DUNDERS)
LAYOUT_KINDS = ("classes", "functions", "constants", "exception")

# Classes show their constructor's text signature from Python 3.10 on.
CLASS_SIGNATURES = sys.version_info >= (3, 10)

_SLOTS = r"(NONE|[A-Z]+(?:\|[A-Z]+)*)"
SUBMODULE_RE = re.compile(r'VELUNOR_SUBMODULE\((\w+), "(\w+:\d+(?: \w+:\d+)*)"\)')
CLASS_RE = re.compile(
    r'VELUNOR_CLASS\((\w+), (\w+), "(velunor\.\w+)", (MUTABLE|FROZEN), ' + _SLOTS + ", " + _SLOTS +
    r', "([^"]*)", "([^"]*)"\)')
METHOD_RE = re.compile(r'VELUNOR_METHOD_SIGNATURE\((\w+), "(\w+\([^"]*\))"\)')


@dataclass(frozen=True)
class Row:
    name: str
    submodule: str
    module_text: str
    mutable: bool
    slots: frozenset
    record_slots: frozenset
    constructor_line: str
    class_attributes: tuple


@dataclass
class Table:
    layouts: dict  # submodule -> [(kind, count)], in the builder's order
    rows: list
    methods: list  # (class name, signature line)

    def rows_of(self, submodule):
        return [row for row in self.rows if row.submodule == submodule]

    def row(self, name):
        return next((row for row in self.rows if row.name == name), None)


def parse_slots(text):
    if text == "NONE":
        return frozenset()
    words = text.split("|")
    unknown = [word for word in words if word not in SLOT_WORDS]
    if unknown or len(set(words)) != len(words):
        raise ValueError(f"bad slot set {text!r}")
    return frozenset(words)


def parse_layout(text):
    runs = [(kind, int(count)) for kind, count in (run.split(":") for run in text.split())]
    if any(kind not in LAYOUT_KINDS for kind, _ in runs):
        raise ValueError(f"bad layout {text!r}")
    return runs


def parse_table(text):
    """Every line that starts a row must parse; a malformed row is an error, never skipped."""
    table = Table(layouts={}, rows=[], methods=[])
    for number, line in enumerate(text.splitlines(), 1):
        if not line.startswith("VELUNOR_"):
            if line and not line.startswith(("//", "#")):
                raise ValueError(f"line {number}: not a row, comment or directive: {line!r}")
            continue
        if match := SUBMODULE_RE.fullmatch(line):
            table.layouts[match[1]] = parse_layout(match[2])
        elif match := CLASS_RE.fullmatch(line):
            name, submodule, module_text, state, slots, record_slots, constructor, attributes = match.groups()
            if submodule not in table.layouts:
                raise ValueError(f"line {number}: class row before its submodule row")
            table.rows.append(Row(name, submodule, module_text, state == "MUTABLE", parse_slots(slots),
                                  parse_slots(record_slots), constructor, tuple(attributes.split())))
        elif match := METHOD_RE.fullmatch(line):
            table.methods.append((match[1], match[2]))
        else:
            raise ValueError(f"line {number}: malformed row: {line!r}")
    return table


TABLE = parse_table(DEF_PATH.read_text())


# ---- the table itself --------------------------------------------------------------------------

CLASSES_PER_SUBMODULE = {
    "constants": 0, "data": 7, "bodies": 28, "catalogs": 1, "enums": 60, "estimation": 52, "events": 50,
    "time": 3, "elements": 42, "frames": 7, "math": 1, "propagation": 58, "schemas": 15, "signatures": 1,
}

CLASSES_PER_SLOT = {
    "NEW": 156, "REPR": 190, "RICHCMP": 100, "STR": 72, "HASH": 26, "LEN": 28, "GETITEM": 3, "SETITEM": 2,
    "CONTAINS": 2, "ITER": 2, "ADD": 2, "SUB": 2, "NEG": 1, "FLOAT": 1,
}


def test_table_rows_per_submodule_in_builder_order():
    assert len(TABLE.rows) == 325
    assert len({row.name for row in TABLE.rows}) == 325
    assert list(TABLE.layouts) == list(CLASSES_PER_SUBMODULE)
    assert {sub: len(TABLE.rows_of(sub)) for sub in TABLE.layouts} == CLASSES_PER_SUBMODULE
    for submodule, runs in TABLE.layouts.items():
        assert sum(count for kind, count in runs if kind == "classes") == CLASSES_PER_SUBMODULE[submodule]
    # Rows of one submodule stand together, so the table order is the registration order.
    assert [row.submodule for row in TABLE.rows] == sorted(
        (row.submodule for row in TABLE.rows), key=list(TABLE.layouts).index)


def test_table_slot_counts_and_mutability_split():
    assert {slot: sum(slot in row.slots for row in TABLE.rows) for slot in SLOT_WORDS} == CLASSES_PER_SLOT
    assert sum(len(row.slots) for row in TABLE.rows) == 587
    assert {row.name: row.record_slots for row in TABLE.rows if row.record_slots} == {
        "UCTIODMethod": {"RICHCMP"}, "UCTRefinementMethod": {"RICHCMP"}}
    assert sum(row.mutable for row in TABLE.rows) == 163
    assert sum(not row.mutable for row in TABLE.rows) == 162


def test_table_module_texts():
    odd = {row.name: (row.submodule, row.module_text) for row in TABLE.rows
           if row.module_text != "velunor." + row.submodule}
    assert odd == {name: ("estimation", "velunor.uct") for name in
                   ("UCTCandidate", "UCTCandidateGenerator", "UCTCandidateReport", "UCTGenerationDiagnostics")}


def test_table_signature_lines_and_class_attributes():
    explicit = [row for row in TABLE.rows if row.constructor_line]
    assert len(explicit) == 22
    for row in explicit:
        assert "NEW" in row.slots and row.constructor_line.startswith(row.name + "("), row.name
        assert "*" not in row.constructor_line and "/" not in row.constructor_line, row.name
    assert len(TABLE.methods) == 17
    assert sum(len(row.class_attributes) for row in TABLE.rows) == 187
    with_attributes = {row.name for row in TABLE.rows if row.class_attributes}
    enums = {row.name for row in TABLE.rows_of("enums")}
    assert enums - with_attributes == {
        "AdmissibleRegionSampling", "SensorPlatform", "TrackletFormation", "UCTExpansionMethod", "UCTPairScoring"}
    assert with_attributes - enums == {
        "Earth", "VeluNorData", "Tracklet", "InnovationGateEscalation", "BurnScheduleTemplate"}


@pytest.mark.parametrize("text", [
    'VELUNOR_SUBMODULE(demo, "classes:1")\nVELUNOR_CLASS(A, demo, "velunor.demo", FROZEN, REPRR, NONE, "", "")',
    'VELUNOR_SUBMODULE(demo, "classes:1")\nVELUNOR_CLASS(A, demo, "velunor.demo", FROZEN, REPR|REPR, NONE, "", "")',
    'VELUNOR_SUBMODULE(demo, "classes:1")\nVELUNOR_CLASS(A, demo, "velunor.demo", FROZEN, REPR, NONE, "")',
    'VELUNOR_SUBMODULE(demo, "classes:1")\nVELUNOR_CLASS(A, demo, "velunor.demo", SOLID, REPR, NONE, "", "")',
    'VELUNOR_CLASS(A, demo, "velunor.demo", FROZEN, REPR, NONE, "", "")',
    'VELUNOR_SUBMODULE(demo, "classes:1 methods:2")',
    'VELUNOR_METHOD_SIGNATURE(A, "no_parentheses")',
    'VELUNOR_CLASS (A, demo, "velunor.demo", FROZEN, REPR, NONE, "", "")',
    'stray text',
])
def test_parser_rejects_malformed_rows(text):
    with pytest.raises(ValueError):
        parse_table(text)


# ---- the checker of a built submodule ----------------------------------------------------------

def kind_of(value):
    if isinstance(value, type):
        return "exception" if issubclass(value, BaseException) else "classes"
    if isinstance(value, types.ModuleType):
        return "submodule"
    return "functions" if callable(value) else "constants"


def defines(cls, dunder):
    return cls.__dict__.get(dunder) is not None


def stored_class_attributes(cls):
    # Methods, static and class methods and properties are descriptors; class attributes are not,
    # except those that make a new value on every read.
    return [name for name, value in cls.__dict__.items()
            if not name.startswith("__")
            and (not hasattr(type(value), "__get__") or type(value).__name__ == "class_value")]


def check_class(cls, row, table):
    errors = []
    name = row.name
    full_name = f"{row.module_text}.{name}"
    for attribute, expected in (("__name__", name), ("__qualname__", name), ("__module__", row.module_text)):
        if getattr(cls, attribute, None) != expected:
            errors.append(f"{name}: {attribute} is {getattr(cls, attribute, None)!r}, expected {expected!r}")
    if repr(cls) != f"<class '{full_name}'>":
        errors.append(f"{name}: repr {cls!r}")
    for slot, dunders in SLOT_DUNDERS.items():
        present = [dunder for dunder in dunders if defines(cls, dunder)]
        expected = list(dunders) if slot in row.slots else []
        if present != expected:
            errors.append(f"{name}: slot {slot} {'missing' if expected else 'unexpected'} (defines {present})")

    signature = getattr(cls, "__text_signature__", None)
    if "NEW" in row.slots:
        if CLASS_SIGNATURES:
            if signature is None:
                errors.append(f"{name}: constructible but without a text signature")
            elif row.constructor_line and signature != row.constructor_line[len(name):]:
                errors.append(f"{name}: __text_signature__ {signature!r}, expected {row.constructor_line!r}")
    else:
        if CLASS_SIGNATURES and signature is not None:
            errors.append(f"{name}: not constructible but has the text signature {signature!r}")
        refusal = f"cannot create '{full_name}' instances"
        for args, kwargs in (((), {}), ((0, 1), {"key": 2})):
            try:
                cls(*args, **kwargs)
            except TypeError as error:
                if str(error) != refusal:
                    errors.append(f"{name}: refused with {str(error)!r}, expected {refusal!r}")
            except Exception as error:  # noqa: BLE001 (any other outcome is the finding)
                errors.append(f"{name}: construction raised {error!r}, expected TypeError {refusal!r}")
            else:
                errors.append(f"{name}: constructed from Python, expected TypeError {refusal!r}")

    stored = stored_class_attributes(cls)
    if stored != list(row.class_attributes):
        errors.append(f"{name}: class attributes {stored}, expected {list(row.class_attributes)}")
    if row.submodule == "enums":
        errors += [f"{name}.{attribute}: not an object of its class" for attribute in stored
                   if type(cls.__dict__[attribute]) is not cls]

    # Methods arrive with their subsystems, possibly after their class: checked once present.
    for class_name, line in table.methods:
        method = line[:line.index("(")]
        if class_name == name and method in cls.__dict__:
            shown = getattr(getattr(cls, method), "__text_signature__", None)
            if shown != line[len(method):]:
                errors.append(f"{name}.{method}: __text_signature__ {shown!r}, expected {line!r}")
    return errors


def check_submodule(module, submodule, table):
    """Everything wrong with `module` as the table's `submodule`, as a list of messages."""
    errors = []
    rows = table.rows_of(submodule)
    listed = getattr(module, "__all__", [])
    if len(set(listed)) != len(listed):
        errors.append(f"{submodule}: __all__ repeats names: {listed}")
    entries = []
    for name in listed:
        if not hasattr(module, name):
            errors.append(f"{submodule}: {name} is in __all__ but not an attribute")
        else:
            entries.append((name, kind_of(getattr(module, name))))

    # Classes: listed for this submodule, in table order, each matching its row.
    order = [row.name for row in rows]
    registered = [name for name, kind in entries if kind == "classes"]
    for name in registered:
        if name not in order:
            row = table.row(name)
            where = f"belongs to submodule {row.submodule}" if row else "has no row in the table"
            errors.append(f"{submodule}: class {name} {where}")
    known = [name for name in registered if name in order]
    if known != sorted(known, key=order.index):
        errors.append(f"{submodule}: classes out of table order: {known}")
    for name in known:
        errors += check_class(getattr(module, name), table.row(name), table)

    # No library class bound here outside __all__.
    for name, value in vars(module).items():
        if table.row(name) is not None and name not in listed:
            errors.append(f"{submodule}: class {name} is an attribute but not in __all__")

    # __all__ must embed in the layout, class runs filled by the rows in order. The layout slots
    # accept one kind each, a class slot one name; matching each entry to the earliest slot that
    # accepts it decides whether an embedding exists.
    names = iter(order)
    slots = [(kind, next(names) if kind == "classes" else None)
             for kind, count in table.layouts[submodule] for _ in range(count)]
    position = 0
    for name, kind in entries:
        while position < len(slots) and (slots[position][0] != kind or slots[position][1] not in (None, name)):
            position += 1
        if position == len(slots):
            errors.append(f"{submodule}: __all__ entry {name} ({kind}) is out of place; "
                          f"layout {table.layouts[submodule]}, __all__ {listed}")
            break
        position += 1
    return errors


# ---- the built package -------------------------------------------------------------------------

def test_package_submodules_are_the_tables():
    submodules = [name for name in _velunor.__all__ if isinstance(getattr(_velunor, name), types.ModuleType)]
    assert submodules == list(TABLE.layouts)


@pytest.mark.parametrize("submodule", list(TABLE.layouts))
def test_registered_classes_match_the_table(submodule):
    assert check_submodule(getattr(velunor, submodule), submodule, TABLE) == []


def test_member_totals_across_every_class():
    # Five getters beyond the published surface are deliberate: SensorSchedule.search_truncated,
    # LaunchScenarioReport.plane_wedge and plane_change_delta_v, InjectionEnvelope.ground_impact_count,
    # RPOReport.truth_disagreement.
    totals = dict.fromkeys(("methods", "class methods", "static methods", "getters", "class attributes"), 0)
    for submodule in TABLE.layouts:
        for row in TABLE.rows_of(submodule):
            for name, value in vars(getattr(getattr(velunor, submodule), row.name)).items():
                kind = type(value).__name__
                if kind == "method_descriptor":
                    totals["methods"] += 1
                elif kind == "classmethod_descriptor":
                    totals["class methods"] += 1
                elif kind == "staticmethod":
                    totals["static methods"] += 1
                elif kind == "getset_descriptor":
                    totals["getters"] += 1
                elif not name.startswith("__"):
                    totals["class attributes"] += 1
    assert totals == {"methods": 571, "class methods": 42, "static methods": 170, "getters": 1517 + 5,
                      "class attributes": 187}


def test_no_class_in_the_top_level_module():
    for module in (velunor, _velunor):
        assert [name for name in vars(module) if TABLE.row(name)] == []
        assert [value for value in vars(module).values()
                if isinstance(value, type) and TABLE.row(value.__qualname__)] == []


# The line help() shows for each constructible class of every submodule, or why it shows none. It
# runs here and, as a script, under the oldest Python the stable ABI serves, whose PyType_FromSpec
# drops the signature line of a class doc.
SIGNATURE_WALK = r"""
import inspect, json, pydoc, sys, types
import velunor
from velunor import _velunor


def constructor_lines(constructible):
    lines = {}
    for submodule in _velunor.__all__:
        module = getattr(velunor, submodule)
        if not isinstance(module, types.ModuleType):
            continue
        for name in module.__all__:
            cls = getattr(module, name)
            if not isinstance(cls, type) or name not in constructible:
                continue
            try:
                signature = str(inspect.signature(cls))
            except (TypeError, ValueError) as error:
                lines[name] = f"no signature ({error})"
                continue
            # help() leaves out an empty parameter list; from 3.13 on it wraps a long one, a parameter
            # a line, which is joined back here.
            text = pydoc.render_doc(cls, renderer=pydoc.plaintext)
            text = text.replace("(\n |      ", "(").replace(",\n |      ", ", ").replace("\n |  )", ")")
            shown = signature == "()" or f" |  {name}{signature}\n" in text
            lines[name] = name + signature if shown else f"help() does not show {name}{signature}"
    return lines


if __name__ == "__main__":
    print(json.dumps(constructor_lines(set(json.loads(sys.argv[1])))))
"""


def oldest_python():
    """A Python 3.11 interpreter (the oldest the package supports) of this machine, or None."""
    candidates = [os.environ.get("VELUNOR_PYTHON_3_11"), shutil.which("python3.11")]
    candidates += sorted(Path(os.environ.get("PYENV_ROOT", Path.home() / ".pyenv")).glob("versions/3.11*/bin/python3.11"))
    for candidate in filter(None, candidates):
        probe = subprocess.run([str(candidate), "-c", "import sys; assert sys.version_info[:2] == (3, 11)"],
                               capture_output=True, timeout=60)
        if probe.returncode == 0:
            return str(candidate)
    return None


@pytest.mark.parametrize("interpreter", ["this one", "3.11"])
def test_help_shows_the_constructor_of_every_constructible_class(interpreter):
    constructible = sorted(row.name for row in TABLE.rows if "NEW" in row.slots)
    walk = {"__name__": "signature_walk"}
    exec(SIGNATURE_WALK, walk)
    lines = walk["constructor_lines"](set(constructible))
    assert sorted(lines) == constructible
    if interpreter == "3.11":
        python = oldest_python()
        if python is None:
            pytest.skip("no Python 3.11 interpreter on this machine")
        package_parent = str(Path(velunor.__file__).resolve().parents[1])
        env = dict(os.environ, PYTHONPATH=os.pathsep.join([package_parent, os.environ.get("PYTHONPATH", "")]))
        child = subprocess.run([python, "-c", SIGNATURE_WALK, json.dumps(constructible)], capture_output=True,
                               text=True, env=env, timeout=300)
        assert child.returncode == 0, child.stderr
        assert json.loads(child.stdout) == lines
    assert {name: line for name, line in lines.items() if not line.startswith(name + "(")} == {}


# ---- the checker finds faults ------------------------------------------------------------------

DEMO_DEF = """\
VELUNOR_SUBMODULE(demo, "functions:1 classes:3 constants:1")
VELUNOR_CLASS(Alpha, demo, "velunor.demo", MUTABLE, NEW|REPR|RICHCMP|HASH, NONE, "Alpha(x, y=2.0)", "")
VELUNOR_CLASS(Beta, demo, "velunor.demo", FROZEN, REPR|LEN|GETITEM, NONE, "", "ONE TWO")
VELUNOR_CLASS(Gamma, demo, "velunor.other", FROZEN, NONE, NONE, "", "")
VELUNOR_SUBMODULE(other, "classes:1")
VELUNOR_CLASS(Omega, other, "velunor.other", FROZEN, NONE, NONE, "", "")
VELUNOR_METHOD_SIGNATURE(Alpha, "scale($self, factor=1.0)")
"""
DEMO_TABLE = parse_table(DEMO_DEF)
RICH = ("__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__")


class ShownSignature:
    """Stands in for a method descriptor: found on the class, shows a text signature."""

    def __init__(self, signature):
        self.__text_signature__ = signature

    def __get__(self, instance, owner=None):
        return self


def stand_in(name, module, dunders=(), signature=None, constructible=False, refusal=None, attributes=(),
             methods=None):
    namespace = {"__module__": module, "__qualname__": name}
    namespace.update({dunder: (lambda self, *args: NotImplemented) for dunder in dunders})
    if signature is not None:
        namespace["__doc__"] = f"{name}{signature}\n--\n\n"
    if not constructible:
        def refuse(cls, *args, **kwargs):
            raise TypeError(refusal or f"cannot create '{cls.__module__}.{cls.__qualname__}' instances")
        namespace["__new__"] = refuse
    namespace.update({attribute: 0 for attribute in attributes})
    namespace.update({method: ShownSignature(shown) for method, shown in (methods or {}).items()})
    return type(name, (), namespace)


DEMO_CLASSES = {
    "Alpha": dict(module="velunor.demo", dunders=("__repr__", "__hash__") + RICH, signature="(x, y=2.0)",
                  constructible=True, methods={"scale": "($self, factor=1.0)"}),
    "Beta": dict(module="velunor.demo", dunders=("__repr__", "__len__", "__getitem__"), attributes=("ONE", "TWO")),
    "Gamma": dict(module="velunor.other"),
    "Omega": dict(module="velunor.other"),
    "Delta": dict(module="velunor.demo"),
}
DEMO_ALL = ("helper", "Alpha", "Beta", "Gamma", "LIMIT")


def demo_module(listed=DEMO_ALL, stray=(), **changes):
    module = types.ModuleType("demo")
    for name in [name for name in listed if name in DEMO_CLASSES] + list(stray):
        setattr(module, name, stand_in(name, **{**DEMO_CLASSES[name], **changes.get(name, {})}))
    module.helper = len
    module.LIMIT = 3
    module.__all__ = list(listed)
    return module


@pytest.mark.parametrize("module", [
    demo_module(),
    demo_module(listed=("helper", "Alpha", "Gamma", "LIMIT")),
    demo_module(listed=("Beta",)),
    demo_module(listed=()),
    demo_module(Alpha={"methods": {}}),
], ids=["complete", "partial", "one class", "empty", "method not yet bound"])
def test_checker_accepts_a_conforming_module(module):
    assert check_submodule(module, "demo", DEMO_TABLE) == []


FAULTS = [
    ("order", dict(listed=("helper", "Beta", "Alpha", "Gamma", "LIMIT")), "classes out of table order"),
    ("function after classes", dict(listed=("Alpha", "helper", "Beta", "Gamma", "LIMIT")), "helper (functions) is out of place"),
    ("constant too early", dict(listed=("helper", "Alpha", "LIMIT", "Beta")), "Beta (classes) is out of place"),
    ("unlisted class", dict(listed=DEMO_ALL + ("Delta",)), "Delta has no row"),
    ("class of another submodule", dict(listed=("helper", "Omega")), "Omega belongs to submodule other"),
    ("class outside __all__", dict(listed=("helper", "Alpha"), stray=("Beta",)), "Beta is an attribute but not in __all__"),
    ("module text", dict(Gamma={"module": "velunor.demo"}), "Gamma: __module__"),
    ("missing slot", dict(Beta={"dunders": ("__repr__", "__getitem__")}), "Beta: slot LEN missing"),
    ("extra slot", dict(Beta={"dunders": ("__repr__", "__len__", "__getitem__", "__iter__")}), "Beta: slot ITER unexpected"),
    ("comparison without hash", dict(Alpha={"dunders": ("__repr__",) + RICH}), "Alpha: slot HASH missing"),
    ("constructible", dict(Beta={"constructible": True}), "Beta: constructed from Python"),
    ("refusal text", dict(Gamma={"refusal": "cannot create 'Gamma' instances"}), "Gamma: refused with"),
    ("class attributes", dict(Beta={"attributes": ("TWO", "ONE")}), "Beta: class attributes ['TWO', 'ONE']"),
    ("method signature", dict(Alpha={"methods": {"scale": "($self, factor=None)"}}), "Alpha.scale: __text_signature__"),
]
if CLASS_SIGNATURES:
    FAULTS += [
        ("constructor signature", dict(Alpha={"signature": "(x, y=None)"}), "Alpha: __text_signature__ '(x, y=None)'"),
        ("signature without constructor", dict(Gamma={"signature": "()"}), "Gamma: not constructible"),
    ]


@pytest.mark.parametrize("changes, message", [fault[1:] for fault in FAULTS], ids=[fault[0] for fault in FAULTS])
def test_checker_reports_each_fault(changes, message):
    errors = check_submodule(demo_module(**changes), "demo", DEMO_TABLE)
    assert any(message in error for error in errors), errors
