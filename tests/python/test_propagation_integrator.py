"""The numerical integrator classes: ForceModelSettings, IntegratorSettings, Integrator,
BatchIntegrator and the Satellite properties they read; and the integrator against an independent
integration of the same physics (tests/python/integrator_reference.py) by scipy's DOP853.

In-process tests use the Earth-orientation excerpt of tests/data/eop (December 2016); the batch
and drag tests run in child processes with data directories of their own.
"""

import json
import math
import os
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import numpy as np
import pytest

import velunor
from velunor.bodies import Satellite
from velunor.elements import CartesianState, CartesianVector
from velunor.enums import (CelestialBody, CorrectorForm, DevicePreference, DragModel, EarthGravityModel,
                           EphemerisSource, IntegratorType, PerformancePriority, ReferenceFrame)
from velunor.propagation import BatchIntegrator, ForceModelSettings, Integrator, IntegratorSettings
from velunor.time import ModifiedJulianDate, TimeSpan

import integrator_reference as ref

DATA = Path(__file__).resolve().parents[1] / "data"
UTC = velunor.enums.TimeSystem.UTC
TAI = velunor.enums.TimeSystem.TAI
DAY_NS = 86_400_000_000_000
EPOCH = ModifiedJulianDate(57735, 0, UTC)  # 2016-12-13T00:00:00Z, inside tests/data/eop


def at(seconds, base=EPOCH):
    return ModifiedJulianDate(base.days, base.nanoseconds + round(seconds * 1e9), base.time_system)


def leo(epoch=EPOCH, radius=6878.0, inclination=math.radians(51.6)):
    v = math.sqrt(ref.EGM96_GM / radius)
    return CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(radius, 0.0, 0.0),
                          CartesianVector(0.0, v * math.cos(inclination), v * math.sin(inclination)))


def analytic_settings(priority=PerformancePriority.Balanced, drag=False, tides=False, srp=False):
    settings = IntegratorSettings(priority)
    force = settings.force_model
    force.ephemeris_source = EphemerisSource.Analytical
    force.include_drag = drag
    force.include_tides = tides
    force.use_srp = srp
    settings.force_model = force
    return settings


# ---- settings ------------------------------------------------------------------------------

PRESETS = [
    (PerformancePriority.Precision, 36, True, DragModel.JacchiaBowman2008, PerformancePriority.Precision, 1e-13, 1e-11),
    (PerformancePriority.Balanced, 36, True, DragModel.NRLMSISE00, PerformancePriority.Speed, 1e-10, 1e-8),
    (PerformancePriority.Speed, 12, False, DragModel.NRLMSISE00, PerformancePriority.Speed, 1e-8, 1e-6),
]


@pytest.mark.parametrize("priority, order, tides, drag_model, frame_priority, atol, rtol", PRESETS)
def test_presets(priority, order, tides, drag_model, frame_priority, atol, rtol):
    force = ForceModelSettings(priority)
    assert force.third_bodies == [CelestialBody.Sun, CelestialBody.Moon]
    assert (force.gravity_order, force.include_tides, force.drag_model) == (order, tides, drag_model)
    assert force.frame_transform_priority == frame_priority
    assert force.atmosphere_radius == 8878.0
    assert force.use_adaptive_gravity and force.include_drag and force.use_srp and force.use_shadow
    assert (force.ephemeris_source, force.gravity_model, force.central_body) == (
        EphemerisSource.Horizons, EarthGravityModel.EGM96, CelestialBody.Earth)
    settings = IntegratorSettings(priority)
    assert (settings.step_size, settings.absolute_tolerance, settings.relative_tolerance) == (240.0, atol, rtol)
    assert settings.integrator_type == IntegratorType.GaussJackson8
    assert settings.performance_priority == priority
    assert IntegratorSettings.new_dp54(priority).integrator_type == IntegratorType.DormandPrince54


def test_settings_text_forms_and_copies():
    assert repr(IntegratorSettings.default()) == "IntegratorSettings(priority=Balanced, step_size=240)"
    assert repr(ForceModelSettings(PerformancePriority.Speed)) == (
        "ForceModelSettings(drag_model=NRLMSISE00, gravity_order=Some(12), include_drag=true)")
    settings = IntegratorSettings(PerformancePriority.Balanced)
    force = settings.force_model
    force.include_drag = False
    force.gravity_order = None
    assert settings.force_model.include_drag  # the getter hands out a copy
    settings.force_model = force
    assert not settings.force_model.include_drag
    assert repr(settings.force_model) == (
        "ForceModelSettings(drag_model=NRLMSISE00, gravity_order=None, include_drag=false)")
    settings.step_size = 0.5
    assert repr(settings) == "IntegratorSettings(priority=Balanced, step_size=0.5)"
    precision = IntegratorSettings(PerformancePriority.Precision)
    precision.performance_priority = PerformancePriority.Speed
    assert precision.absolute_tolerance == 1e-13 and precision.force_model.drag_model == DragModel.JacchiaBowman2008
    force.third_bodies = []
    assert force.third_bodies == []


