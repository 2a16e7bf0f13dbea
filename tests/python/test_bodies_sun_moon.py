"""velunor.bodies.Sun and Moon: the Python surface, the analytic series, and the tables.

The tables are checked against pyerfa: every record of tests/data/sun_moon (DE441 geocentric Sun
and Moon every 8 days, 2015-05-29..2017-02-03 TDB, across the 2015-06-30 and 2016-12-31 leap
seconds) rotated J2000 -> TEME as pmat76, nut80 plus the finals.1980 dPsi/dEps corrections, obl80,
numat and eqeq94, with the drift of the TEME axes by central difference over +-1 h added to the
velocity. The table runs in an interpreter of its own: tables load once per process, and this
data directory differs from the one the other tests share."""

import json
import math
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import erfa
import numpy as np
import pytest
from astropy.time import Time

from velunor.bodies import Moon, Sun
from velunor.elements import CartesianVector
from velunor.enums import CelestialBody, PerformancePriority, TimeSystem
from velunor.time import ModifiedJulianDate

DATA = Path(__file__).resolve().parents[1] / "data" / "sun_moon"
AU_KM = 149597870.7
J2000_TT = ModifiedJulianDate(51544, 43_200_000_000_000, TimeSystem.TT)


# ---- surface ------------------------------------------------------------------------------------

def test_classes_are_namespaces_of_static_methods():
    assert Sun.__doc__.startswith("Sun ephemeris backed by the DE441 Horizons data file.")
    assert Moon.__doc__.startswith("Moon ephemeris backed by the DE441 Horizons data file.")
    assert "TEME" in Sun.__doc__ and "TEME" in Moon.__doc__
    assert [n for n in vars(Sun) if not n.startswith("_")] == [
        "get_state_at_epoch", "get_position_at_epoch", "get_srp_acceleration", "get_srp_acceleration_with_shadow"]
    assert [n for n in vars(Moon) if not n.startswith("_")] == ["get_state_at_epoch", "get_position_at_epoch"]
    assert Sun.get_srp_acceleration.__text_signature__ == "(position_sat, position_sun, cr, area_mass_ratio)"
    with pytest.raises(TypeError):
        Sun()


@pytest.mark.parametrize("call, argument", [
    (lambda: Sun.get_state_at_epoch(57000.0), "epoch"),
    (lambda: Moon.get_position_at_epoch(J2000_TT, "Speed"), "priority"),
    (lambda: Sun.get_srp_acceleration((1, 2, 3), CartesianVector(1, 0, 0), 1.0, 1.0), "position_sat"),
    (lambda: Sun.get_srp_acceleration(CartesianVector(1, 0, 0), None, 1.0, 1.0), "position_sun"),
    (lambda: Sun.get_srp_acceleration(CartesianVector(1, 0, 0), CartesianVector(2, 0, 0), "1", 1.0), "cr"),
    (lambda: Sun.get_srp_acceleration_with_shadow(CartesianVector(1, 0, 0), CartesianVector(2, 0, 0), 1.0, None,
                                                  True), "area_mass_ratio"),
    (lambda: Sun.get_srp_acceleration_with_shadow(CartesianVector(1, 0, 0), CartesianVector(2, 0, 0), 1.0, 1.0,
                                                  "yes"), "use_shadow"),
])
def test_wrong_types_name_the_argument(call, argument):
    with pytest.raises(TypeError, match=f"argument '{argument}'"):
        call()


def test_series_at_j2000():
    for priority in (PerformancePriority.Balanced, PerformancePriority.Speed):
        sun = Sun.get_position_at_epoch(J2000_TT, priority)
        moon = Moon.get_position_at_epoch(epoch=J2000_TT, priority=priority)
        assert [sun.x, sun.y, sun.z] == pytest.approx([26493040.54, -132755458.47, -57555734.02], abs=0.01)
        assert [moon.x, moon.y, moon.z] == pytest.approx([-292316.68, -262245.29, -74814.66], abs=0.01)
        assert math.dist((0, 0, 0), list(sun)) / AU_KM == pytest.approx(0.9833060708959096, abs=1e-15)
        assert math.dist((0, 0, 0), list(moon)) == pytest.approx(399773.518, abs=1e-3)


