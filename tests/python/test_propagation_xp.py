"""SGP4-XP through the Python SGP4 class: which ephemeris types run it, its states against an
independent numerical reference (RK4 with EGM96, pyerfa Sun and Moon, radiation pressure with a
cylindrical shadow; tests/python/xp_reference.py) started from the propagator's own epoch state,
velocity against the derivative of position, drag and radiation-pressure displacements, resonant
orbits with zero eccentricity and inclination, mean perigees inside the Earth, the cache (states
never depend on its history) and the budget and its messages."""

import math
import os
import subprocess
import sys
from pathlib import Path

import erfa
import numpy as np
import pytest

from velunor.elements import TLE
from velunor.propagation import SGP4
from velunor.time import TimeSpan

sys.path.insert(0, str(Path(__file__).resolve().parent))
from xp_reference import RE, Field, Reference, ric  # noqa: E402

# GOES 9, the published SGP4-XP set of the CCSDS OMM example (OMMExample5.txt), written as
# type-4 lines: BTERM 0.0015 and AGOM 0.001 m^2/kg in their type-4 columns.
GOES9 = ("1 23581U 95025A   07064.44075725 -.00000113  10000-2  15000-2 4  9255",
         "2 23581   3.0539  81.7939 0005013 249.2363 150.1602  1.00273272 43169")
# The ISS of the 2026-05-30 stations file as type 4 without drag or radiation pressure.
ISS4 = ("1 25544U 98067A   26150.51748228  .00011776  00000+0  00000-0 4  9998",
        "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014")
# The HEO set 23802 of the same file as type 4 (16-hour resonance class, e 0.645).
HEO4 = ("1 23802U 96013A   26150.32172904  .00000079  00000+0  00000+0 4  9990",
        "2 23802  79.8355 227.2619 6452546 209.6954  88.7296  1.29846071144625")
# Synthetic element sets (not published data): a GPS-like MEO, a Molniya-like orbit.
MEO4 = ("1 90001U 26001A   26150.50000000  .00000000  00000-0  00000-0 4  9990",
        "2 90001  55.0000 120.0000 0100000  40.0000  10.0000  2.00560000    10")
MOLNIYA4 = ("1 90002U 26001A   26150.50000000  .00000000  00000-0  00000-0 4  9990",
            "2 90002  63.4000 120.0000 7200000 270.0000  10.0000  2.00600000    10")


def tle_with(lines, *, ephemeris_type=None, bterm=None, agom=None, line2=None):
    l1, l2 = lines
    if ephemeris_type is not None:
        l1 = l1[:62] + str(ephemeris_type) + l1[63:]
    if agom is not None:
        l1 = l1[:44] + agom + l1[52:]
    if bterm is not None:
        l1 = l1[:53] + bterm + l1[61:]
    return TLE(l1, line2 or l2)


def states(tle, minutes, prop=None):
    prop = prop or SGP4(tle)
    out = []
    for m in minutes:
        s = prop.get_state_at_epoch(tle.epoch + TimeSpan.from_minutes(float(m)))
        out.append([s.position.x, s.position.y, s.position.z, s.velocity.x, s.velocity.y, s.velocity.z])
    return np.array(out)


def julian_date(tle):
    return tle.epoch.days + tle.epoch.nanoseconds / 86400e9 + 2400000.5


@pytest.mark.parametrize("ephemeris_type", [1, 4, 5, 7, 8, 9])
def test_xp_types_build_xp_propagators(ephemeris_type):
    tle = tle_with(ISS4, ephemeris_type=ephemeris_type)
    state = SGP4(tle).get_state_at_epoch(tle.epoch)
    assert 6700 < math.hypot(state.position.x, state.position.y, state.position.z) < 6800
    # extend_xp_cache works on every XP type and returns None.
    assert SGP4(tle).extend_xp_cache(TimeSpan.from_minutes(300)) is None


def test_tle_cartesian_state_is_the_xp_state_at_epoch():
    tle = TLE(*GOES9)
    a, b = tle.cartesian_state, SGP4(tle).get_state_at_epoch(tle.epoch)
    assert (a.position.x, a.velocity.z) == (b.position.x, b.velocity.z)


# (set, days, field, sun and moon, agom, RK4 step s, radial/along/cross limits km). GOES and ISS
# limits are those of the theory's specification; the others are what this implementation holds
# against the same reference (mean-element theory with first-order short periodics).
PHYSICS = [
    ("GOES 9, 4x4", GOES9, 3, (4, False), 0.001, 120.0, (0.3, 0.3, 0.3)),
    ("ISS, J2-J5", ISS4, 1, (5, True), 0.0, 20.0, (0.05, 0.8, 0.1)),
    ("MEO, 5x5", MEO4, 3, (5, False), 0.0, 60.0, (0.1, 1.0, 0.05)),
    ("Molniya, 5x5", MOLNIYA4, 2, (5, False), 0.0, 30.0, (2.5, 3.5, 0.3)),
    ("HEO 23802, 6x6", HEO4, 2, (6, False), 0.0, 30.0, (0.5, 1.0, 0.1)),
]