@pytest.mark.parametrize("target, name, value", [
    (ForceModelSettings(PerformancePriority.Balanced), "third_bodies", "Sun"),
    (ForceModelSettings(PerformancePriority.Balanced), "gravity_order", "36"),
    (ForceModelSettings(PerformancePriority.Balanced), "drag_model", 3),
    (ForceModelSettings(PerformancePriority.Balanced), "atmosphere_radius", "far"),
    (IntegratorSettings(PerformancePriority.Balanced), "step_size", None),
    (IntegratorSettings(PerformancePriority.Balanced), "force_model", IntegratorSettings.default()),
])
def test_setters_refuse_other_types(target, name, value):
    with pytest.raises(TypeError, match="^argument 'value': "):
        setattr(target, name, value)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        delattr(target, name)


def test_constructors_name_their_arguments():
    for cls in (ForceModelSettings, IntegratorSettings):
        with pytest.raises(TypeError, match="priority"):
            cls()
        with pytest.raises(TypeError, match="^argument 'priority': "):
            cls("Balanced")
    with pytest.raises(TypeError, match="^argument 'settings': "):
        Integrator(ForceModelSettings(PerformancePriority.Balanced))
    with pytest.raises(TypeError, match="^argument 'drag': "):
        BatchIntegrator(PerformancePriority.Balanced, "yes")


# ---- the satellite's part ------------------------------------------------------------------

def test_satellite_defaults_and_setters():
    sat = Satellite()
    assert (sat.id, sat.norad_id, sat.cartesian_state) == ("", None, None)
    assert (sat.mass, sat.drag_area, sat.drag_coefficient, sat.srp_area, sat.srp_coefficient) == (
        1000.0, 10.0, 2.2, 10.0, 1.2)
    sat.id = "ISS"
    sat.norad_id = 25544
    sat.mass = 420000
    sat.cartesian_state = leo()
    assert (sat.id, sat.norad_id, sat.mass, sat.cartesian_state.position.x) == ("ISS", 25544, 420000.0, 6878.0)
    sat.norad_id = None
    assert sat.norad_id is None
    other = sat.with_cartesian_state(leo(radius=7000.0))
    assert other.cartesian_state.position.x == 7000.0 and sat.cartesian_state.position.x == 6878.0
    for name, param, value in [("drag_area", "area", "x"), ("srp_area", "area", "x"),
                               ("drag_coefficient", "coefficient", None), ("srp_coefficient", "coefficient", "x"),
                               ("mass", "mass", "x"), ("id", "id", 5), ("cartesian_state", "state", 5),
                               ("norad_id", "norad_id", "x")]:
        with pytest.raises(TypeError, match=f"^argument '{param}': "):
            setattr(sat, name, value)
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(sat, name)
    with pytest.raises(ValueError, match="^norad_id must be at most 4294967295, got 4294967296$"):
        sat.norad_id = 2 ** 32


# ---- Integrator ----------------------------------------------------------------------------

def test_integrator_state_and_list():
    integrator = Integrator(analytic_settings())
    assert integrator.corrector_form == CorrectorForm.Pec
    integrator.corrector_form = CorrectorForm.Pece
    assert integrator.corrector_form == CorrectorForm.Pece
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del integrator.corrector_form
    assert integrator.settings.force_model.ephemeris_source == EphemerisSource.Analytical
    sat = Satellite()
    same = integrator.get_state_at_epoch(EPOCH, leo(), sat)
    assert (same.position.x, same.epoch) == (6878.0, EPOCH)
    state = integrator.get_state_at_epoch(at(600.0), leo(), sat)
    assert state.epoch == at(600.0) and state.reference_frame == ReferenceFrame.TEME
    ephemeris = integrator.get_states_at_epochs([at(300.0), at(600.0)], leo(), sat)
    assert (ephemeris.satellite_id, ephemeris.norad_id, ephemeris.number_of_states) == ("", 99999, 2)
    assert ephemeris.get_states()[1].position.x == pytest.approx(state.position.x, abs=1e-9)
    sat.id, sat.norad_id = "sat-1", 12345
    one = integrator.get_states_at_epochs([at(60.0)], leo(), sat)
    assert (one.satellite_id, one.norad_id, one.number_of_states) == ("sat-1", 12345, 1)
    assert integrator.invalidate_gj8_cache() is None


def test_integrator_errors():
    sat = Satellite()
    no_velocity = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(6878.0, 0.0, 0.0), None)
    settings = analytic_settings()
    with pytest.raises(ValueError, match="^Propagation requires a velocity state$"):
        Integrator(settings).get_state_at_epoch(at(60.0), no_velocity, sat)
    settings.step_size = 0.0
    with pytest.raises(RuntimeError, match="^Integrator step size 0 is not valid$"):
        Integrator(settings).get_state_at_epoch(at(60.0), leo(), sat)
    sun_centred = analytic_settings()
    force = sun_centred.force_model
    force.central_body = CelestialBody.Sun
    sun_centred.force_model = force
    with pytest.raises(RuntimeError, match="^State conversion failed because Only Earth is currently supported "
                                           "as central body$"):
        Integrator(sun_centred).get_state_at_epoch(at(60.0), leo(), sat)
    late = ModifiedJulianDate(57900, 0, UTC)  # after the end of the finals excerpt
    with pytest.raises(RuntimeError, match="^Earth-orientation data is unavailable for propagation: Finals 1980 "
                                           "lookup failed: "):
        Integrator(analytic_settings()).get_state_at_epoch(at(60.0, late), leo(late), sat)
    integrator = Integrator(analytic_settings())
    with pytest.raises(ValueError, match="^get_states_at_epochs requires at least one epoch$"):
        integrator.get_states_at_epochs([], leo(), sat)
    with pytest.raises(ValueError, match="^get_states_at_epochs requires strictly increasing epochs$"):
        integrator.get_states_at_epochs([at(60.0), at(60.0)], leo(), sat)
    with pytest.raises(TypeError, match="^argument 'satellite': "):
        integrator.get_state_at_epoch(at(60.0), leo(), "sat")


