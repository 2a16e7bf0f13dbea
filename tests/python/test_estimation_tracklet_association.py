"""Tracklet coverage, association and correlation from Python: the RegimeCascade strategy on real
interleaved frames (tests/data/tracklets/cascade_frames.txt), the coverage methods of Tracklet on a real
ASTRA 1KR arc (tests/data/tracklets/coverage_association.txt, python-sgp4 references), the frame and
report classes with their texts and failures, the association configuration's surface, and the
result classes that Python cannot construct."""

import math
from pathlib import Path

import pytest

from velunor.bodies import Satellite, Sensor, SensorConstraints
from velunor.elements import TLE, CartesianState, CartesianVector, TopocentricElements, TopocentricState, Tracklet
from velunor.enums import ReferenceFrame, TimeSystem, TrackletFormation, TrackletModality
from velunor.estimation import (Observation, TrackCoverageFrame, TrackCoverageReport, TrackletAssociation,
                                TrackletAssociationConfig, TrackletCorrelation, TrackletCorrelationReport,
                                TrackletFormationConfig, TrackletResidual)
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).parent / ".." / "data" / "tracklets"
FIXTURE = DATA / "coverage_association.txt"


def load():
    tles, arcs, angles = {}, {}, {}
    for line in FIXTURE.read_text().splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "tle":
            name, l1, l2 = (field.strip() for field in rest.split("|"))
            tles[name] = (l1, l2)
        elif kind == "obs":
            arc, days, ns, *numbers = rest.split()
            arcs.setdefault(arc, []).append((int(days), int(ns), *map(float, numbers)))
        elif kind == "angle":
            arc, frame, name, value = rest.split()
            angles.setdefault((arc, name), []).append(float(value))
    return tles, arcs, angles


TLES, ARCS, ANGLES = load()


def satellite(name):
    s = Satellite.from_tle(TLE(*TLES[name]))
    s.id = name
    return s


def tracklet(arc="geo", reach=None, drop_angles=False):
    observations = []
    for days, ns, ra, dec, x, y, z, vx, vy, vz in ARCS[arc]:
        epoch = ModifiedJulianDate(days, ns, TimeSystem.UTC)
        origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(x, y, z), CartesianVector(vx, vy, vz))
        sensor = Sensor(4.848136811095359e-6)
        if reach is not None:
            sensor.constraints = SensorConstraints(maximum_target_angle=reach)
        elements = TopocentricElements(None, None) if drop_angles else TopocentricElements(ra, dec)
        observations.append(Observation(sensor, TopocentricState(epoch, elements, ReferenceFrame.TEME, origin)))
    return Tracklet("munich", observations, TrackletModality.OpticalAngles)


# ---- RegimeCascade through the formation call -----------------------------------------------------

def test_regime_cascade_gives_one_tracklet_per_object_and_window():
    sensor = Sensor(4.848136811095359e-6)
    observations, truth = [], {}
    for i, line in enumerate((DATA / "cascade_frames.txt").read_text().splitlines()):
        name, days, ns, ra, dec, x, y, z = line.split()
        epoch = ModifiedJulianDate(int(days), int(ns), TimeSystem.UTC)
        origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(float(x), float(y), float(z)), None)
        o = Observation(sensor, TopocentricState(epoch, TopocentricElements(float(ra), float(dec)),
                                                 ReferenceFrame.TEME, origin))
        o.id = f"d{i:03d}"
        truth[o.id] = (name, int(ns) < 41_000_000_000_000)
        observations.append(o)
    config = TrackletFormationConfig(TrackletFormation.regime_cascade(), 3, TimeSpan.from_seconds(600.0))
    report = Tracklet.get_formation_report(observations, config=config)
    assert report.orphans == []
    groups = [{truth[o.id] for o in t.observations} for t in report.tracklets]
    assert all(len(group) == 1 for group in groups)
    counts = {}
    for o in observations:
        counts[truth[o.id]] = counts.get(truth[o.id], 0) + 1
    assert sorted(next(iter(g)) for g in groups) == sorted(counts)  # five objects, then the four GEOs
    assert all(len(t) == counts[next(iter(g))] for t, g in zip(report.tracklets, groups))


