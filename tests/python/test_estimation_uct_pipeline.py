"""UCTCandidateGenerator.generate end to end over a simulated night of four real geosynchronous objects
(tests/python/uct_pipeline_scenarios.py: two telescopes, tracklets every 80 minutes, survey singles,
junk, a conflicting repeated id; python-sgp4 as truth).

Each run happens in a child process whose data directory holds the 2026 Earth-orientation, leap-second,
space-weather and Sun and Moon tables of the night (the shared test directory's tables are of
2016-2017), and whose worker count is fixed before first use. This process builds the expected answer
from the same detections without the library: which object each id belongs to, python-sgp4 states at
the candidate epochs, and the catalog pairs that the association grading gives on python-sgp4
cross-line-of-sight distances."""

import collections
import os

import numpy as np
import pytest

import uct_pipeline_scenarios as ps

POSITION_KM = {"plain": 5.0, "ekf": 25.0, "catalog": 5.0, "coorbital": 5.0, "burn": 5.0, "wide": 5.0}
VELOCITY_KMS = {"plain": 1e-3, "ekf": 5e-3, "catalog": 1e-3, "coorbital": 1e-3, "burn": 1e-3, "wide": 1e-3}
CHI2_RANGE = (0.2, 3.0)
MIN_SHARE = 0.8


@pytest.fixture(scope="module")
def night_runs(tmp_path_factory):
    """variant, threads -> the child's report record (each run made once per module)."""
    data = ps.night_data_directory(tmp_path_factory.mktemp("uct_night"))
    cache = {}

    def run(variant, threads=0):
        key = (variant, threads)
        if key not in cache:
            cache[key] = ps.run_child(variant, threads, data)
        return cache[key]
    return run


@pytest.fixture(scope="module")
def satellites():
    return ps.load_satellites()


def scenario(variant, satellites):
    detections, catalog = ps.variant_detections(variant, satellites)
    truth = {d.id: d.truth for d in detections}
    sats = dict(satellites)
    sats.update(dict(ps.planted_objects(variant, satellites)[0]))
    return detections, catalog, truth, sats


def candidates_by_object(record, truth):
    """object name -> candidates whose associated observations all belong to it; asserts that no
    candidate mixes objects or holds junk."""
    by_object = collections.defaultdict(list)
    for c in record["candidates"]:
        owners = {truth[i] for i in c["associated"]}
        assert len(owners) == 1 and None not in owners, (
            f"candidate {c['satellite_id']} mixes {collections.Counter(truth[i] for i in c['associated'])}")
        by_object[owners.pop()].append(c)
    return by_object


def state_error(candidate, sat):
    """(position km, velocity km/s) distance of the candidate's TEME state from python-sgp4 at its epoch."""
    days, nanoseconds = candidate["epoch"]
    jd = days + ps.sc.MJD_OF_JD
    fr = nanoseconds / 86400e9
    r, v = ps.truth_state(sat, jd, fr)
    return (float(np.linalg.norm(np.array(candidate["position"]) - r)),
            float(np.linalg.norm(np.array(candidate["velocity"]) - v)))


def check_id_accounting(record, detections):
    """Every input id exactly once across candidates, catalog pairs and the unassociated list; the
    unassociated ids in input order."""
    first_seen = list(dict.fromkeys(d.id for d in detections))
    placed = [i for c in record["candidates"] for i in c["associated"]]
    placed += [pair[0] for pair in record["catalog_pairs"]]
    placed += record["unassociated"]
    assert sorted(placed) == sorted(first_seen)
    position = {i: k for k, i in enumerate(first_seen)}
    assert [position[i] for i in record["unassociated"]] == sorted(position[i] for i in record["unassociated"])


def check_candidates(variant, record, detections, truth, sats, expected_objects):
    by_object = candidates_by_object(record, truth)
    assert sorted(by_object) == sorted(expected_objects), {k: len(v) for k, v in by_object.items()}
    totals = collections.Counter(d.truth for d in detections if d.truth is not None)
    failures = []
    for name in expected_objects:
        assert len(by_object[name]) == 1, f"{name}: {len(by_object[name])} candidates"
        c = by_object[name][0]
        share = len(c["associated"]) / totals[name]
        dr, dv = state_error(c, sats[name])
        chi2 = c["chi2"]
        line = (f"{name}: {len(c['associated'])}/{totals[name]} observations ({share:.0%}), "
                f"position {dr:.3f} km, velocity {dv * 1e3:.4f} m/s, chi2 {chi2:.3f}")
        if share < MIN_SHARE or dr > POSITION_KM[variant] or dv > VELOCITY_KMS[variant]:
            failures.append(line)
        if not CHI2_RANGE[0] <= chi2 <= CHI2_RANGE[1]:
            failures.append(line)
    assert not failures, "\n".join(failures)
    return by_object