def test_integrator_releases_the_interpreter_lock():
    integrator = Integrator(analytic_settings())
    ticks = []
    done = threading.Event()

    def work():
        integrator.get_state_at_epoch(at(3 * 86400.0), leo(), Satellite())
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    while not done.is_set():
        ticks.append(1)
    worker.join()
    assert len(ticks) > 10
    assert done.is_set()


# ---- against an independent integration ----------------------------------------------------

def _reference_trajectory(state0, epoch_mjd_utc, seconds, extra=None, degree=36, bodies=True):
    """DOP853 (rtol 1e-12) of the reference force model from a TEME state at a UTC MJD."""
    from scipy.integrate import solve_ivp

    gravity = ref.Gravity(degree)
    finals = ref.Finals(DATA / "eop" / "finals.1980") if extra is None else extra["finals"]
    tt_minus_utc = (36.0 if extra is None else extra["tai_utc"]) + 32.184

    def rhs(t, y):
        mjd_utc = epoch_mjd_utc + t / 86400.0
        rotation = ref.earth_rotation(finals, mjd_utc)
        r, v = y[:3], y[3:]
        a = rotation.T @ gravity.body_fixed(rotation @ r)
        if bodies:
            days_tt = mjd_utc + tt_minus_utc / 86400.0 - 51544.5
            a = a + ref.third_body(r, ref.sun_position(days_tt), ref.MU_SUN)
            a = a + ref.third_body(r, ref.moon_position(days_tt), ref.MU_MOON)
        if extra is not None and "drag" in extra:
            a = a + extra["drag"](mjd_utc, rotation, r, v)
        return np.concatenate([v, a])

    solution = solve_ivp(rhs, (0.0, seconds), state0, method="DOP853", rtol=1e-12, atol=1e-12)
    assert solution.success
    return solution.y[:, -1]


# 260 minutes: 15600e9 ns is 15600.000000000002 s as a double, a remainder of rounding after 65
# Dormand-Prince intervals of 240 s.
@pytest.mark.parametrize("make_settings, seconds", [
    (lambda: analytic_settings(), 6 * 3600.0),
    (lambda: IntegratorSettings.new_dp54(PerformancePriority.Precision), 6 * 3600.0),
    (lambda: IntegratorSettings.new_dp54(PerformancePriority.Precision), 260 * 60.0),
], ids=["GaussJackson8", "DormandPrince54", "DormandPrince54-260min"])
def test_full_field_and_third_bodies_match_an_independent_integration(make_settings, seconds):
    settings = make_settings()
    force = settings.force_model
    force.ephemeris_source = EphemerisSource.Analytical
    force.include_drag = force.include_tides = force.use_srp = False
    settings.force_model = force
    start = leo(radius=6878.0)
    result = Integrator(settings).get_state_at_epoch(at(seconds), start, Satellite())
    y0 = np.array([start.position.x, start.position.y, start.position.z,
                   start.velocity.x, start.velocity.y, start.velocity.z])
    expected = _reference_trajectory(y0, 57735.0, seconds)
    got = np.array([result.position.x, result.position.y, result.position.z])
    assert np.linalg.norm(got - expected[:3]) < 1e-3


ISS_CHILD = textwrap.dedent(r"""
    import json, sys
    from velunor.bodies import Satellite
    from velunor.elements import TLE
    from velunor.enums import DragModel, IntegratorType, PerformancePriority
    from velunor.propagation import Integrator, IntegratorSettings
    from velunor.time import TimeSpan
    lines = open(sys.argv[1]).read().splitlines()
    i = next(k for k, line in enumerate(lines) if line.strip() == "ISS (ZARYA)")
    state = TLE(lines[i + 1], lines[i + 2]).cartesian_state
    targets = [state.epoch + TimeSpan.from_minutes(m) for m in json.loads(sys.argv[2])]
    sat = Satellite()
    out = {}
    for priority in ("Speed", "Balanced", "Precision", "Precision NRLMSISE00"):
        for kind in ("GaussJackson8", "DormandPrince54", "RungeKutta4"):
            settings = IntegratorSettings(getattr(PerformancePriority, priority.split()[0]))
            settings.integrator_type = getattr(IntegratorType, kind)
            if priority.endswith("NRLMSISE00"):
                force = settings.force_model
                force.drag_model = DragModel.NRLMSISE00
                settings.force_model = force
            xyz = lambda s: [s.position.x, s.position.y, s.position.z]
            try:
                single = [xyz(Integrator(settings).get_state_at_epoch(t, state, sat)) for t in targets]
                listed = [xyz(s) for s in Integrator(settings).get_states_at_epochs(targets, state, sat).get_states()]
                out[f"{priority} {kind}"] = {"single": single, "listed": listed}
            except Exception as error:
                out[f"{priority} {kind}"] = {"error": f"{type(error).__name__}: {error}"}
    print(json.dumps(out))
""")