def test_srp_shadow_switch():
    sun = CartesianVector(AU_KM, 0.0, 0.0)
    behind = CartesianVector(-7000.0, 0.0, 0.0)
    full = Sun.get_srp_acceleration_with_shadow(behind, sun, 1.2, 0.01, False)
    g = AU_KM + 7000.0
    assert list(full) == pytest.approx([-(AU_KM / g) ** 2 * 1.2 * 4.5e-6 * 0.01 * 1e-3, 0.0, 0.0], rel=1e-15)
    assert list(Sun.get_srp_acceleration_with_shadow(behind, sun, 1.2, 0.01, True)) == [0.0, 0.0, 0.0]
    assert list(Sun.get_srp_acceleration(behind, sun, 1.2, 0.01)) == [0.0, 0.0, 0.0]


def test_without_table_files_only_the_series_answer():
    # The shared test data directory holds no sun.441 or moon.441.
    epoch = ModifiedJulianDate(57740, 0, TimeSystem.UTC)
    assert Sun.get_state_at_epoch(epoch) is None
    assert Moon.get_state_at_epoch(epoch) is None
    assert Sun.get_position_at_epoch(epoch, PerformancePriority.Precision) is None
    assert Sun.get_position_at_epoch(epoch, PerformancePriority.Speed) is not None


# ---- tables against pyerfa ----------------------------------------------------------------------

def read_table(path):
    """(JD TDB, position km, velocity km/day) of every record."""
    lines = path.read_text().split("$$SOE\n", 1)[1].split("$$EOE", 1)[0].splitlines()
    return [(float(lines[i].split()[0]), [float(x) for x in lines[i + 1].split()],
             [float(x) for x in lines[i + 2].split()]) for i in range(0, len(lines), 3)]


def finals_corrections():
    """dPsi and dEps (radians) at a UTC MJD: cubic Lagrange through the four days around it."""
    days, dpsi, deps = [], [], []
    for line in (DATA / "finals.1980").read_text().splitlines():
        days.append(float(line[7:15]))
        dpsi.append(float(line[97:106]))
        deps.append(float(line[116:125]))
    days, dpsi, deps = np.array(days), np.array(dpsi), np.array(deps)
    mas = math.radians(1.0 / 3_600_000.0)

    def at(mjd):
        lower = int(math.floor(mjd))
        i = int(np.searchsorted(days, lower - 1))
        nodes = days[i:i + 4]
        weights = [np.prod([(mjd - nodes[m]) / (nodes[k] - nodes[m]) for m in range(4) if m != k]) for k in range(4)]
        return float(np.dot(weights, dpsi[i:i + 4])) * mas, float(np.dot(weights, deps[i:i + 4])) * mas
    return at


def j2000_to_teme(utc_mjd, corrections):
    tt = Time(utc_mjd, format="mjd", scale="utc").tt
    tt1, tt2 = tt.jd1, tt.jd2
    ddpsi, ddeps = corrections(utc_mjd)
    dpsi, deps = erfa.nut80(tt1, tt2)
    eps0 = erfa.obl80(tt1, tt2)
    n = erfa.numat(eps0, dpsi + ddpsi, deps + ddeps)
    # The corrections are pole offsets in the GCRS: the corrected dPsi moves the equinox as well,
    # and J2000 enters the chain through the frame bias (bp00's rb).
    equinoxes = erfa.eqeq94(tt1, tt2) + ddpsi * math.cos(eps0)
    return erfa.rz(equinoxes, np.eye(3)) @ n @ erfa.pmat76(tt1, tt2) @ erfa.bp00(2451545.0, 0.0)[0].T