def check_leftovers(record, detections):
    """Junk and the conflicting repeated id are unassociated."""
    unassociated = set(record["unassociated"])
    leftovers = {d.id for d in detections if d.truth is None}
    assert leftovers <= unassociated, sorted(leftovers - unassociated)
    assert record["unassociated"].count("repeat@scope-south-survey") == 1


def without_times(record):
    out = dict(record)
    out.pop("walls", None)
    out.pop("refinement_walls", None)
    out.pop("threads", None)
    out["diagnostics"] = {k: v for k, v in record["diagnostics"].items() if not k.endswith("_duration")}
    return out


def test_every_object_one_accurate_candidate(night_runs, satellites):
    detections, _, truth, sats = scenario("plain", satellites)
    record = night_runs("plain")
    check_id_accounting(record, detections)
    check_leftovers(record, detections)
    check_candidates("plain", record, detections, truth, sats, ps.OBJECTS)
    assert record["catalog_pairs"] == []
    diagnostics = record["diagnostics"]
    assert diagnostics["catalog_prefilter_duration"] == diagnostics["catalog_postcheck_duration"] == 0.0
    assert all(c["recovered"] is None and c["validity"] is None for c in record["candidates"])


def test_wide_night_one_accurate_candidate_per_object(night_runs, satellites):
    """Six objects, two of them seen from the southern telescope only: more spans than the pool has
    workers on a small machine, so refinement splits them over several chunks."""
    detections, _, truth, sats = scenario("wide", satellites)
    record = night_runs("wide")
    check_id_accounting(record, detections)
    check_leftovers(record, detections)
    check_candidates("wide", record, detections, truth, sats, ps.OBJECTS + ps.WIDE_OBJECTS)


def test_ekf_refinement(night_runs, satellites):
    detections, _, truth, sats = scenario("ekf", satellites)
    record = night_runs("ekf")
    check_id_accounting(record, detections)
    check_leftovers(record, detections)
    check_candidates("ekf", record, detections, truth, sats, ps.OBJECTS)


# TDRS 3 is seen from the southern telescope only (20 angles in 4 tracklets): its seed comes from the
# Gauss solution of the earliest three fits, whose series fixed point the relaxed iteration cannot settle.
@pytest.mark.parametrize("name", ps.OBJECTS)
def test_ekf_estimates_without_expansion(night_runs, satellites, name):
    """Tracklets only: expansion finds nothing to admit, so no batch refit replaces what the filter
    made of each span."""
    detections, _, truth, sats = scenario("ekf_tracklets", satellites)
    record = night_runs("ekf_tracklets")
    check_id_accounting(record, detections)
    check_leftovers(record, detections)
    assert record["diagnostics"]["expansion_iteration_count"] == len(record["candidates"])
    by_object = candidates_by_object(record, truth)
    assert len(by_object[name]) == 1
    candidate = by_object[name][0]
    assert sorted(candidate["associated"]) == sorted(d.id for d in detections if d.truth == name)
    dr, dv = state_error(candidate, sats[name])
    within = dr <= POSITION_KM["ekf"] and dv <= VELOCITY_KMS["ekf"]
    assert within and CHI2_RANGE[0] <= candidate["chi2"] <= CHI2_RANGE[1], (
        f"{name}: position {dr:.3f} km, velocity {dv * 1e3:.3f} m/s, filter chi2 {candidate['chi2']:.4g}")


@pytest.mark.parametrize("variant", ["plain", "burn", "wide"])
def test_reports_equal_on_one_and_all_threads(night_runs, variant):
    one = night_runs(variant, 1)
    every = night_runs(variant, 0)
    # Worker count 0 leaves the pool at its default size, one thread per logical processor.
    assert one["threads"] == 1 and (every["threads"] > 1 or (os.cpu_count() or 1) == 1)
    assert without_times(one) == without_times(every)