def test_every_preset_reaches_every_epoch_of_the_iss(tmp_path):
    # The ISS set of the CelesTrak stations file of 2026-05-30 and its osculating state, in a data
    # directory of that week. +260 min is a Dormand-Prince walk that ends on a remainder of rounding
    # (15600.000000000002 s); the list straddles the state's epoch.
    from filter_scenarios import pass_data_directory

    minutes = [-90.0, -1.0, 17.5, 97.0, 260.0]
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(pass_data_directory(tmp_path)),
               VELUNOR_DATA_AUTO_UPDATE="false")
    import json
    child = subprocess.run([sys.executable, "-c", ISS_CHILD, str(DATA / "tle" / "stations_2026-05-30.tle"),
                            json.dumps(minutes)], env=env, capture_output=True, text=True, timeout=600)
    assert child.returncode == 0, child.stderr
    results = json.loads(child.stdout)
    # The directory holds no JacchiaBowman2008 index files (nor do real ones reach 2026 here): the
    # Precision preset's drag refuses to run on made-up indices, naming the file; with NRLMSISE-00
    # drag it reaches every epoch.
    errors = {name: r.pop("error") for name, r in list(results.items()) if "error" in r}
    assert set(errors) == {f"Precision {kind}" for kind in ("GaussJackson8", "DormandPrince54", "RungeKutta4")}
    for text in errors.values():
        assert "JacchiaBowman2008 drag needs SOLFSMY.TXT" in text and 'ensure_data_file("SOLFSMY.TXT")' in text
    results = {name: r for name, r in results.items() if r}
    for name, r in results.items():
        # One pass over the list gives each epoch's own propagation (bit for bit in the core).
        assert np.max(np.abs(np.array(r["listed"]) - np.array(r["single"]))) <= 1e-9, name
    # The two Precision integrators agree on the real orbit: measured 2.5e-5 km at +260 min.
    gj8 = np.array(results["Precision NRLMSISE00 GaussJackson8"]["single"])
    dp54 = np.array(results["Precision NRLMSISE00 DormandPrince54"]["single"])
    assert np.max(np.linalg.norm(gj8 - dp54, axis=1)) < 1e-3


DRAG_CHILD = textwrap.dedent(r"""
    import json, sys
    import velunor
    from velunor.bodies import Satellite
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import EphemerisSource, PerformancePriority, ReferenceFrame, TimeSystem
    from velunor.propagation import Integrator, IntegratorSettings
    from velunor.time import ModifiedJulianDate
    start = ModifiedJulianDate(61145, 0, TimeSystem.UTC)
    y0 = json.loads(sys.argv[1])
    state = CartesianState(start, ReferenceFrame.TEME, CartesianVector(*y0[:3]), CartesianVector(*y0[3:]))
    settings = IntegratorSettings(PerformancePriority.Balanced)
    force = settings.force_model
    force.ephemeris_source = EphemerisSource.Analytical
    force.third_bodies = []
    force.include_tides = False
    force.use_srp = False
    force.gravity_order = 4
    settings.force_model = force
    sat = Satellite()
    sat.drag_area = 50.0
    target = ModifiedJulianDate(61145, 6 * 3600 * 10**9, TimeSystem.UTC)
    out = Integrator(settings).get_state_at_epoch(target, state, sat)
    print(json.dumps([out.position.x, out.position.y, out.position.z]))
""")


