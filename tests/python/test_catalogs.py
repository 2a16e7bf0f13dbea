"""velunor.catalogs: TLECatalog.

The element sets are real: Vallado's 00005 verification set (tests/data/tle/SGP4-VER.TLE) and the
CelesTrak stations file of 2026-05-30 (tests/data/tle/stations_2026-05-30.tle, three-line sets
with CRLF line ends); see that folder's README.
"""

import logging
from pathlib import Path

import pytest

import velunor
from velunor.catalogs import TLECatalog
from velunor.elements import TLE

DATA = Path(__file__).resolve().parents[1] / "data" / "tle"
STATIONS = DATA / "stations_2026-05-30.tle"

L1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753"
L2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"
ISS1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998"
ISS2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014"


def vanguard():
    return TLE(L1, L2)


def iss(name=None):
    return TLE(ISS1, ISS2, name)


def write(tmp_path, text, name="sets.tle"):
    path = tmp_path / name
    path.write_bytes(text.encode() if isinstance(text, str) else text)
    return str(path)


# ---- construction and properties ----------------------------------------------------------------

def test_constructor_and_name_property():
    assert TLECatalog().name is None
    assert TLECatalog(None).name is None
    catalog = TLECatalog(name="mine")
    assert catalog.name == "mine" and catalog.count == 0 and len(catalog) == 0
    catalog.name = "other"
    assert catalog.name == "other"
    catalog.name = None
    assert catalog.name is None
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del catalog.name
    with pytest.raises(TypeError, match="^argument 'name': 'int' object cannot be cast as 'str'$"):
        catalog.name = 3
    with pytest.raises(TypeError, match="^argument 'name': 'int' object cannot be cast as 'str'$"):
        TLECatalog(3)
    assert TLECatalog.__module__ == "velunor.catalogs"


# ---- methods ------------------------------------------------------------------------------------

def test_add_get_remove_store_copies():
    catalog = TLECatalog()
    tle = vanguard()
    assert catalog.add("ISS", tle) is None
    stored = catalog.get("ISS")
    assert stored is not tle and stored.id == tle.id
    tle.id = "changed after adding"
    stored.id = "changed after reading"
    assert catalog.get("ISS").id not in ("changed after adding", "changed after reading")
    assert catalog.get("iss") is None and catalog.get(" ISS") is None
    removed = catalog.remove("ISS")
    assert removed.satellite_number == 5 and catalog.count == 0
    assert catalog.remove("ISS") is None


def test_add_tle_returns_its_key():
    catalog = TLECatalog()
    assert catalog.add_tle(vanguard()) == "5"
    assert catalog.add_tle(iss()) == "25544"
    assert catalog.add_tle(iss("again")) == "25544"
    assert catalog.count == 2 and catalog["25544"].name == "again"
    # Alpha-5 numbers get their letter key.
    alpha = TLE(L1.replace("00005", "A0001", 1), L2.replace("00005", "A0001", 1))
    assert catalog.add_tle(alpha) == "A0001" and alpha.satellite_number == 100001


def test_keys_are_sorted_by_bytes():
    catalog = TLECatalog()
    for key in ("9", "10", "A0001", "25544"):
        catalog.add(key, vanguard())
    assert catalog.keys() == ["10", "25544", "9", "A0001"]
    catalog.clear()
    assert catalog.keys() == [] and len(catalog) == 0


def test_get_by_norad_id():
    catalog = TLECatalog()
    assert catalog.get_by_norad_id(25544) is None
    catalog.add("ISS", iss("label"))
    assert catalog.get_by_norad_id(25544).name == "label"  # by the scan
    catalog.add("25544", iss("number"))
    assert catalog.get_by_norad_id(25544).name == "number"  # by its own key
    assert catalog.get_by_norad_id(5) is None
    with pytest.raises(ValueError, match="^norad_id must be at most 4294967295, got 4294967296$"):
        catalog.get_by_norad_id(2**32)
    with pytest.raises(TypeError, match="^argument 'norad_id': "):
        catalog.get_by_norad_id("25544")


@pytest.mark.parametrize("call, argument", [
    (lambda c: c.add(5, vanguard()), "satellite_id"),
    (lambda c: c.add("5", "not a TLE"), "tle"),
    (lambda c: c.add_tle(None), "tle"),
    (lambda c: c.get(None), "satellite_id"),
    (lambda c: c.remove(b"5"), "satellite_id"),
    (lambda c: TLECatalog.from_tle_file(Path("x.tle")), "file_path"),
])
def test_arguments_that_cannot_be_converted_name_themselves(call, argument):
    with pytest.raises(TypeError, match=f"^argument '{argument}': "):
        call(TLECatalog())


# ---- the mapping protocol -----------------------------------------------------------------------