@pytest.mark.parametrize("name,lines,days,field,agom,step,limits", PHYSICS, ids=[p[0] for p in PHYSICS])
def test_states_follow_the_numerical_reference(name, lines, days, field, agom, step, limits):
    tle = TLE(*lines)
    minutes = np.arange(0, days * 1440 + 1, 60.0)
    xp = states(tle, minutes)
    ref = Reference(julian_date(tle), Field(*field), sun_moon=True, agom=agom)
    truth = ref.propagate(xp[0, :3], xp[0, 3:], minutes * 60.0, step)
    worst = np.max([np.abs(ric(t[:3], t[3:], x[:3] - t[:3])) for t, x in zip(truth, xp)], axis=0)
    radial, along, cross = worst
    assert radial < limits[0] and along < limits[1] and cross < limits[2], (name, worst)


def velocity_errors(tle, minutes, h=0.5):
    prop = SGP4(tle)
    worst = 0.0
    for m in minutes:
        a, b = states(tle, [m - h / 60, m + h / 60], prop)
        v = states(tle, [m], prop)[0, 3:]
        worst = max(worst, np.max(np.abs((b[:3] - a[:3]) / (2 * h) - v)))
    return worst


# A resonant GEO slot with eccentricity and inclination exactly 0 (legal, usual for planned slots).
GEO_SLOT = ("1 90003U 26001A   26150.50000000  .00000000  00000-0  00000-0 4  9990",
            "2 90003   0.0000  75.0000 0000000   0.0000  20.0000  1.00273790    10")
# A set whose mean perigee lies 330 km above the surface: a 2.63 Earth radii, e 0.6.
LOW_PERIGEE = ("1 90004U 26001A   26150.50000000  .00000000  00000-0  00000-0 4  9990",
               "2 90004  30.0000  75.0000 6000000  10.0000  20.0000  4.00000000    10")
# The same with e 0.7: the mean perigee, 0.79 Earth radii, lies inside the Earth.
INSIDE_PERIGEE = ("1 90004U 26001A   26150.50000000  .00000000  00000-0  00000-0 4  9990",
                  "2 90004  30.0000  75.0000 7000000  10.0000  20.0000  4.00000000    10")


@pytest.mark.parametrize("lines", [GOES9, ISS4, MEO4, MOLNIYA4, GEO_SLOT, LOW_PERIGEE],
                         ids=["GOES", "ISS", "MEO", "Molniya", "GEO e=i=0", "low perigee"])
def test_velocity_is_the_derivative_of_position(lines):
    tle = TLE(*lines)
    minutes = list(np.arange(-600.0, 3000.0, 37.3))
    assert velocity_errors(tle, minutes) < 1e-4


def test_resonant_orbit_with_zero_eccentricity_and_inclination_stays_finite():
    tle = TLE(*GEO_SLOT)
    xp = states(tle, np.arange(-2880.0, 10081.0, 240.0))
    assert np.all(np.isfinite(xp))
    radius = np.linalg.norm(xp[:, :3], axis=1)
    assert np.all(np.abs(radius - 42164.0) < 60.0)
    # Continuous with sets just above the thresholds (e 1e-7, i 0.0001 deg).
    near = TLE(GEO_SLOT[0], GEO_SLOT[1][:8] + "  0.0001" + GEO_SLOT[1][16:26] + "0000001" + GEO_SLOT[1][33:])
    assert np.max(np.abs(states(near, [1440.0, 10080.0])[:, :3] - states(tle, [1440.0, 10080.0])[:, :3])) < 0.05


def test_low_perigee_interpolates_with_the_true_span():
    tle = TLE(*LOW_PERIGEE)
    prop = SGP4(tle)
    # Requests between records hours apart, after the window has moved past them.
    prop.get_state_at_epoch(tle.epoch + TimeSpan.from_minutes(5000))
    for m in np.arange(4000.0, 5000.0, 53.0):
        a, b = states(tle, [m - 1 / 120, m + 1 / 120], prop)
        v = states(tle, [m], prop)[0, 3:]
        assert np.max(np.abs((b[:3] - a[:3]) - v)) < 1e-4