def _space_weather_rows():
    rows = {}
    lines = (DATA / "eop" / "space-weather.csv").read_text().splitlines()
    header = lines[0].split(",")
    for line in lines[1:]:
        cells = dict(zip(header, line.split(",")))
        if cells["F10.7_DATA_TYPE"] != "OBS":
            continue
        y, m, d = (int(x) for x in cells["DATE"].split("-"))
        mjd = 367 * y - (7 * (y + (m + 9) // 12)) // 4 + (275 * m) // 9 + d - 678987
        rows[mjd] = cells
    return rows


def _msis_inputs(rows, mjd_utc):
    """F10.7 of the previous day, 81-day centred F10.7 and daily Ap of the day, and the ap history
    of the slots t, t-3h, ..., t-57h, each from its own day (observed values)."""
    day = math.floor(mjd_utc)
    slot = int((mjd_utc - day) * 8)
    samples = []
    for k in range(20):
        s = day * 8 + slot - k
        samples.append(float(rows[s // 8][f"AP{s % 8 + 1}"]))
    aps = [float(rows[day]["AP_AVG"]), *samples[:4], sum(samples[4:12]) / 8, sum(samples[12:20]) / 8]
    return float(rows[day - 1]["F10.7_OBS"]), float(rows[day]["F10.7_OBS_CENTER81"]), aps


def test_nrlmsise_drag_matches_pymsis_with_real_space_weather(tmp_path):
    pymsis = pytest.importorskip("pymsis")
    data = tmp_path / "data"
    data.mkdir()
    (data / "finals.1980").write_bytes((DATA / "integrator" / "finals.1980").read_bytes())
    (data / "tai-utc.dat").write_bytes((DATA / "eop" / "tai-utc.dat").read_bytes())
    (data / "space-weather.csv").write_bytes((DATA / "eop" / "space-weather.csv").read_bytes())
    radius = 6378.136 + 400.0
    v = math.sqrt(ref.EGM96_GM / radius)
    inc = math.radians(51.6)
    y0 = np.array([radius, 0.0, 0.0, 0.0, v * math.cos(inc), v * math.sin(inc)])
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data), VELUNOR_DATA_AUTO_UPDATE="false")
    import json
    child = subprocess.run([sys.executable, "-c", DRAG_CHILD, json.dumps(list(y0))], env=env,
                           capture_output=True, text=True, timeout=300)
    assert child.returncode == 0, child.stderr
    got = np.array(json.loads(child.stdout))

    rows = _space_weather_rows()
    area_mass = 50.0 / 1000.0

    def drag(mjd_utc, rotation, r, v):
        r_e = rotation @ r
        v_r = rotation @ v
        v_e = np.array([v_r[0] + ref.OMEGA_EARTH * r_e[1], v_r[1] - ref.OMEGA_EARTH * r_e[0], v_r[2]])
        norm = np.linalg.norm(r_e)
        s = r_e[2] / norm
        lat = math.degrees(math.asin(s))
        lon = math.degrees(math.atan2(r_e[1], r_e[0]))
        alt = norm - 6378.136 * math.sqrt(0.9933056200098587 / (1.0 - 0.0066943799901413165 * (1.0 - s * s)))
        f107, f107a, aps = _msis_inputs(rows, mjd_utc)
        date = np.datetime64("1858-11-17") + np.timedelta64(round(mjd_utc * 86400e6), "us")
        density = pymsis.calculate(np.array([date]), lon, lat, alt, [f107], [f107a], [aps], version=0,
                                   geomagnetic_activity=-1)[..., 0].item()
        speed = np.linalg.norm(v_e)
        return rotation.T @ (-0.5 * density * 2.2 * area_mass * speed * v_e * 1000.0)

    finals = ref.Finals(DATA / "integrator" / "finals.1980")
    expected = _reference_trajectory(y0, 61145.0, 6 * 3600.0, degree=4, bodies=False,
                                     extra={"finals": finals, "tai_utc": 37.0, "drag": drag})
    no_drag = _reference_trajectory(y0, 61145.0, 6 * 3600.0, degree=4, bodies=False,
                                    extra={"finals": finals, "tai_utc": 37.0})
    assert np.linalg.norm(expected[:3] - no_drag[:3]) > 1.0  # drag matters at this level
    assert np.linalg.norm(got - expected[:3]) < 0.03


# ---- BatchIntegrator -----------------------------------------------------------------------

def test_batch_integrator_without_satellites():
    batch = BatchIntegrator(PerformancePriority.Speed, drag=False)
    assert (batch.len, batch.is_empty) == (0, True)
    with pytest.raises(RuntimeError, match="^BatchIntegrator failed for every satellite: $"):
        batch.propagate_ephemeris(EPOCH, at(60.0), TimeSpan(0, 30 * 10**9), ReferenceFrame.TEME,
                                  DevicePreference.CPU)
    sat = Satellite()
    sat.id = "no-orbit"
    with pytest.raises(ValueError, match="^Satellite 'no-orbit' has no Cartesian state; BatchIntegrator requires "
                                         "one per satellite$"):
        batch.add_satellite(sat)
    assert batch.len == 0


BATCH_CHILD = textwrap.dedent(r"""
    import math
    import velunor
    from velunor.bodies import Satellite
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import DevicePreference, PerformancePriority, ReferenceFrame, TimeSystem
    from velunor.propagation import BatchIntegrator, Integrator, IntegratorSettings
    from velunor.time import ModifiedJulianDate, TimeSpan

    def check(condition, what):
        if not condition:
            raise SystemExit(what)

    start = ModifiedJulianDate(57540, 0, TimeSystem.UTC)
    def sat(name, radius):
        s = Satellite()
        s.id = name
        v = math.sqrt(398600.4415 / radius)
        s.cartesian_state = CartesianState(start, ReferenceFrame.TEME, CartesianVector(radius, 0.0, 0.0),
                                           CartesianVector(0.0, v * 0.6, v * 0.8))
        return s
    end = ModifiedJulianDate(57540, 100 * 10**9, TimeSystem.UTC)
    step = TimeSpan(0, 30 * 10**9)
    batch = BatchIntegrator(PerformancePriority.Balanced, drag=False)
    for s in (sat("a", 6878.0), sat("b", 7200.0), sat("a", 7500.0)):
        batch.add_satellite(s)
    broken = Satellite()
    broken.id = "broken"
    broken.cartesian_state = CartesianState(start, ReferenceFrame.TEME, CartesianVector(7000.0, 0.0, 0.0), None)
    batch.add_satellite(broken)
    check(batch.len == 4 and not batch.is_empty, "roster")
    result = batch.propagate_ephemeris(start, end, step, ReferenceFrame.TEME, DevicePreference.CPU)
    check(sorted(result) == ["a", "b"], f"keys {sorted(result)}")
    epochs = [(s.epoch.days, s.epoch.nanoseconds) for s in result["b"].get_states()]
    check(epochs == [(57540, k * 30 * 10**9) for k in range(4)] + [(57540, 100 * 10**9)], f"grid {epochs}")
    check(result["a"].get_states()[0].position.x == 7500.0, "a later id replaces an earlier one")
    # Each grid state equals one Integrator marching the same grid with the same settings.
    single = Integrator(IntegratorSettings(PerformancePriority.Balanced))
    state = sat("b", 7200.0).cartesian_state
    for k, target in enumerate([ModifiedJulianDate(57540, k * 30 * 10**9, TimeSystem.UTC) for k in (1, 2, 3)]
                               + [end]):
        state = single.get_state_at_epoch(target, state, Satellite())
        got = result["b"].get_states()[k + 1].position
        check(abs(got.x - state.position.x) < 1e-6 and abs(got.y - state.position.y) < 1e-6, f"state {k}")
    # Another frame; Auto without a GPU runs on the processor.
    itrf = batch.propagate_ephemeris(start, end, step, ReferenceFrame.ITRF, DevicePreference.Auto)
    check(itrf["b"].get_states()[-1].reference_frame == ReferenceFrame.ITRF, "frame")
    converted = result["b"].get_states()[-1].to_reference_frame(ReferenceFrame.ITRF, PerformancePriority.Speed)
    check(abs(converted.position.x - itrf["b"].get_states()[-1].position.x) < 1e-6, "rotation cache")
    for device, text in [(DevicePreference.GPU, "No GPU is available for propagation")]:
        try:
            batch.propagate_ephemeris(start, end, step, ReferenceFrame.TEME, device)
            raise SystemExit("GPU without a device succeeded")
        except RuntimeError as error:
            check(str(error).startswith("BatchIntegrator failed for every satellite: a: " + text + "; b: "),
                  str(error))
    precise = BatchIntegrator(PerformancePriority.Precision)
    precise.add_satellite(sat("c", 6878.0))
    try:
        precise.propagate_ephemeris(start, end, step, ReferenceFrame.TEME, DevicePreference.GPU)
        raise SystemExit("GPU with JB2008 drag succeeded")
    except RuntimeError as error:
        check(str(error) == "BatchIntegrator failed for every satellite: c: GPU propagation does not support drag "
              "model JacchiaBowman2008 (GPU supports NRLMSISE-00 only in Phase 2)", str(error))
    for bad, text in [(TimeSpan(0, 0), "0"), (TimeSpan(0, -1), "-0.000000001")]:
        try:
            batch.propagate_ephemeris(start, end, bad, ReferenceFrame.TEME, DevicePreference.CPU)
            raise SystemExit("bad step succeeded")
        except RuntimeError as error:
            check(str(error).startswith(f"BatchIntegrator failed for every satellite: a: Integrator step size {text} "
                                        "is not valid"), str(error))
    # End before start: the roster state and the state at end.
    back = batch.propagate_ephemeris(end, start, step, ReferenceFrame.TEME, DevicePreference.CPU)
    check(back["b"].number_of_states == 2, "end before start")
    # RIC is refused for every satellite.
    try:
        batch.propagate_ephemeris(start, end, step, ReferenceFrame.RIC, DevicePreference.CPU)
        raise SystemExit("RIC succeeded")
    except RuntimeError as error:
        check("a: State conversion failed because" in str(error), str(error))
    # A grid beyond the limit of epochs per satellite fails every entry.
    try:
        batch.propagate_ephemeris(start, ModifiedJulianDate(57560, 0, TimeSystem.UTC), TimeSpan(0, 10**5),
                                  ReferenceFrame.TEME, DevicePreference.CPU)
        raise SystemExit("huge grid succeeded")
    except RuntimeError as error:
        check("a: BatchIntegrator grid of 17280000000 epochs exceeds the limit of 10000000 epochs per satellite"
              in str(error), str(error))
    print("ok")
""")


def test_batch_integrator_in_a_data_directory_with_sun_and_moon_tables():
    # The presets read the tabulated Sun and Moon: tests/data/sun_moon holds them with the
    # Earth-orientation tables of 2015-2017 (no space-weather file: NRLMSISE-00 runs on its
    # quiet defaults).
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(DATA / "sun_moon"), VELUNOR_DATA_AUTO_UPDATE="false",
               VELUNOR_DATA_URL_SW_ALL="http://127.0.0.1:9/space-weather.csv",
               VELUNOR_DATA_URL_SOLFSMY="http://127.0.0.1:9/SOLFSMY.TXT",
               VELUNOR_DATA_URL_DTC="http://127.0.0.1:9/DTCFILE.TXT")
    child = subprocess.run([sys.executable, "-c", BATCH_CHILD], env=env, capture_output=True, text=True,
                           timeout=300)
    assert child.returncode == 0, child.stderr + child.stdout
    assert child.stdout.strip().endswith("ok")


def test_batch_epoch_difference_without_tables_fails_every_entry(tmp_path):
    code = textwrap.dedent(r"""
        import velunor
        from velunor.bodies import Satellite
        from velunor.elements import CartesianState, CartesianVector
        from velunor.enums import DevicePreference, PerformancePriority, ReferenceFrame, TimeSystem
        from velunor.propagation import BatchIntegrator
        from velunor.time import ModifiedJulianDate, TimeSpan
        start = ModifiedJulianDate(57540, 0, TimeSystem.UTC)
        batch = BatchIntegrator(PerformancePriority.Speed, drag=False)
        for name in ("x", "y"):
            s = Satellite()
            s.id = name
            s.cartesian_state = CartesianState(start, ReferenceFrame.TEME, CartesianVector(7000.0, 0.0, 0.0),
                                               CartesianVector(0.0, 7.5, 0.0))
            batch.add_satellite(s)
        try:
            batch.propagate_ephemeris(start, ModifiedJulianDate(57540, 10**12, TimeSystem.TAI),
                                      TimeSpan(0, 60 * 10**9), ReferenceFrame.TEME, DevicePreference.CPU)
        except RuntimeError as error:
            print(error)
    """)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(tmp_path), VELUNOR_DATA_AUTO_UPDATE="false",
               VELUNOR_DATA_URL_TAI_UTC="http://127.0.0.1:9/tai-utc.dat")
    child = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)
    reason = ("Leap-second data is unavailable for propagation: the time from 2016-06-01T00:00:00.000000000Z to "
              "2016-06-01T00:16:40.000000000 TAI needs TAI-UTC: Data file tai-utc.dat is not available at "
              f"{tmp_path / 'tai-utc.dat'}: No such file or directory. Run velunor.data.load_data_files() first or "
              "configure VELUNOR_ASSET_DIRECTORY/VELUNOR_DATA_DIR.")
    assert child.stdout.strip() == f"BatchIntegrator failed for every satellite: x: {reason}; y: {reason}", (
        child.stderr)