# ---- Coverage ----------------------------------------------------------------------------------

def test_coverage_frames_of_a_real_arc():
    t = tracklet()
    frames = t.get_coverage_frames()
    assert len(frames) == 10
    first = frames[0]
    assert type(first) is TrackCoverageFrame
    assert first.epoch == t.start_epoch
    assert (first.observation_count, first.lane_half_angle) == (1, 0.0)
    assert first.coverage_half_angle == Tracklet.MINIMUM_COVERAGE_HALF_ANGLE
    assert repr(first) == (f"TrackCoverageFrame(epoch={first.epoch.to_iso()}, coverage_half_angle=0.017453, "
                           "lane_half_angle=0.000000, observations=1)")
    b = first.boresight
    assert math.isclose(b.x ** 2 + b.y ** 2 + b.z ** 2, 1.0, rel_tol=1e-15)
    # The frame's own look at ASTRA 1KR against python-sgp4's angle (our SGP4 state at the epoch).
    state = satellite("ASTRA_1KR").get_state_at_epoch(first.epoch)
    assert math.isclose(first.get_boresight_angle(state.position), ANGLES[("geo", "ASTRA_1KR")][0], abs_tol=1e-8)
    assert first.get_coverage(state.position)
    assert first.get_boresight_angle(first.observer_position) == math.inf
    assert not first.get_coverage(first.observer_position)


def test_coverage_reports_and_visibility():
    t = tracklet()
    own = t.get_coverage_report(satellite("ASTRA_1KR"))
    assert type(own) is TrackCoverageReport
    assert (own.tracklet_id, own.satellite_id, own.covered, own.observations_while_covered) == (
        t.id, "ASTRA_1KR", True, 10)
    assert (own.first_covered_epoch, own.last_covered_epoch) == (t.start_epoch, t.end_epoch)
    assert own.get_coverage_margin() < 0
    assert t.get_visibility(satellite("ASTRA_1KR"))
    far = t.get_coverage_report(satellite("ISS_(ZARYA)"))
    assert not far.covered and far.first_covered_epoch is None and far.observations_while_covered == 0
    assert math.isclose(far.minimum_boresight_angle, min(ANGLES[("geo", "ISS_(ZARYA)")]), abs_tol=1e-8)
    assert far.closest_epoch == t.start_epoch
    assert repr(far) == (f"TrackCoverageReport(satellite_id='ISS_(ZARYA)', covered=False, "
                         f"minimum_boresight_angle={far.minimum_boresight_angle:.6f}, observations_while_covered=0)")
    assert not t.get_visibility(satellite("ISS_(ZARYA)"))
    # A satellite with no readable state: never covered, inf margin.
    blank = Satellite()
    blank.id = "blank"
    report = t.get_coverage_report(blank)
    assert (report.covered, report.minimum_boresight_angle, report.closest_epoch) == (False, math.inf, None)
    assert report.coverage_half_angle_at_closest == 0.0
    assert report.get_coverage_margin() == math.inf


def test_crossing_between_frames():
    stare = tracklet("stare", reach=0.01)
    report = stare.get_coverage_report(satellite("ISS_(ZARYA)"))
    assert report.covered
    start, end = stare.start_epoch, stare.end_epoch
    assert start < report.first_covered_epoch <= report.last_covered_epoch < end
    assert report.observations_while_covered == 0
    assert report.coverage_half_angle_at_closest == 0.01


def test_coverage_failures():
    empty = Tracklet("S", [], TrackletModality.OpticalAngles)
    blind = tracklet(drop_angles=True)
    cases = [(empty, "an empty tracklet defines no covered volume"),
             (blind, f"tracklet {blind.id} reports no pointing on any measurement, so it defines no covered volume")]
    for t, text in cases:
        for call in (t.get_coverage_frames, lambda t=t: t.get_coverage_report(satellite("ASTRA_1KR"))):
            with pytest.raises(ValueError) as raised:
                call()
            assert str(raised.value) == text
        assert t.get_visibility(satellite("ASTRA_1KR")) is False
    with pytest.raises(TypeError) as raised:
        tracklet().get_coverage_report("ASTRA_1KR")
    assert str(raised.value) == "argument 'satellite': 'str' object cannot be cast as 'Satellite'"