def test_item_access_membership_and_length():
    catalog = TLECatalog()
    catalog["5"] = vanguard()
    catalog[""] = iss()  # the empty text is a key
    assert len(catalog) == 2 and "5" in catalog and "" in catalog
    assert catalog["5"].satellite_number == 5 and catalog[""].satellite_number == 25544
    assert catalog["5"] is not catalog["5"]
    for key in ("05", " 5", "5 "):  # keys are exact texts
        assert key not in catalog
    with pytest.raises(KeyError) as error:
        catalog["x"]
    assert error.value.args == ("x",)
    with pytest.raises(TypeError, match="^argument 'satellite_id': 'int' object cannot be cast as 'str'$"):
        5 in catalog
    with pytest.raises(TypeError, match="^argument 'satellite_id': 'int' object cannot be cast as 'str'$"):
        catalog[5]


def test_item_assignment_replaces_and_copies():
    catalog = TLECatalog()
    tle = vanguard()
    catalog["a"] = tle
    catalog["b"] = tle
    tle.id = "changed"
    assert catalog["a"].id != "changed" and catalog["b"].id != "changed"
    catalog["a"] = iss()
    assert len(catalog) == 2 and catalog["a"].satellite_number == 25544
    assert catalog["b"].satellite_number == 5


class Key(str):
    pass


def test_item_deletion():
    catalog = TLECatalog()
    catalog["5"] = vanguard()
    del catalog[Key("5")]
    assert len(catalog) == 0
    for key in ("5", Key("k")):  # deleting again, and from an empty catalog
        with pytest.raises(KeyError) as error:
            del catalog[key]
        assert error.value.args == (str(key),) and type(error.value.args[0]) is str


@pytest.mark.parametrize("statement, message", [
    (lambda c: c.__setitem__(25544, iss()), "argument 'satellite_id': 'int' object cannot be cast as 'str'"),
    (lambda c: c.__setitem__(25544, None), "argument 'satellite_id': 'int' object cannot be cast as 'str'"),
    (lambda c: c.__setitem__("25544", None), "argument 'tle': 'NoneType' object cannot be cast as 'TLE'"),
    (lambda c: c.__setitem__("25544", c), "argument 'tle': 'TLECatalog' object cannot be cast as 'TLE'"),
    (lambda c: c.__delitem__(5), "argument 'satellite_id': 'int' object cannot be cast as 'str'"),
])
def test_failed_assignment_or_deletion_changes_nothing(statement, message):
    catalog = TLECatalog()
    catalog["5"] = vanguard()
    with pytest.raises(TypeError) as error:
        statement(catalog)
    assert str(error.value) == message
    assert catalog.keys() == ["5"]
    catalog["x"] = iss()  # every borrow was released
    del catalog["x"]


def test_key_without_utf8_form_raises_the_encoding_error():
    catalog = TLECatalog()
    with pytest.raises(UnicodeEncodeError):
        catalog["\ud800"] = vanguard()
    with pytest.raises(UnicodeEncodeError):
        del catalog["\ud800"]
    assert len(catalog) == 0


def test_no_iteration_protocol_repr_or_comparison():
    assert "__iter__" not in TLECatalog.__dict__
    assert "__repr__" not in TLECatalog.__dict__ and "__eq__" not in TLECatalog.__dict__


# ---- reading files ------------------------------------------------------------------------------

def test_reads_the_stations_file():
    catalog = TLECatalog.from_tle_file(str(STATIONS))
    assert catalog.name == str(STATIONS)
    lines = STATIONS.read_text().splitlines()
    assert len(catalog) == len(lines) // 3 == 25
    for name, line1, line2 in zip(lines[0::3], lines[1::3], lines[2::3], strict=True):
        tle = catalog[line1[2:7].strip().lstrip("0")]
        assert tle.name == name.strip()
        assert (tle.line1, tle.line2) == (TLE(line1, line2).line1, TLE(line1, line2).line2)
    assert catalog.get_by_norad_id(25544).name == "ISS (ZARYA)"


@pytest.mark.parametrize("text", ["", "\n   \r\n\n"], ids=["empty", "blank lines"])
def test_a_file_without_sets_warns_naming_it(tmp_path, caplog, text):
    path = write(tmp_path, text)
    with caplog.at_level(logging.INFO, logger="velunor.catalogs.tle_catalog"):
        catalog = TLECatalog.from_tle_file(path)
    assert len(catalog) == 0 and catalog.name == path
    records = [(r.levelname, r.getMessage()) for r in caplog.records if r.name == "velunor.catalogs.tle_catalog"]
    assert records == [("INFO", f"Loading TLE catalog from {path}"),
                       ("WARNING", f"Loaded 0 TLEs from {path}: the file holds no element set")]


