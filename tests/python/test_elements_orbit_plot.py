"""velunor.elements: OrbitPlotState, OrbitPlotData, TLECatalog.get_plot_data, BoreToBodyAngles and
InjectionTarget.

The real check runs the CelesTrak station sets of 2026-05-30 (tests/data/tle) through the library in
a child process whose data directory holds the finals.1980 rows of those days (tests/data/ephemeris)
and compares with python-sgp4 (AFSPC mode) rotated TEME -> PEF -> ITRF by the IAU-82 sidereal time
and polar motion through pyerfa, the point below by erfa.gc2gd on WGS-84, and the osculating
elements by the textbook vector formulas written here.
"""

import math
import textwrap
from pathlib import Path

import erfa
import numpy as np
import pytest
from sgp4.api import WGS72, Satrec

from child_process import data_directory, run_json_child
from finals_rows import cubic, finals_1980
from velunor.catalogs import TLECatalog
from velunor.elements import (BoreToBodyAngles, GeodeticPosition, InjectionTarget, KeplerianElements, OrbitPlotData,
                              OrbitPlotState, TLE)
from velunor.enums import TimeSystem
from velunor.time import ModifiedJulianDate

DATA = Path(__file__).resolve().parents[1] / "data"
STATIONS = DATA / "tle" / "stations_2026-05-30.tle"
ISS1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998"
ISS2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014"
MU = 398600.4415
COLUMNS = ["latitudes", "longitudes", "altitudes", "semi_major_axes", "eccentricities", "inclinations",
           "ascending_nodes", "radii", "apogee_radii", "perigee_radii"]
FIELDS = ["latitude", "longitude", "altitude", "semi_major_axis", "eccentricity", "inclination", "ascending_node",
          "radius", "apogee_radius", "perigee_radius"]


def epoch():
    return ModifiedJulianDate(60462, 43_200_000_000_000, TimeSystem.UTC)


def snapshot(e=0.001):
    return OrbitPlotState(epoch(), GeodeticPosition(0.1, -0.2, 400.0), (6778.0, e, 0.9, 4.1), (6780.0, 6784.8, 6771.2))


# ---- OrbitPlotState and OrbitPlotData -----------------------------------------------------------

def test_plot_state_stores_what_it_is_given():
    s = snapshot(e=0.5)
    assert [getattr(s, f) for f in FIELDS] == [0.1, -0.2, 400.0, 6778.0, 0.5, 0.9, 4.1, 6780.0, 6784.8, 6771.2]
    assert isinstance(s.epoch, ModifiedJulianDate) and s.epoch == epoch() and s.epoch is not s.epoch
    assert not hasattr(s, "id") and not hasattr(s, "name")
    with pytest.raises(AttributeError):
        s.latitude = 0.0
    assert OrbitPlotState.__module__ == "velunor.elements"
    assert OrbitPlotState.__text_signature__ == "(epoch, geodetic, orbital, radii)"