def library_states(days_tdb, directory=DATA):
    """Sun and Moon states from the library at 0h TDB of the given days, in a fresh interpreter
    whose data directory is `directory`."""
    code = textwrap.dedent("""
        import json, sys
        from velunor.bodies import Moon, Sun
        from velunor.enums import TimeSystem
        from velunor.time import ModifiedJulianDate
        out = []
        for days in json.loads(sys.stdin.read()):
            epoch = ModifiedJulianDate(days, 0, TimeSystem.TDB)
            row = []
            for body in (Sun, Moon):
                s = body.get_state_at_epoch(epoch)
                row.append([s.epoch.days, s.epoch.nanoseconds, list(s.position), list(s.velocity)])
            out.append(row)
        print(json.dumps(out))
    """)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(directory))
    result = subprocess.run([sys.executable, "-c", code], input=json.dumps(days_tdb), capture_output=True, text=True,
                            env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def test_table_states_are_the_records_rotated_into_teme():
    sun, moon = read_table(DATA / "sun.441"), read_table(DATA / "moon.441")
    assert len(sun) == len(moon) == 78
    assert [r[0] for r in sun] == [r[0] for r in moon]
    utc = Time([r[0] for r in sun], format="jd", scale="tdb").utc  # TDB - TT by erfa.dtdb, the full series
    epochs = []
    for mjd in utc.mjd:
        days = int(math.floor(mjd))
        epochs.append([days, round((mjd - days) * 86400e9)])
    # Queried at the records' own TDB epochs: the library brings them to UTC (the knots' scale).
    states = library_states([round(r[0] - 2400000.5) for r in sun])
    corrections = finals_corrections()
    hour = 1.0 / 24.0
    leap_days = {57204, 57754}
    crossed = set()
    for (days, ns), rows, records in zip(epochs, states, zip(sun, moon)):
        utc_mjd = days + ns / 86400e9
        m = j2000_to_teme(utc_mjd, corrections)
        drift = (j2000_to_teme(utc_mjd + hour, corrections) - j2000_to_teme(utc_mjd - hour, corrections)) / 7200.0
        for (state_days, state_ns, position, velocity), (_, r, v), tolerance in zip(rows, records, (0.01, 1e-4)):
            # The stored UTC epoch is the TDB record epoch converted: within a microsecond of erfa's.
            assert abs((state_days - days) * 86400e9 + state_ns - ns) < 1000
            r, v = np.array(r), np.array(v) / 86400.0
            expected_v = m @ v + drift @ r
            assert np.max(np.abs(np.array(position) - m @ r)) < tolerance, (days, ns)
            assert np.max(np.abs(np.array(velocity) - expected_v)) < 1e-7, (days, ns)
        crossed.update(d for d in leap_days if d <= days)
    assert crossed == leap_days


def model_pole_offsets(utc_mjd):
    """(dPsi, dEps) that put the IAU 1976/1980 chain's pole on erfa's IAU 2006/2000A pole (xy06)."""
    tt = Time(utc_mjd, format="mjd", scale="utc").tt
    x, y = erfa.xy06(tt.jd1, tt.jd2)
    eps0 = erfa.obl80(tt.jd1, tt.jd2)
    q = erfa.rx(eps0, np.eye(3)) @ erfa.pmat76(tt.jd1, tt.jd2) @ np.array([x, y, math.sqrt(1.0 - x * x - y * y)])
    dpsi, deps = erfa.nut80(tt.jd1, tt.jd2)
    return math.atan2(q[0], q[1]) - dpsi, math.atan2(math.hypot(q[0], q[1]), q[2]) - eps0 - deps


def test_tables_serve_past_the_end_of_finals_with_the_model_pole(tmp_path):
    # finals.1980 cut to end on 2016-09-30 (MJD 57661) while the tables run to 2017-02-03: the
    # records after it are served (they used to end the tables there), rotated as erfa rotates them
    # with the dPsi/dEps of the IAU 2006/2000A pole (zero offsets there were 0.1", 70 km at the
    # Sun); UT1 and polar motion take no part in a J2000 to TEME rotation.
    last = 57661
    kept = [line for line in (DATA / "finals.1980").read_text().splitlines(keepends=True)
            if float(line[7:15]) <= last]
    (tmp_path / "finals.1980").write_text("".join(kept))
    for name in ("tai-utc.dat", "sun.441", "moon.441"):
        (tmp_path / name).write_bytes((DATA / name).read_bytes())
    sun, moon = read_table(DATA / "sun.441"), read_table(DATA / "moon.441")
    past = [k for k, r in enumerate(sun) if r[0] - 2400000.5 > last + 2]
    assert len(past) == 16
    states = library_states([round(sun[k][0] - 2400000.5) for k in past], tmp_path)
    for k, rows in zip(past, states):
        utc_mjd = Time(sun[k][0], format="jd", scale="tdb").utc.mjd
        m = j2000_to_teme(utc_mjd, model_pole_offsets)
        for (_, _, position, _), (_, r, _), tolerance in zip(rows, (sun[k], moon[k]), (0.01, 1e-4)):
            assert np.max(np.abs(np.array(position) - m @ np.array(r))) < tolerance, (k, position)


def test_tables_on_icrf_axes_keep_their_records(tmp_path):
    # tests/data/finals_window: DE421 tables whose header says "Reference frame : ICRF" (the GCRS
    # axes). A record's own position comes back from the TEME knot in J2000 as the frame bias
    # applied to it, and so in the GCRS as itself; read as J2000 axes it was 16 km off (Sun) and
    # 15-85 m (Moon).
    window = DATA.parent / "finals_window"
    code = textwrap.dedent("""
        import json, sys
        from velunor.bodies import Moon, Sun
        from velunor.frames import J2000
        from velunor.enums import TimeSystem
        from velunor.time import ModifiedJulianDate
        out = []
        for days in json.loads(sys.stdin.read()):
            epoch = ModifiedJulianDate(days, 0, TimeSystem.TDB)
            out.append([J2000.from_teme(epoch, tuple(body.get_state_at_epoch(epoch).position), None)[0]
                        for body in (Sun, Moon)])
        print(json.dumps(out))
    """)
    sun, moon = read_table(window / "sun.441"), read_table(window / "moon.441")
    picked = [12, 30, 45, 59]  # from the first record the finals.1980 excerpt covers to the last
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(window))
    days = [round(sun[k][0] - 2400000.5) for k in picked]
    result = subprocess.run([sys.executable, "-c", code], input=json.dumps(days), capture_output=True, text=True,
                            env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    bias = erfa.bp00(2451545.0, 0.0)[0]  # GCRS -> J2000
    for k, (sun_j2000, moon_j2000) in zip(picked, json.loads(result.stdout)):
        for got, record, tolerance in ((sun_j2000, sun[k][1], 1e-6), (moon_j2000, moon[k][1], 1e-8)):
            # Rounding of the rotations there and back: 1e-14 of the distance.
            assert np.max(np.abs(np.array(got) - bias @ record)) < tolerance, (k, np.array(got) - bias @ record)
            assert np.max(np.abs(bias.T @ got - record)) < tolerance, k


# ---- CelestialBody: the same models through the enumeration -------------------------------------

BODY_MU = {"Earth": 398600.4415, "Sun": 132712440041.27942, "Moon": 4902.80011845755}


def test_celestial_body_positions_are_the_body_models():
    epochs = [J2000_TT, ModifiedJulianDate(61190, 21_600_000_000_000, TimeSystem.UTC),
              ModifiedJulianDate(57000, 0, TimeSystem.TAI), ModifiedJulianDate(-50_000_000, 0, TimeSystem.GPS)]
    for epoch in epochs:
        for priority in (PerformancePriority.Speed, PerformancePriority.Balanced, PerformancePriority.Precision):
            assert list(CelestialBody.Earth.get_position_at_epoch(epoch, priority)) == [0.0, 0.0, 0.0]
            for body, model in ((CelestialBody.Sun, Sun), (CelestialBody.Moon, Moon)):
                got = body.get_position_at_epoch(epoch=epoch, priority=priority)
                expected = model.get_position_at_epoch(epoch, priority)
                # None alike where the model has nothing (no table in this data directory).
                assert (got is None) == (expected is None) and (got is None or list(got) == list(expected))
    assert CelestialBody.Sun.get_position_at_epoch(J2000_TT, PerformancePriority.Speed) is not None
    assert CelestialBody.Moon.get_position_at_epoch(epochs[0], PerformancePriority.Precision) is None


def test_celestial_body_tabulated_positions_in_a_data_directory_with_tables():
    code = textwrap.dedent("""
        import json
        from velunor.bodies import Moon, Sun
        from velunor.enums import CelestialBody, PerformancePriority, TimeSystem
        from velunor.time import ModifiedJulianDate
        out = []
        for days in (57200, 57500, 58000):  # inside the tables, inside, past their last record
            epoch = ModifiedJulianDate(days, 3_600_000_000_000, TimeSystem.UTC)
            for body, model in ((CelestialBody.Sun, Sun), (CelestialBody.Moon, Moon)):
                got = body.get_position_at_epoch(epoch, PerformancePriority.Precision)
                expected = model.get_position_at_epoch(epoch, PerformancePriority.Precision)
                out.append([None if got is None else list(got), None if expected is None else list(expected)])
        print(json.dumps(out))
    """)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(DATA))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    rows = json.loads(result.stdout)
    assert all(got == expected for got, expected in rows)
    assert [got is None for got, _ in rows] == [False, False, False, False, True, True]