def test_catalog_claims_its_objects(night_runs, satellites):
    detections, catalog, truth, sats = scenario("catalog", satellites)
    record = night_runs("catalog")
    check_id_accounting(record, detections)
    check_leftovers(record, detections)
    assert [tuple(p) for p in record["catalog_pairs"]] == ps.expected_catalog_pairs(detections, catalog)
    assert record["diagnostics"]["catalog_prefilter_associated_count"] == len(record["catalog_pairs"])
    new_objects = [name for name in ps.OBJECTS if name not in ps.CATALOGUED]
    by_object = check_candidates("catalog", record, detections, truth, sats, new_objects)
    for name in new_objects:
        candidate = by_object[name][0]
        assert candidate["recovered"] is None
        assert candidate["validity"] == "Inconclusive", candidate


@pytest.mark.parametrize("variant, planted, member, verdict", [
    ("coorbital", "NIMIQ 4 COPY", "NIMIQ 4", "PossibleCrossTag"),
    ("burn", "SES-10 BURNED", "SES-10", "PossibleManeuver"),
])
def test_planted_objects_name_the_catalogued_member(night_runs, satellites, variant, planted, member, verdict):
    detections, catalog, truth, sats = scenario(variant, satellites)
    record = night_runs(variant)
    check_id_accounting(record, detections)
    check_leftovers(record, detections)
    assert [tuple(p) for p in record["catalog_pairs"]] == ps.expected_catalog_pairs(detections, catalog,
                                                                                     ps.grade_cuts(variant))
    new_objects = [name for name in ps.OBJECTS if name not in ps.CATALOGUED] + [planted]
    by_object = check_candidates(variant, record, detections, truth, sats, new_objects)
    found = {name: (by_object[name][0]["recovered"], by_object[name][0]["validity"]) for name in new_objects}
    assert found[planted][0] == ps.catalog_id(member), found
    assert found[planted][1] == verdict, found
    for name in new_objects:
        if name != planted:
            assert found[name][0] is None and found[name][1] == "Inconclusive", found


# ---- one low-orbit object over a day of radar passes ------------------------------------------------
# STARLINK-1008 (tests/data/tle/starlink_1008_2026-05-30.tle, from the CelesTrak mirror of 2026-05-30,
# B* 1.518e-3) propagated by python-sgp4 is the truth; two radars, from Millstone Hill (42.6174° N,
# 71.4911° W, 0.146 km), Eglin (30.5725° N, 86.2148° W, 0.034 km) and Kwajalein (9.3947° N,
# 167.4750° E, 0.010 km), report right ascension, declination (0.01°) and range (20 m) every 12 s
# while it is above the elevation mask, over the day from a whole hour of 2026-05-30 UTC (site
# geometry and Earth rotation of uct_scenarios, observers as TEME states, light time off, seeded
# noise). The catalog is empty.
RADAR_DAY = """
    import json, math, sys, time
    sys.path.insert(0, sys.argv[1])
    import numpy as np
    from sgp4.api import Satrec, jday
    import uct_scenarios as sc
    from velunor.bodies import Sensor
    from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
    from velunor.enums import ReferenceFrame
    from velunor.estimation import Observation, UCTCandidateGenerator, UCTRefinementConfig

    lines = open(sys.argv[2]).read().splitlines()
    sat = Satrec.twoline2rv(lines[1], lines[2])
    sites = json.loads(sys.argv[3])
    mask, estimate_drag, hour = float(sys.argv[4]), sys.argv[5] == "drag", int(sys.argv[6])
    angular, range_noise = math.radians(0.01), 0.02
    jd0, fr0 = jday(2026, 5, 30, hour, 0, 0.0)
    rng = np.random.default_rng(3)
    rows = []
    for site in sites:
        for k in range(7200):
            t = 12.0 * k
            r = np.array(sat.sgp4(jd0, fr0 + t / 86400.0)[1])
            r_obs, v_obs = sc._site_teme(site, jd0, fr0 + t / 86400.0)
            los = r - r_obs
            if los @ r_obs / (np.linalg.norm(los) * np.linalg.norm(r_obs)) > math.sin(math.radians(mask)):
                rows.append((t, site[0], r_obs, v_obs, los))
    rows.sort(key=lambda row: row[0])
    sensors = {}
    for name, *_ in sites:
        sensors[name] = Sensor(angular)
        sensors[name].range_noise = range_noise
        sensors[name].id = name
    observations, offsets = [], {}
    for n, (t, name, r_obs, v_obs, los) in enumerate(rows):
        dec = math.asin(los[2] / np.linalg.norm(los))
        el = TopocentricElements(float((math.atan2(los[1], los[0]) + rng.normal(0, angular / math.cos(dec))) % math.tau),
                                 float(dec + rng.normal(0, angular)))
        el.range = float(np.linalg.norm(los) + rng.normal(0, range_noise))
        epoch = sc._epoch(jd0, fr0 + t / 86400.0)
        origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*map(float, r_obs)),
                                CartesianVector(*map(float, v_obs)))
        o = Observation(sensors[name], TopocentricState(epoch, el, ReferenceFrame.TEME, origin))
        o.light_time_correction = False
        o.id = f"{name}-{t:.0f}"
        offsets[o.id] = (t, epoch)
        observations.append(o)
"""