@pytest.mark.parametrize("args,kind,text", [
    ((1.0, GeodeticPosition(0, 0, 0), (1.0, 0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), TypeError, "argument 'epoch'"),
    ((None, GeodeticPosition(0, 0, 0), (1.0, 0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), TypeError, "argument 'epoch'"),
    (("E", (0.0, 0.0, 0.0), (1.0, 0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), TypeError, "argument 'geodetic'"),
    (("E", "G", [1.0, 0.0, 0.0, 0.0], (1.0, 1.0, 1.0)), TypeError, "argument 'orbital'"),
    (("E", "G", (1.0, 0.0, 0.0), (1.0, 1.0, 1.0)), ValueError,
     "expected tuple of length 4, but got tuple of length 3"),
    (("E", "G", (1.0, 0.0, 0.0, "x"), (1.0, 1.0, 1.0)), TypeError, "argument 'orbital'"),
    (("E", "G", (1.0, 0.0, 0.0, 0.0), [1.0, 1.0, 1.0]), TypeError, "argument 'radii'"),
    (("E", "G", (1.0, 0.0, 0.0, 0.0), (1.0, 1.0)), ValueError,
     "expected tuple of length 3, but got tuple of length 2"),
])
def test_plot_state_argument_errors(args, kind, text):
    args = tuple(epoch() if a == "E" else GeodeticPosition(0, 0, 0) if a == "G" else a for a in args)
    with pytest.raises(kind) as info:
        OrbitPlotState(*args)
    assert str(info.value).startswith(text) and type(info.value) is kind


def test_plot_data_columns():
    data = OrbitPlotData("sat-1")
    assert data.satellite_id == "sat-1" and data.epochs == []
    assert all(getattr(data, c) == [] for c in COLUMNS)
    first = snapshot(e=0.5)
    data.add_state(first)
    data.add_state(first)
    assert data.add_state(snapshot()) is None
    assert data.epochs == ["2024-06-01T12:00:00.000000000Z"] * 3
    for column, field in zip(COLUMNS, FIELDS):
        assert getattr(data, column) == [getattr(first, field)] * 2 + [getattr(snapshot(), field)]
    assert data.eccentricities[:2] == [0.5, 0.5]
    radii = data.radii
    radii.append(1.0)
    radii[0] = 0.0
    assert data.radii == [6780.0] * 3
    tai = OrbitPlotState(ModifiedJulianDate(60462, 0, TimeSystem.TAI), GeodeticPosition(0, 0, 0), (1.0, 0.0, 0.0, 0.0),
                         (1.0, 1.0, 1.0))
    data.add_state(tai)
    assert data.epochs[-1] == "2024-06-01T00:00:00.000000000 TAI"
    assert len({len(getattr(data, c)) for c in COLUMNS + ["epochs"]}) == 1


def test_plot_data_surface():
    data = OrbitPlotData(satellite_id="x")
    with pytest.raises(TypeError, match="^argument 'satellite_id'"):
        OrbitPlotData(25544)
    with pytest.raises(TypeError, match="^argument 'plot_state'"):
        data.add_state(GeodeticPosition(0, 0, 0))
    with pytest.raises(AttributeError):
        data.radii = []
    with pytest.raises(TypeError):
        len(data)
    assert data.epochs == [] and OrbitPlotData.add_state.__text_signature__ == "($self, plot_state)"


# ---- TLECatalog.get_plot_data -------------------------------------------------------------------

def test_get_plot_data_empty_catalog():
    catalog = TLECatalog("empty")
    with pytest.raises(ValueError, match="^catalog is empty$"):
        catalog.get_plot_data()
    assert TLECatalog.get_plot_data.__text_signature__ == "($self)"


def test_get_plot_data_passes_on_the_state_failure():
    # Vallado's set 33334: the perturbed eccentricity leaves its range at epoch.
    lines = [l.rstrip("\r\n") for l in (DATA / "tle" / "SGP4-VER.TLE").read_text().splitlines()]
    i = next(k for k, l in enumerate(lines) if l.startswith("1 33334"))
    catalog = TLECatalog()
    catalog["33334"] = TLE(lines[i][:69], lines[i + 1][:69])
    with pytest.raises(ValueError, match="^produced a perturbed eccentricity outside the valid range$"):
        catalog.get_plot_data()
    assert catalog.keys() == ["33334"]


def run_child(tmp_path, code, *args):
    """Runs `code` in a Python process whose data directory holds the Earth-orientation rows of the
    2026-05-30 sets; returns its JSON output."""
    return run_json_child(code, data_directory(tmp_path), *args)


KEY_ORDER_CHILD = textwrap.dedent("""
    import json, sys
    from velunor.catalogs import TLECatalog
    from velunor.elements import TLE
    catalog = TLECatalog()
    catalog["A0001"] = TLE(sys.argv[1], sys.argv[2])
    catalog["25544"] = TLE(sys.argv[3], sys.argv[4])
    d = catalog.get_plot_data()
    print(json.dumps({"id": d.satellite_id, "epochs": d.epochs, "radii": d.radii, "inclinations": d.inclinations,
                      "lengths": [len(getattr(d, c)) for c in sys.argv[5:]], "keys": catalog.keys()}))
""")


def test_get_plot_data_uses_the_smallest_key(tmp_path):
    # POISK's set (36086) under "A0001", the ISS's under "25544": the bytes of "2" sort first.
    poisk = ("1 36086U 09060A   26150.51748228  .00011776  00000+0  21767-3 0  9996",
             "2 36086  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548568993")
    out = run_child(tmp_path, KEY_ORDER_CHILD, *poisk, ISS1, ISS2, "epochs", *COLUMNS)
    assert out["id"] == "25544" and out["keys"] == ["25544", "A0001"]
    assert out["lengths"] == [1] * 11
    assert out["epochs"] == ["2026-05-30T12:25:10.468992312Z"]
    assert 6700.0 < out["radii"][0] < 6800.0 and abs(out["inclinations"][0] - math.radians(51.6337)) < 1e-3


CHILD = textwrap.dedent("""
    import json, sys
    from velunor.catalogs import TLECatalog
    catalog = TLECatalog.from_tle_file(sys.argv[1])
    out = {}
    for key in catalog.keys():
        single = TLECatalog()
        single[key] = catalog[key]
        d = single.get_plot_data()
        out[key] = {"epoch": d.epochs[0], **{c: getattr(d, c)[0] for c in sys.argv[2:]}}
    print(json.dumps(out))
""")


def osculating(r, v):
    """a, e, i, node of a state by the vector formulas (h = r x v, node vector K x h, e vector)."""
    h = np.cross(r, v)
    rn, v2 = np.linalg.norm(r), v @ v
    a = 1.0 / (2.0 / rn - v2 / MU)
    e_vec = ((v2 - MU / rn) * r - (r @ v) * v) / MU
    inclination = math.acos(h[2] / np.linalg.norm(h))
    node = math.atan2(h[0], -h[1]) % (2.0 * math.pi)
    return a, np.linalg.norm(e_vec), inclination, node


def test_get_plot_data_agrees_with_python_sgp4_and_pyerfa(tmp_path):
    plots = run_child(tmp_path, CHILD, str(STATIONS), *COLUMNS)
    rows = finals_1980(DATA / "ephemeris" / "finals.1980")
    lines = [l.rstrip() for l in STATIONS.read_text().splitlines()]
    sets = {l1[2:7].strip(): (l1, l2) for l1, l2 in zip(lines[1::3], lines[2::3])}
    assert len(plots) == len(sets) > 10
    for key, plot in plots.items():
        read = Satrec.twoline2rv(*sets[key], WGS72)
        peer = Satrec()
        peer.sgp4init(WGS72, "a", read.satnum, read.jdsatepoch - 2433281.5 + read.jdsatepochF, read.bstar,
                      read.ndot, read.nddot, read.ecco, read.argpo, read.inclo, read.mo, read.no_kozai, read.nodeo)
        error, r, v = peer.sgp4_tsince(0.0)
        assert error == 0
        r, v = np.array(r), np.array(v)
        mjd = read.jdsatepoch - 2400000.5 + read.jdsatepochF
        xp, yp, dut1 = (cubic(rows, mjd, c) for c in range(3))
        gmst = erfa.gmst82(2400000.5, mjd + dut1 / 86400.0)  # two-part UT1 date, as the library
        r_itrf = erfa.pom00(xp, yp, 0.0) @ erfa.rz(gmst, np.eye(3)) @ r
        # ERFA works in metres.
        longitude, latitude, height = erfa.gc2gd(1, r_itrf * 1000.0)
        height /= 1000.0
        a, e, inclination, node = osculating(r, v)
        expected = {"latitudes": latitude, "longitudes": longitude, "altitudes": height, "semi_major_axes": a,
                    "eccentricities": e, "inclinations": inclination, "ascending_nodes": node,
                    "radii": np.linalg.norm(r), "apogee_radii": a * (1.0 + e), "perigee_radii": a * (1.0 - e)}
        # The two sides agree to about 2e-11 here; the bounds are those the library promises.
        for column, value in expected.items():
            angle = column in ("latitudes", "longitudes", "inclinations", "ascending_nodes", "eccentricities")
            assert abs(plot[column] - value) < (5e-9 if angle else 2e-6), (key, column, plot[column], value)
        assert plot["epoch"].startswith("2026-05-") and plot["epoch"].endswith("Z")


# ---- BoreToBodyAngles -------------------------------------------------------------------------

def test_bore_to_body_angles():
    a = BoreToBodyAngles(0.0, 1.5707963267948966, 3.141592653589793)
    assert repr(a) == "BoreToBodyAngles(earth_angle=0, sun_angle=1.5707963267948966, moon_angle=3.141592653589793)"
    b = BoreToBodyAngles(moon_angle=3.0, earth_angle=0.5, sun_angle=2.5)
    assert (b.earth_angle, b.sun_angle, b.moon_angle) == (0.5, 2.5, 3.0)
    assert repr(BoreToBodyAngles(1e-7, 0.25, 3.0)) == \
        "BoreToBodyAngles(earth_angle=0.0000001, sun_angle=0.25, moon_angle=3)"
    with pytest.raises(AttributeError):
        a.sun_angle = 1.0
    assert BoreToBodyAngles.__text_signature__ == "(earth_angle, sun_angle, moon_angle)"


@pytest.mark.parametrize("args,name", [
    (("x", 1.0, 1.0), "earth_angle"), ((1.0, "x", 1.0), "sun_angle"), ((1.0, "x", "y"), "sun_angle"),
    ((1.0, 1.0, None), "moon_angle"),
])
def test_bore_to_body_angles_argument_errors(args, name):
    with pytest.raises(TypeError, match=f"^argument '{name}'"):
        BoreToBodyAngles(*args)


# ---- InjectionTarget ----------------------------------------------------------------------------

def test_injection_target_from_suspected():
    elements = KeplerianElements(26560.0, 0.3, 0.96, 5.2, 1.0, 2.0)
    t = InjectionTarget.from_suspected(elements, MU)
    big_e = 2.0
    for _ in range(50):
        big_e -= (big_e - 0.3 * math.sin(big_e) - 2.0) / (1.0 - 0.3 * math.cos(big_e))
    r = 26560.0 * (1.0 - 0.3 * math.cos(big_e))
    nu = 2.0 * math.atan2(math.sqrt(1.3) * math.sin(big_e / 2), math.sqrt(0.7) * math.cos(big_e / 2))
    assert (t.inclination, t.raan) == (0.96, 5.2)
    assert t.injection_radius == pytest.approx(r, abs=1e-9)
    assert t.injection_speed == pytest.approx(math.sqrt(MU * (2 / r - 1 / 26560.0)), abs=1e-12)
    assert t.flight_path_angle == pytest.approx(math.atan2(0.3 * math.sin(nu), 1 + 0.3 * math.cos(nu)), abs=1e-12)
    again = InjectionTarget.from_suspected(elements=elements, mu=MU)
    assert repr(again) == repr(t) == \
        f"InjectionTarget(inclination=0.96, raan=5.2, injection_radius={t.injection_radius!r})"
    circular = InjectionTarget.from_suspected(KeplerianElements(7000.0, 0.0, 0.0, 0.0, 0.0, 1.0), MU)
    assert (circular.injection_radius, circular.flight_path_angle) == (7000.0, 0.0)
    assert circular.injection_speed == pytest.approx(math.sqrt(MU / 7000.0), rel=1e-15)
    assert repr(circular) == "InjectionTarget(inclination=0, raan=0, injection_radius=7000)"


def test_injection_target_surface():
    with pytest.raises(TypeError):
        InjectionTarget()
    with pytest.raises(TypeError, match="^argument 'elements'"):
        InjectionTarget.from_suspected((7000.0, 0.0, 0.0, 0.0, 0.0, 0.0), MU)
    with pytest.raises(TypeError, match="^argument 'mu'"):
        InjectionTarget.from_suspected(KeplerianElements(7000.0, 0.0, 0.0, 0.0, 0.0, 0.0), "mu")
    with pytest.raises(TypeError, match="mu"):
        InjectionTarget.from_suspected(KeplerianElements(7000.0, 0.0, 0.0, 0.0, 0.0, 0.0))
    t = InjectionTarget.from_suspected(KeplerianElements(-7000.0, 1.5, 0.0, 0.0, 0.0, 1.0), MU)
    assert math.isnan(t.flight_path_angle)
    with pytest.raises(AttributeError):
        t.raan = 1.0
