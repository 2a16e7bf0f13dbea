"""The two-satellite methods of Satellite: get_close_approach, get_proximity_report and
get_maneuver_event, against python-sgp4 2.27 on real pairs of the CelesTrak GP groups of 2026-05-30
(/work/shared/data/tle/celestrak_mirror_2026-05-30): ONEWEB-0521 and ONEWEB-0631 cross near the
pole, and so do ONEWEB-0012 and ONEWEB-0718, once in the day within 10 km; TERRASAR-X and TANDEM-X
fly in formation; TELSTAR 14R and TELSTAR 19V, and INTELSAT 30 and INTELSAT 31, are co-located in GEO
(geo.tle), closing at 2 m/s to 8 km. The peer's extremum is found by a 1-second scan of its own states and refined by
bounded Brent to 1e-5 s.
"""

import math

import numpy as np
import pytest
from scipy.optimize import minimize_scalar
from sgp4.api import Satrec

from velunor.bodies import Satellite
from velunor.elements import TLE
from velunor.enums import TimeSystem
from velunor.events import CloseApproach, ManeuverEvent, ProximityReport
from velunor.time import ModifiedJulianDate, TimeSpan

NS = 1_000_000_000
DAY = 61190  # 2026-05-30
JD0 = 2400000.5 + DAY

SETS = {
    "ONEWEB-0521": ("1 54139U 22138AC  26150.42188308  .00000004  00000+0 -22354-4 0  9990",
                    "2 54139  87.9162 308.4944 0002051  93.2901 266.8467 13.19726195174422"),
    "ONEWEB-0631": ("1 55171U 23004AH  26150.49813091 -.00000028  00000+0 -10384-3 0  9997",
                    "2 55171  87.9164 338.9559 0001837 105.4320 254.7016 13.18687769167344"),
    "ONEWEB-0012": ("1 44057U 19010A   26150.62188196  .00000034  00000+0  55930-4 0  9998",
                    "2 44057  87.9109 232.2723 0002248  90.2190 269.9198 13.16593746349256"),
    "ONEWEB-0718": ("1 56081U 23043AM  26150.39426780 -.00000052  00000+0 -17086-3 0  9998",
                    "2 56081  87.8996 262.7466 0001973 115.9743 244.1591 13.15550506154098"),
    "TERRASAR-X": ("1 31698U 07026A   26150.34141933  .00001204  00000+0  60517-4 0  9993",
                   "2 31698  97.4458 158.3023 0001860 101.5968 258.5476 15.19152389 50515"),
    "TANDEM-X": ("1 36605U 10030A   26150.40728882  .00001236  00000+0  62040-4 0  9994",
                 "2 36605  97.4447 158.3676 0001780  81.6936 278.4501 15.19152610883942"),
    "TELSTAR 14R": ("1 37602U 11021A   26150.56198360 -.00000268  00000+0  00000+0 0  9990",
                    "2 37602   0.0331  68.9244 0002685 359.6888 318.7907  1.00269985 55654"),
    "TELSTAR 19V": ("1 43562U 18059A   26150.56189693 -.00000268  00000+0  00000+0 0  9999",
                    "2 43562   0.0138 135.0617 0002778 330.3659 281.9347  1.00270855 28967"),
    "INTELSAT 30 (IS-30)": ("1 40271U 14062A   26150.48431800 -.00000139  00000+0  00000+0 0  9991",
                            "2 40271   0.0319  52.2211 0001074 353.2187 281.8633  1.00272345  6611"),
    "INTELSAT 31 (IS-31)": ("1 41581U 16035A   26150.34172500 -.00000139  00000+0  00000+0 0  9992",
                            "2 41581   0.0152 278.0376 0000772 334.0130  23.7883  1.00271763 36504"),
}


def utc(seconds):
    return ModifiedJulianDate(DAY, round(seconds * NS), TimeSystem.UTC)


def seconds_of(epoch):
    return (epoch.days - DAY) * 86400.0 + epoch.nanoseconds / NS


def satellite(name):
    return Satellite.from_tle(TLE(*SETS[name], name))


def cached(name, start=0.0, end=86400.0):
    sat = satellite(name)
    sat.cache_ephemeris(utc(start), utc(end), TimeSpan.from_seconds(60.0))
    return sat