def test_lone_carriage_returns_end_lines(tmp_path):
    path = write(tmp_path, f"0 ISS (ZARYA)\r{ISS1}\r{ISS2}\r{L1}\r\n{L2}\r")
    catalog = TLECatalog.from_tle_file(path)
    assert catalog.keys() == ["25544", "5"]
    assert catalog["25544"].name == "ISS (ZARYA)"


@pytest.mark.parametrize("name", ["1HOPSAT", "1 HOPSAT"])
def test_a_name_beginning_with_1_names_the_pair_after_it(tmp_path, name):
    catalog = TLECatalog.from_tle_file(write(tmp_path, f"{name}\n{ISS1}\n{ISS2}\n{L1}\n{L2}\n"))
    assert catalog.keys() == ["25544", "5"]
    assert catalog["25544"].name == name


@pytest.mark.parametrize("text, message", [
    (f"0 ISS (ZARYA)\n{ISS1}\n", "Incomplete 3LE at line 1"),
    # Lines are counted as an editor counts them, blank ones included.
    (f"\n\nISS\n\n{ISS1}\n", "Incomplete 3LE at line 3"),
    (f"{L1}\n{ISS1}\n{ISS2}\n", "Expected line2 at line 2"),
    (f"{L1}\n", "Incomplete TLE at line 1"),
    # A line 1 cut short, its line 2 missing, is refused, not taken for the next pair's name.
    (f"{L1[:40]}\n{ISS1}\n{ISS2}\n", f"Truncated TLE line1 without its line2 at line 1 (len=40, need 68): {L1[:40]}"),
    (f"ISS\n{ISS2}\n{ISS1}\n", "Invalid 3LE block starting at line 1"),
    # The second block fails to read, the fourth is malformed: the read failure is reported.
    (f"{L1}\n{L2}\n{L1[:20]}000.50000000{L1[32:]}\n{L2}\n{ISS1}\n{ISS2}\nISS\n{ISS1}\n",
     "TLE epoch day-of-year must be >= 1 (the TLE at line 3)"),
    # A day past the year's last would run into a later year.
    (f"{L1}\n{L2}\n\n{L1[:20]}367.50000000{L1[32:]}\n{L2}\n",
     f"TLE epoch day-of-year must be within [1, 367) (got '367.50000000') in line: {L1[:20]}367.50000000{L1[32:]}"
     " (the TLE at line 4)"),
    # An orphaned line 2 is not the next set's name; a line 1 is not paired with another set's line 2.
    (f"{L2}\n{ISS1}\n{ISS2}\n", "Expected line1 before line2 at line 1"),
    (f"{ISS1}\n{L2}\n", "Satellite number 5 of line2 does not match 25544 of line1 in the TLE at line 1"),
    (b"CAF\xc9\n", "stream did not contain valid UTF-8 (line 1, byte offset 3)"),
    (f"{ISS1}\n{ISS2}\n".encode() + b"CAF\xc9\n", "stream did not contain valid UTF-8 (line 3, byte offset 143)"),
    (f"{ISS1}\r{ISS2}\r".encode() + b"CAF\xc9\r", "stream did not contain valid UTF-8 (line 3, byte offset 143)"),
    # An entry whose value lies outside its field refuses the file, naming the field and its line
    # (line 2's own, blank lines counted).
    (f"{L1}\n{L2}\n0 ISS\n{ISS1}\n\n{ISS2[:8]}847.0000{ISS2[16:]}\n",
     f"TLE inclination must be within [0, 180] degrees (got '847.0000') in line: {ISS2[:8]}847.0000{ISS2[16:]}"
     " (line 2 of the TLE, at line 6)"),
    # A character dropped from the second set's inclination.
    (f"{L1}\n{L2}\n{ISS1}\n{ISS2[:10]}{ISS2[11:]}\n",
     "TLE line2 column 26 between the ascending node and the eccentricity must be blank in line: "
     f"{ISS2[:10]}{ISS2[11:]} (line 2 of the TLE, at line 4)"),
])
def test_malformed_files_fail_naming_the_file_and_line(tmp_path, text, message):
    path = write(tmp_path, text)
    with pytest.raises(ValueError) as error:
        TLECatalog.from_tle_file(path)
    assert str(error.value) == f"{path}: {message}"


def test_names_and_duplicates(tmp_path):
    text = f"0 ISS (ZARYA)\n{ISS1}\n{ISS2}\n0\n{L1}\n{L2}\n0ABC\n{ISS1}\n{ISS2}\n"
    catalog = TLECatalog.from_tle_file(write(tmp_path, text))
    assert catalog.keys() == ["25544", "5"]
    assert catalog["5"].name == "0"
    assert catalog["25544"].name == "0ABC"  # the later block replaced the earlier one


def test_missing_file(tmp_path):
    with pytest.raises(ValueError, match="^No such file or directory$"):
        TLECatalog.from_tle_file(str(tmp_path / "missing.tle"))