# The candidates, each with its largest distance from python-sgp4 over the epochs of the observations
# it holds, and how long generate took.
RADAR_DAY_RUN = """
    generator = UCTCandidateGenerator()
    if estimate_drag:
        generator = generator.with_refinement_config(UCTRefinementConfig(estimate_drag=True))
    start = time.monotonic()
    report = generator.generate(observations)
    seconds = time.monotonic() - start
    candidates = []
    for c in report.candidates:
        error = 0.0
        for i in c.associated_observation_ids:
            t, epoch = offsets[i]
            s = c.satellite.get_state_at_epoch(epoch, ReferenceFrame.TEME)
            r = np.array(sat.sgp4(jd0, fr0 + t / 86400.0)[1])
            error = max(error, float(np.linalg.norm(np.array([s.position.x, s.position.y, s.position.z]) - r)))
        tle = c.satellite.tle
        candidates.append({"associated": list(c.associated_observation_ids), "error": error,
                           "b_star": tle.b_star if tle is not None else None})
    print(json.dumps({"count": len(observations), "candidates": candidates, "seconds": seconds,
                      "unassociated": list(report.unassociated_observation_ids)}))
"""

MILLSTONE = ("millstone", 42.6174, -71.4911, 0.146)
EGLIN = ("eglin", 30.5725, -86.2148, 0.034)
KWAJALEIN = ("kwajalein", 9.3947, 167.4750, 0.010)


@pytest.mark.parametrize("sites, mask, drag, hour", [
    ((MILLSTONE, EGLIN), 10.0, "no-drag", 8),
    ((EGLIN, KWAJALEIN), 5.0, "no-drag", 8),
    # Refinement estimating drag on single passes used to run its drag term off to hundreds of
    # m²/kg and integrate with it: minutes where the run without takes about a second.
    ((EGLIN, KWAJALEIN), 5.0, "drag", 8),
    # From 18:00 grouping puts five short tracklets of five passes over 16 hours into one span,
    # whose osculating orbit without drag misses every one of its 26 observations (χ² 52). The join
    # used to refuse a candidate whose own orbit explains none of its observations, and it stayed
    # apart, 4 km off the truth.
    ((EGLIN, KWAJALEIN), 5.0, "no-drag", 18),
    ((EGLIN, KWAJALEIN), 5.0, "drag", 18),
])
def test_a_day_of_radar_passes_of_a_decaying_object_is_one_candidate(tmp_path, sites, mask, drag, hour):
    """Formation cuts passes into several tracklets and grouping leaves the passes of one object
    apart; each becomes a candidate. An osculating orbit without drag cannot hold this decaying orbit
    to the radar noise across the hours between passes, so they used to stay apart: two to four
    candidates with a third of the observations unexplained. The join fits a mean element set with
    its B* term over the day, which holds it: one candidate, with the B* of the real set."""
    import json
    from child_process import run_json_child
    data = ps.night_data_directory(tmp_path)
    found = run_json_child(RADAR_DAY + RADAR_DAY_RUN, data, os.path.dirname(ps.__file__),
                           ps.DATA / "tle" / "starlink_1008_2026-05-30.tle", json.dumps(sites), mask, drag,
                           hour, timeout=300)
    candidates = found["candidates"]
    described = [(len(c["associated"]), c["error"], c["b_star"]) for c in candidates] + [found["seconds"]]
    assert len(candidates) == 1, described
    (candidate,) = candidates
    held = candidate["associated"]
    assert len(held) == len(set(held))
    assert len(held) + len(found["unassociated"]) == found["count"]
    assert len(held) >= 0.97 * found["count"], described
    # The radar's 20 m range noise over a day of passes; measured: 9 m at most in each case.
    assert candidate["error"] < 0.1, described
    # The real set's B* is 1.518e-3; measured: 1.518e-3 in each case.
    assert candidate["b_star"] == pytest.approx(1.518e-3, rel=0.05), described
    # Measured: 2 to 3 s.
    assert found["seconds"] < 30.0, described