# ---- physical limits -------------------------------------------------------------------------

def _surface_arrival(r0, speed, radius=6378.135):
    """Seconds for a radial two-body fall from r0 (km) at `speed` (km/s) inward to `radius` (km,
    by default the surface), from the energy integral by scipy's quad."""
    from scipy.integrate import quad
    mu = ref.EGM96_GM
    seconds, _ = quad(lambda r: 1.0 / math.sqrt(speed * speed + 2.0 * mu * (1.0 / r - 1.0 / r0)), radius, r0)
    return seconds


@pytest.mark.parametrize("kind", ["RungeKutta4", "DormandPrince54", "GaussJackson8"])
def test_a_state_aimed_into_the_earth_ends_decayed_at_the_step_that_meets_the_surface(kind):
    # Straight down from 7000 km at 7 km/s along the equator, 10-s steps, an hour asked for. The
    # fall reaches the surface at the time of the energy integral (the field's J2 pulls it in 5 ms
    # sooner, the Moon by far less); the decay is reported at the surface crossing found inside the
    # step that ends below it (to a millisecond: under 10 m of the fall), not at that step's end,
    # which lay up to 70 km down.
    settings = analytic_settings()
    settings.integrator_type = getattr(IntegratorType, kind)
    settings.step_size = 10.0
    state = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(7000.0, 0.0, 0.0),
                           CartesianVector(-7.0, 0.0, 0.0))
    with pytest.raises(RuntimeError) as caught:
        Integrator(settings).get_state_at_epoch(at(3600.0), state, Satellite())
    text = str(caught.value)
    match = __import__("re").fullmatch(
        r"integrator reached a decayed state: geodetic altitude (-\d+\.\d{3}) km at "
        r"2016-12-13T00:(\d\d):(\d\d\.\d+)Z? is below the Earth's surface \(the reference ellipsoid\)",
        text)
    assert match, text
    altitude, minutes, seconds = float(match[1]), int(match[2]), float(match[3])
    assert -0.01 < altitude <= 0.0
    arrival = _surface_arrival(7000.0, 7.0)  # 84.439 s
    assert abs(60.0 * minutes + seconds - arrival) < 0.02
    # An integration that ends above the ground succeeds, however close the ground lies past its
    # end: Gauss-Jackson's lattice steps over the end to a node up to a step beyond it, below the
    # surface here, which once failed it as decayed. The state is where the fall is at that time
    # (the energy integral again: its radius is reached at the epoch asked, within J2's 5 ms).
    for before in (5.0, 0.5, 0.05):
        end = Integrator(settings).get_state_at_epoch(at(arrival - before), state, Satellite())
        radius = math.hypot(*end.position.as_tuple())
        assert radius > 6378.135, (before, radius)
        assert abs(_surface_arrival(7000.0, 7.0, radius) - (arrival - before)) < 0.01, before