def test_mean_perigee_inside_the_earth_fails_at_construction_as_sgp4_decays():
    # python-sgp4 2.27 on the same elements as a type-0 set: error 6 (radius below one Earth
    # radius, "decayed") around the perigee passage of the first revolution; the integrated theory
    # has no state to give on such an orbit at all, so the set fails at once with SGP4's error.
    from sgp4.api import Satrec
    satrec = Satrec.twoline2rv(INSIDE_PERIGEE[0][:62] + "0" + INSIDE_PERIGEE[0][63:], INSIDE_PERIGEE[1])
    assert any(satrec.sgp4_tsince(float(m))[0] == 6 for m in range(0, 361))
    with pytest.raises(ValueError, match="^produced a decayed state with radius below one Earth radius$"):
        SGP4(TLE(*INSIDE_PERIGEE))
    # Every query of a set above the surface stays outside one Earth radius.
    xp = states(TLE(*LOW_PERIGEE), np.arange(0.0, 1440.0, 1.0))
    assert np.min(np.linalg.norm(xp[:, :3], axis=1)) > 6378.1363


def exospheric_400km_density(tle):
    """Orbit-mean density (kg/m^3) at 400 km for an equatorial orbit on the set's date: the
    exospheric-temperature model of the theory's drag with the telling 400-km densities."""
    ds = tle.epoch.days + tle.epoch.nanoseconds / 86400e9 - 33281.0
    n = int(math.floor(ds + 1.74e-9)) - 2191
    year = 1956
    while n > 1461:
        n -= 1461
        year += 4
    for length in (366, 365, 365, 365):
        if n <= length:
            break
        n -= length
        year += 1
    year_len = 366 if (year % 400 == 0 or (year % 4 == 0 and year % 100 != 0)) else 365
    d0 = n + (ds - math.floor(ds + 1.74e-9)) - 1
    x = (ds - 25567.0) / 365.2425
    cycle = 7
    while x >= 11:
        x, cycle = x - 11, cycle + 1
    while x < 0:
        x, cycle = x + 11, cycle - 1
    rows = [(3941.23, 2.10492, 2.85759), (45065.1, 3.20864, 5.10803), (1125.51, 1.51623, 2.34156),
            (11732.2, 2.81733, 3.66706), (11696.1, 2.15674, 5.01571), (1367.0, 1.11698, 3.21707),
            (8881.53, 3.06443, 4.09606), (3213.79, 2.18364, 3.2952), (5106.98, 2.10492, 3.6753)]
    amp, p1, p2 = rows[min(cycle, 8) if cycle >= 0 else cycle % 9]
    s = x / 11
    orbit = (1 + 0.01671 * math.cos(2 * math.pi * (x - math.floor(x)))) / 0.999721
    flux = (amp * s ** p1 * (1 - s) ** p2 + 70) * orbit ** 2
    ap = 27.6558 * s ** 0.93682 * (1 - s) ** 0.92198 + 8
    deg = math.pi / 180
    tau = d0 / year_len + ((0.5 * (1 + math.sin((360 * d0 / year_len + 342.3) * deg))) ** 2.16 - 0.5) * 0.1145
    t_add = (ap + 100 * (1 - math.exp(-0.08 * ap)) + 2.41
             + flux * (0.349 + 0.206 * math.sin((360 * tau + 226.5) * deg)) * math.sin((720 * tau + 247.6) * deg))
    t_c = 383 + 3.32 * flux
    sun = -erfa.epv00(2400000.5, tle.epoch.days + tle.epoch.nanoseconds / 86400e9)[0][0]
    dec_sun = math.asin(sun[2] / np.linalg.norm(sun))
    telling_t, telling_v = (600, 1000, 1300, 2000), (-15.662, -14.488, -14.088, -13.639)
    cubic = np.polyfit(telling_t, telling_v, 3)  # through the four telling values
    rho = []
    for ha in np.linspace(0, 2 * math.pi, 720, endpoint=False):
        td = (ha - 0.64577182 + 0.10471976 * math.sin(ha + 0.75049158) + math.pi) % (2 * math.pi) - math.pi
        theta, eta = abs(dec_sun) / 2, -dec_sun / 2
        s25 = math.sin(theta) ** 2.5
        temp = t_c * (1 + 0.31 * (s25 + math.cos(td / 2) ** 3 * (math.cos(eta) ** 2.5 - s25))) + t_add
        rho.append(10 ** (np.polyval(cubic, min(max(temp, 600), 2000)) + 3))
    return float(np.mean(rho))