def peer_extremum(a, b, sign=1.0):
    """(t, distance) of the smallest (sign 1) or largest (sign -1) separation over the day."""
    sa, sb = (Satrec.twoline2rv(*SETS[n]) for n in (a, b))

    def distance(t):
        _, ra, _ = sa.sgp4(JD0, t / 86400.0)
        _, rb, _ = sb.sgp4(JD0, t / 86400.0)
        return math.dist(ra, rb)

    ts = np.arange(0.0, 86401.0, 1.0)
    values = np.array([sign * distance(t) for t in ts])
    k = int(values.argmin())
    found = minimize_scalar(lambda t: sign * distance(t), bounds=(ts[max(k - 1, 0)], ts[min(k + 1, len(ts) - 1)]),
                            method="bounded", options={"xatol": 1e-5})
    return found.x, distance(found.x)


@pytest.mark.parametrize("a, b", [("TELSTAR 14R", "TELSTAR 19V"), ("INTELSAT 30 (IS-30)", "INTELSAT 31 (IS-31)")])
def test_slow_geo_approach_is_the_minimum_of_the_propagated_distance(a, b):
    # At 2 m/s the separation changes by millimetres over a minute, and the root of dr.dv on SGP4's
    # velocities lies 50 s (TELSTAR) and 11 s (INTELSAT) from the minimum of its positions' distance:
    # the time of closest approach is that minimum's, to 1 s.
    tca, distance = peer_extremum(a, b)
    for first, second in [(satellite(a), satellite(b)), (cached(a), cached(b))]:
        found = first.get_close_approach(second, utc(0.0), utc(86400.0), 20.0)
        assert abs(seconds_of(found.epoch) - tca) < 1.0
        assert abs(found.distance - distance) < 1e-5  # 1 cm


@pytest.fixture(scope="module")
def crossing():
    return peer_extremum("ONEWEB-0521", "ONEWEB-0631")


def test_close_approach_of_a_real_crossing_on_all_paths(crossing):
    tca, distance = crossing
    a, b = cached("ONEWEB-0521"), cached("ONEWEB-0631")
    # Direct screening of the two 60-second grids.
    direct = a.get_close_approach(b, utc(0.0), utc(86400.0), 10.0)
    assert isinstance(direct, CloseApproach)
    assert (direct.primary_id, direct.secondary_id) == ("ONEWEB-0521", "ONEWEB-0631")
    assert abs(direct.distance - distance) < 1e-3
    assert abs(seconds_of(direct.epoch) - tca) < 5e-3
    assert a.get_close_approach(b, utc(0.0), utc(86400.0), distance - 0.01) is None
    # Cached scan: the other grid is offset by 20 s, so the samples cannot be paired.
    shifted = cached("ONEWEB-0631", -20.0, 86440.0)
    scanned = a.get_close_approach(shifted, utc(0.0), utc(86400.0), 10.0)
    assert abs(scanned.distance - distance) < 1e-3
    assert abs(seconds_of(scanned.epoch) - tca) < 20e-3
    # General scan of propagated states around the crossing (no caches).
    general = satellite("ONEWEB-0521").get_close_approach(
        other=satellite("ONEWEB-0631"), start=utc(tca - 1000.0), end=utc(tca + 1300.0), distance_threshold=10.0)
    assert abs(general.distance - distance) < 1e-3
    assert abs(seconds_of(general.epoch) - tca) < 20e-3


def test_a_whole_day_without_caches_finds_a_crossing_between_samples():
    """Without caches the search samples propagated states through the day; the 3.67 km crossing
    lasts seconds between two samples and is found at any threshold that admits it, by the maneuver
    detector as well (it runs the same search)."""
    tca, distance = peer_extremum("ONEWEB-0012", "ONEWEB-0718")
    a, b = satellite("ONEWEB-0012"), satellite("ONEWEB-0718")
    for threshold in (10.0, 100.0):
        found = a.get_close_approach(b, utc(0.0), utc(86400.0), threshold)
        assert isinstance(found, CloseApproach)
        assert abs(found.distance - distance) < 1e-4
        assert abs(seconds_of(found.epoch) - tca) < 2e-3
    assert a.get_close_approach(b, utc(0.0), utc(86400.0), distance - 0.01) is None
    event = a.get_maneuver_event(b, utc(0.0), utc(86400.0), 10.0, 0.0)
    assert isinstance(event, ManeuverEvent) and event.epoch == found.epoch