# ---- Association configuration -------------------------------------------------------------------

DEFAULTS = {
    "angle": (1e-4, 1e-3, 1e-2), "angle_rate": (1e-7, 1e-6, 1e-5), "range": (5.0, 50.0, 500.0),
    "range_slope": (1e-3, 1e-2, 0.1), "range_rate": (1e-3, 1e-2, 0.1), "tdoa": (1.7e-5, 1.7e-4, 1.7e-3),
    "tdoa_slope": (3.3e-9, 3.3e-8, 3.3e-7), "fdoa": (None, None, None), "fdoa_slope": (None, None, None),
}


def cutoffs(config, family):
    return tuple(getattr(config, f"{level}_{family}") for level in ("high", "medium", "low"))


def test_default_configuration_reads_the_table():
    config = TrackletAssociationConfig.default()
    for family, expected in DEFAULTS.items():
        assert cutoffs(config, family) == expected


def test_constructor_sets_five_families_in_order():
    config = TrackletAssociationConfig((1.0, 2.0, 3.0), angle_rate=(4.0, 5.0, 6.0), range=(7.0, 8.0, 9.0),
                                       range_slope=(0.0, 0.5, 1.0), range_rate=(math.inf, 2.0, 1.0))
    assert cutoffs(config, "angle") == (1.0, 2.0, 3.0)
    assert cutoffs(config, "range_slope") == (0.0, 0.5, 1.0)  # the nesting is not checked
    assert cutoffs(config, "range_rate") == (math.inf, 2.0, 1.0)
    assert (config.high_tdoa, config.low_tdoa_slope) == (1.7e-5, 3.3e-7)
    assert cutoffs(config, "fdoa") == (None, None, None)


def test_setters_store_values_as_given():
    config = TrackletAssociationConfig.default()
    config.low_angle = 1e-5  # below medium: the nesting is not checked
    config.high_fdoa = 0.5
    config.low_fdoa_slope = 3
    assert (config.low_angle, config.high_fdoa, config.low_fdoa_slope) == (1e-5, 0.5, 3.0)
    config.high_fdoa = None
    assert config.high_fdoa is None


TRIPLE = (1.0, 2.0, 3.0)


@pytest.mark.parametrize("call, error, text", [
    (lambda: TrackletAssociationConfig(TRIPLE, TRIPLE, (5.0, 50.0), TRIPLE, TRIPLE), TypeError,
     "argument 'range': expected tuple of length 3, but got tuple of length 2"),
    (lambda: TrackletAssociationConfig([1.0, 2.0, 3.0], TRIPLE, TRIPLE, TRIPLE, TRIPLE), TypeError,
     "argument 'angle': 'list' object cannot be cast as 'tuple'"),
    (lambda: TrackletAssociationConfig(TRIPLE, TRIPLE, TRIPLE, TRIPLE, (1.0, "x", 3.0)), TypeError,
     "argument 'range_rate': must be real number, not str"),
    (lambda: TrackletAssociationConfig(TRIPLE, TRIPLE, TRIPLE, TRIPLE), TypeError,
     "TrackletAssociationConfig.__new__() missing 1 required positional argument: 'range_rate'"),
    (lambda: setattr(TrackletAssociationConfig.default(), "high_angle", None), TypeError,
     "argument 'value': must be real number, not NoneType"),
    (lambda: setattr(TrackletAssociationConfig.default(), "low_fdoa", "x"), TypeError,
     "argument 'value': must be real number, not str"),
    (lambda: delattr(TrackletAssociationConfig.default(), "high_angle"), AttributeError,
     "can't delete attribute"),
])
def test_configuration_errors(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text


@pytest.mark.parametrize("cls", [TrackletResidual, TrackletAssociation, TrackletCorrelation,
                                 TrackletCorrelationReport, TrackCoverageFrame, TrackCoverageReport])
def test_result_classes_cannot_be_created(cls):
    with pytest.raises(TypeError) as raised:
        cls()
    assert str(raised.value) == f"cannot create 'velunor.estimation.{cls.__name__}' instances"