DECAY_CHILD = textwrap.dedent(r"""
    import json, sys
    from velunor.bodies import Satellite
    from velunor.elements import TLE
    from velunor.enums import EphemerisSource, IntegratorType, PerformancePriority
    from velunor.propagation import Integrator, IntegratorSettings
    from velunor.time import TimeSpan
    line1, line2 = open(sys.argv[1]).read().splitlines()
    state = TLE(line1, line2).cartesian_state
    found = []
    for kind, step in json.loads(sys.argv[2]):
        settings = IntegratorSettings(PerformancePriority.Balanced)
        settings.integrator_type = getattr(IntegratorType, kind)
        settings.step_size = step
        force = settings.force_model
        force.ephemeris_source = EphemerisSource.Analytical
        settings.force_model = force
        sat = Satellite()
        sat.mass, sat.drag_area = 1000.0, 10.0
        try:
            out = Integrator(settings).get_state_at_epoch(state.epoch + TimeSpan.from_hours(6.0), state, sat)
            found.append(f"state {out.position.x} {out.position.y} {out.position.z}")
        except Exception as error:
            found.append(f"{type(error).__name__} {error}")
    print(json.dumps(found))
""")

# (integrator, step size in s, largest difference in s of its surface crossing from Dormand-Prince's).
# Measured: Gauss-Jackson 8 0.017 s; Runge-Kutta 4 at 240 s 0 (its steps near a 130-km perigee
# sample the dense atmosphere 100 km below the orbit, do not resolve their own change and are all
# taken by Dormand-Prince; before, the first such step lost five sixths of the speed and reported
# the decay at 02:06:48, 92 minutes early and 462 km down); at 10 s 0.137 s (converging at fourth
# order: 11 s early at 30 s, 168 s at 60 s, which is Runge-Kutta 4's own error in the drag of the
# last orbit; at 10 s, before, the stiff drag of the last minute threw the state out to 5e6 km).
REENTRY_CASES = [("GaussJackson8", 240.0, 0.5), ("RungeKutta4", 240.0, 0.5), ("RungeKutta4", 10.0, 0.5)]