def test_drag_lead_after_a_day_and_linear_in_bterm():
    # Circular equatorial orbit at 400 km (synthetic set).
    n_rev = 86400 / (2 * math.pi * math.sqrt((RE + 400.0) ** 3 / 398600.4415))
    l2 = f"2 90005   0.0000  75.0000 0000000   0.0000  20.0000 {n_rev:11.8f}    10"
    base = ("1 90005U 26001A   26150.50000000  .00000000  00000-0  00000-0 4  9990", l2)
    day = [1440.0]
    ref = states(tle_with(base, bterm=" 00000-0"), day)[0]
    leads = []
    for bterm, value in ((" 10000-1", 0.01), (" 20000-1", 0.02)):
        tle = tle_with(base, bterm=bterm)
        lead = ric(ref[:3], ref[3:], states(tle, day)[0, :3] - ref[:3])[1]
        leads.append(lead)
        n = n_rev * 2 * math.pi / 1440
        a = (0.07436685995417885 / n) ** (2 / 3)
        mw = 0.0043752690880113 / n
        ndot = 1.5 * n * n * a * exospheric_400km_density(tle) * value * (1 - mw) ** 2 * 6378136.3
        expected = 0.5 * ndot * 1440.0 ** 2 * a * RE
        assert lead > 0 and abs(lead / expected - 1) < 0.3, (lead, expected)
    assert abs(leads[1] / leads[0] - 2) < 0.05


def test_radiation_pressure_displacement_matches_the_reference():
    # GOES 9 with and without its AGOM; the reference runs start from each set's own epoch state.
    tle_rp, tle_0 = TLE(*GOES9), tle_with(GOES9, agom=" 00000-0")
    minutes = np.array([0.0, 1.5 * 1440.0, 3 * 1440.0])
    xp_rp, xp_0 = states(tle_rp, minutes), states(tle_0, minutes)
    field = Field(4, False)
    jd = julian_date(tle_rp)
    ref_rp = Reference(jd, field, agom=0.001).propagate(xp_rp[0, :3], xp_rp[0, 3:], minutes * 60, 120.0)
    ref_0 = Reference(jd, field, agom=0.0).propagate(xp_0[0, :3], xp_0[0, 3:], minutes * 60, 120.0)
    for k in (1, 2):
        xp_disp = xp_rp[k, :3] - xp_0[k, :3]
        ref_disp = ref_rp[k, :3] - ref_0[k, :3]
        assert np.linalg.norm(xp_disp - ref_disp) < 0.05 * np.linalg.norm(ref_disp), (xp_disp, ref_disp)


def test_states_never_depend_on_cache_history():
    tle = TLE(*ISS4)
    order = [1000.0, 100000.0, 500.0, -10.0, 0.0, 250.5, -3000.0, 777.7]
    walker = SGP4(tle)
    walker.extend_xp_cache(TimeSpan.from_minutes(20000))
    walker.extend_xp_cache(TimeSpan.from_minutes(-500))
    for m in order:
        assert np.array_equal(states(tle, [m], walker), states(tle, [m])), m
    epochs = [tle.epoch + TimeSpan.from_minutes(m) for m in range(0, 1440, 7)]
    eph = SGP4(tle).get_states_at_epochs(epochs)
    one = SGP4(tle)
    for state, epoch in zip(eph.get_states(), epochs):
        assert state.position.x == one.get_state_at_epoch(epoch).position.x


def run_with_budget(value, code):
    env = dict(os.environ, VELUNOR_XP_CACHE_BUDGET_BYTES=value)
    script = ("from velunor.elements import TLE\nfrom velunor.propagation import SGP4\n"
              f"from velunor.time import TimeSpan\ntle = TLE({ISS4[0]!r}, {ISS4[1]!r})\n" + code)
    return subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True).stdout


def test_budget_of_one_byte_fails_every_request_past_the_epoch_record():
    out = run_with_budget("1", """
p = SGP4(tle)
print(p.extend_xp_cache(TimeSpan.from_minutes(10)))
try:
    p.get_state_at_epoch(tle.epoch + TimeSpan.from_minutes(10))
except RuntimeError as e:
    print(type(e).__name__, e)
print(p.get_state_at_epoch(tle.epoch).position.x != 0)
""")
    lines = out.splitlines()
    assert lines[0] == "None"
    assert lines[1] == ("RuntimeError integration cache hit the 1-byte memory budget (~1 rows) reaching 10 min from "
                        "epoch; the epoch gap is too large for the budget. Use a fresher elset, or raise "
                        "VELUNOR_XP_CACHE_BUDGET_BYTES / configs.toml `xp_cache_budget_bytes`")
    assert lines[2] == "True"


@pytest.mark.parametrize("value", ["0", "-5", "12MB"])
def test_invalid_budget_values_are_ignored(value):
    code = "print(SGP4(tle).get_state_at_epoch(tle.epoch + TimeSpan.from_minutes(9000)).position.x != 0)"
    assert run_with_budget(value, code).strip() == "True"