def test_proximity_of_a_real_formation():
    t_min, d_min = peer_extremum("TERRASAR-X", "TANDEM-X")
    t_max, d_max = peer_extremum("TERRASAR-X", "TANDEM-X", -1.0)
    a, b = cached("TERRASAR-X"), cached("TANDEM-X")
    report = a.get_proximity_report(b, utc(0.0), utc(86400.0), 2.0)
    assert isinstance(report, ProximityReport) and len(report) == 1
    event = report.events[0]
    assert (event.primary_id, event.secondary_id) == ("TERRASAR-X", "TANDEM-X")
    assert (seconds_of(event.start_epoch), seconds_of(event.end_epoch)) == (0.0, 86400.0)
    assert abs(event.minimum_distance - d_min) < 1e-3
    assert abs(event.maximum_distance - d_max) < 5e-3
    assert report.minimum_distances == [event.minimum_distance]
    # A gate below the largest separation: a report, without events.
    apart = a.get_proximity_report(b, utc(0.0), utc(86400.0), d_max - 0.01)
    assert isinstance(apart, ProximityReport) and len(apart) == 0 and apart.distance_threshold == d_max - 0.01


def test_maneuver_events_of_identical_satellites():
    a = cached("ONEWEB-0521", 0.0, 3600.0)
    event = a.get_maneuver_event(a, utc(0.0), utc(3600.0), 1.0, 0.0)
    assert isinstance(event, ManeuverEvent)
    assert event.satellite_id == "ONEWEB-0521" and seconds_of(event.epoch) == 0.0
    assert (event.delta_v.x, event.delta_v.y, event.delta_v.z) == (0.0, 0.0, 0.0)
    assert a.get_maneuver_event(future_sat=a, start=utc(0.0), end=utc(3600.0), distance_threshold=1.0,
                                velocity_threshold=0.1) is None


@pytest.mark.parametrize("method", ["get_close_approach", "get_proximity_report", "get_maneuver_event"])
@pytest.mark.parametrize("threshold, start, end, text", [
    (math.nan, 0.0, 60.0, "distance_threshold must be finite and non-negative, got NaN"),
    (-2.5, 0.0, 60.0, "distance_threshold must be finite and non-negative, got -2.5"),
    (math.inf, 0.0, 60.0, "distance_threshold must be finite and non-negative, got inf"),
    (1.0, 60.0 + 1e-9, 60.0, "start epoch must be <= end epoch"),
])
def test_refused_windows_and_thresholds(method, threshold, start, end, text):
    # Each refusal names the argument it refuses.
    a, b = satellite("ONEWEB-0521"), satellite("ONEWEB-0631")
    extra = (0.0,) if method == "get_maneuver_event" else ()
    with pytest.raises(ValueError) as raised:
        getattr(a, method)(b, utc(start), utc(end), threshold, *extra)
    assert str(raised.value) == text


@pytest.mark.parametrize("method, names", [
    ("get_close_approach", ("other", "start", "end", "distance_threshold")),
    ("get_proximity_report", ("other", "start", "end", "distance_threshold")),
    ("get_maneuver_event", ("future_sat", "start", "end", "distance_threshold", "velocity_threshold")),
])
def test_argument_types_and_signatures(method, names):
    a, b = satellite("ONEWEB-0521"), satellite("ONEWEB-0631")
    assert getattr(Satellite, method).__text_signature__ == "($self, " + ", ".join(names) + ")"
    good = [b, utc(0.0), utc(60.0), 1.0, 0.0][:len(names)]
    for i, name in enumerate(names):
        bad = list(good)
        bad[i] = "x"
        with pytest.raises(TypeError, match=name):
            getattr(a, method)(*bad)


def test_searches_leave_both_satellites_as_they_were():
    a, b = cached("ONEWEB-0521", 0.0, 3600.0), satellite("ONEWEB-0631")
    epochs = a.ephemeris_epochs
    # b has no cache: the general scan propagates copies of both.
    a.get_close_approach(b, utc(0.0), utc(7200.0), 1e9)
    a.get_proximity_report(b, utc(0.0), utc(600.0), 1e9)
    assert b.ephemeris is None
    assert [seconds_of(e) for e in a.ephemeris_epochs] == [seconds_of(e) for e in epochs]