def test_a_real_reentering_set_ends_decayed_at_the_surface_crossing():
    # Object 39187 of 2013-09-25 (epoch 01:58:48 UTC, perigee 127 km, n' = 0.186 rev/day²), under
    # NRLMSISE-00 with the space weather of those days and a 10 m²/1000 kg spacecraft. The
    # integration meets the surface within the six hours asked and must stop at the crossing
    # instead of flying on through the Earth, every integrator at the same crossing within what its
    # accuracy allows. Gauss-Jackson's multistep formulas turn unstable in the dense atmosphere
    # below ~60 km, and fixed Runge-Kutta 4 steps stiff there: they must hand over rather than
    # diverge. python-sgp4 2.27 reports this set decayed (error 6) at +1650 min; its B* is a tenth
    # of this spacecraft's ballistic coefficient and its density a static profile, so only the
    # order is comparable: with B = 12.74·B* both integrators reach the surface at +654 min, the
    # same day.
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(DATA / "decay"), VELUNOR_DATA_AUTO_UPDATE="false")
    cases = [("DormandPrince54", 240.0)] + [(kind, step) for kind, step, _ in REENTRY_CASES]
    child = subprocess.run([sys.executable, "-c", DECAY_CHILD, str(DATA / "decay" / "39187_2013-09-25.tle"),
                            json.dumps(cases)], env=env, capture_output=True, text=True, timeout=300)
    assert child.returncode == 0, child.stderr
    crossings = []
    for (kind, step), text in zip(cases, json.loads(child.stdout.splitlines()[-1])):
        match = __import__("re").fullmatch(
            r"RuntimeError integrator reached a decayed state: geodetic altitude (-\d+\.\d{3}) km at "
            r"2013-09-25T03:(\d\d):(\d\d\.\d+)Z is below the Earth's surface \(the reference "
            r"ellipsoid\)", text)
        assert match, (kind, step, text)
        # Within a millisecond of the crossing: under 10 m down.
        assert -0.01 < float(match[1]) <= 0.0, (kind, step, text)
        crossings.append(60.0 * int(match[2]) + float(match[3]))
    assert 38 * 60 < crossings[0] < 40 * 60, crossings  # 03:39:04.07
    for (kind, step, bound), crossing in zip(REENTRY_CASES, crossings[1:]):
        assert abs(crossing - crossings[0]) < bound, (kind, step, crossing, crossings[0])


JB2008_CHILD = textwrap.dedent(r"""
    import math, sys
    import velunor
    from velunor.bodies import Satellite
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import EphemerisSource, PerformancePriority, ReferenceFrame, TimeSystem
    from velunor.propagation import Integrator, IntegratorSettings
    from velunor.time import ModifiedJulianDate, TimeSpan
    settings = IntegratorSettings(PerformancePriority.Precision)  # JacchiaBowman2008 drag
    force = settings.force_model
    force.ephemeris_source = EphemerisSource.Analytical
    settings.force_model = force
    r = 6378.137 + 400.0
    v = math.sqrt(398600.4415 / r)
    for days, ns in [(50645, 0), (50650, 0), (50649, 6 * 3600 * 10**9)]:
        epoch = ModifiedJulianDate(days, ns, TimeSystem.UTC)
        state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(r, 0.0, 0.0),
                               CartesianVector(0.0, v * 0.6, v * 0.8))
        try:
            Integrator(settings).get_state_at_epoch(epoch + TimeSpan.from_seconds(120.0), state, Satellite())
            print("ok")
        except Exception as error:
            print(type(error).__name__, error)
""")


def test_jb2008_drag_fails_past_the_last_day_of_its_index_files(tmp_path):
    # The SOLFSMY.TXT and DTCFILE.TXT excerpts of tests/data/eop end on 1997-200 (MJD 50648) and
    # the finals excerpt of tests/data/jb2008_window covers MJD 50638..50655. The model reads
    # SOLFSMY.TXT for the UTC day before the epoch and DTCFILE.TXT for the epoch's own day: MJD 50645
    # is covered; 50650 needs SOLFSMY day 50649; 50649.25 has its SOLFSMY day but needs DTC day 50649.
    for name in ("SOLFSMY.TXT", "DTCFILE.TXT", "tai-utc.dat"):
        (tmp_path / name).write_bytes((DATA / "eop" / name).read_bytes())
    (tmp_path / "finals.1980").write_bytes((DATA / "jb2008_window" / "finals.1980").read_bytes())
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(tmp_path), VELUNOR_DATA_AUTO_UPDATE="false")
    child = subprocess.run([sys.executable, "-c", JB2008_CHILD], env=env, capture_output=True, text=True,
                           timeout=300)
    assert child.returncode == 0, child.stderr
    lines = child.stdout.splitlines()
    prefix = "RuntimeError Space-weather data is unavailable for propagation: "
    assert lines[0] == "ok"
    assert lines[1] == (prefix + "SOLFSMY.TXT lookup failed: Stale or limited space weather data cannot support "
                        "50649. MJD must be between 50449 and 50648.")
    assert lines[2] == (prefix + "DTCFILE.TXT lookup failed: Stale or limited space weather data cannot support "
                        "50649.25. MJD must be between 50449 and 50648.")