@pytest.mark.parametrize("utc", ["1990-03-01T00:00:00Z", "2000-01-01T12:00:00Z", "2015-06-01T00:00:00Z",
                                 "2026-05-30T06:00:00Z"])
def test_celestial_body_sun_series_against_erfa_epv00(utc):
    # epv00 gives the heliocentric Earth in ICRS axes; the series is geometric-apparent in the mean
    # equator and equinox of date, so pmat06 (bias and precession) takes epv00 there. The series is
    # good to about 0.01 degree in direction (aberration alone is 20") and 1e-4 in distance.
    position = CelestialBody.Sun.get_position_at_epoch(ModifiedJulianDate.from_iso(utc), PerformancePriority.Speed)
    tt = Time(utc.rstrip("Z"), scale="utc").tt
    heliocentric_earth, _ = erfa.epv00(tt.jd1, tt.jd2)
    expected = erfa.pmat06(tt.jd1, tt.jd2) @ (-heliocentric_earth[0] * AU_KM)
    got = np.array(list(position))
    angle = math.acos(min(1.0, float(got @ expected) / (np.linalg.norm(got) * np.linalg.norm(expected))))
    assert math.degrees(angle) < 0.01
    assert np.linalg.norm(got) / np.linalg.norm(expected) == pytest.approx(1.0, abs=1e-4)


def third_body_reference(mu, r, s):
    """-mu ((r - s)/|r - s|^3 + s/|s|^3) in extended precision, so that its own cancellation stays
    below the tolerance (the two terms of the Sun on a low orbit agree to about four digits)."""
    r, s = np.array(r, dtype=np.longdouble), np.array(s, dtype=np.longdouble)
    d = r - s
    return -np.longdouble(mu) * (d / np.sqrt(d @ d) ** 3 + s / np.sqrt(s @ s) ** 3)


@pytest.mark.parametrize("body, s", [
    (CelestialBody.Sun, (1.405e8, -4.339e7, -1.881e7)),
    (CelestialBody.Moon, (-2.657e5, -2.572e5, -1.338e5)),
    (CelestialBody.Earth, (1.0e5, 2.0e4, 3.0e3)),
])
def test_celestial_body_third_body_acceleration(body, s):
    for r in [(7000.0, 100.0, -300.0), (-42164.0, 10.0, 5.0), (3.8e5, 1.0e4, 2.0e3)]:
        got = np.array(list(body.get_third_body_acceleration(CartesianVector(*r), CartesianVector(*s))))
        expected = third_body_reference(BODY_MU[str(body)], r, s)
        assert float(np.max(np.abs(got - expected)) / np.sqrt(expected @ expected)) < 1e-12
    assert list(body.get_third_body_acceleration(CartesianVector(*s), CartesianVector(*s))) == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("call, argument", [
    (lambda: CelestialBody.Sun.get_position_at_epoch(57000.0, PerformancePriority.Speed), "epoch"),
    (lambda: CelestialBody.Earth.get_position_at_epoch(J2000_TT, "Speed"), "priority"),
    (lambda: CelestialBody.Moon.get_third_body_acceleration((1, 2, 3), CartesianVector(1, 0, 0)), "position_sat"),
    (lambda: CelestialBody.Moon.get_third_body_acceleration(CartesianVector(1, 0, 0), None), "position_third_body"),
])
def test_celestial_body_wrong_types_name_the_argument(call, argument):
    with pytest.raises(TypeError, match=f"argument '{argument}'"):
        call()
    with pytest.raises(TypeError):
        CelestialBody.Sun.get_position_at_epoch(J2000_TT)
    assert CelestialBody.Sun.get_position_at_epoch.__text_signature__ == "($self, epoch, priority)"
    assert (CelestialBody.Sun.get_third_body_acceleration.__text_signature__ ==
            "($self, position_sat, position_third_body)")
