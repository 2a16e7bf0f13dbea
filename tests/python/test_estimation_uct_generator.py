"""UCTCandidateGenerator from Python: construction, the builders (copies that leave the receiver
unchanged, every argument by position or keyword, conversions and their refusals), the text forms,
and generate on small batches of simulated GEO tracklets (tests/python/uct_scenarios.py: real
element sets propagated by python-sgp4)."""

import sys
import threading
from pathlib import Path

import numpy as np
import pytest

import uct_scenarios as sc
from child_process import data_directory, run_json_child
import velunor.estimation as ve
from velunor.bodies import Constellation, Satellite
from velunor.catalogs import TLECatalog
from velunor.elements import TLE
from velunor.enums import (AdmissibleRegionSampling, TimeSystem, TrackletFormation, UCTExpansionMethod, UCTIODMethod,
                           UCTRefinementMethod)
from velunor.estimation import (TrackletFormationConfig, UCTCandidateGenerator, UCTCandidateGroupingConfig,
                                UCTRefinementConfig)
from velunor.time import ModifiedJulianDate, TimeSpan

HERE = Path(__file__).resolve().parent
DATA = HERE.parent / "data"
TLE_DIR = DATA / "tle"
# Earth orientation, leap seconds, Sun and Moon and space weather around 2026-05-30: the estimation
# stages of the pipeline need them for the simulated night, so those runs go to a child process whose
# data directory holds them.
NIGHT_TABLES = (DATA / "ephemeris" / "finals.1980", DATA / "body_angles" / "sun.441", DATA / "body_angles" / "moon.441",
                DATA / "eop" / "tai-utc.dat", DATA / "eop" / "space-weather.csv")
NAN = float("nan")
INF = float("inf")


def text(cap):
    return f"UCTCandidateGenerator(max_expansion_iterations={cap})"


# ---- construction and text form --------------------------------------------------------------------

def test_class_surface():
    assert UCTCandidateGenerator.__module__ == "velunor.uct"
    assert UCTCandidateGenerator.__name__ == "UCTCandidateGenerator"
    assert ve.UCTCandidateGenerator is UCTCandidateGenerator
    assert "UCTCandidateGenerator" in ve.__all__
    assert UCTCandidateGenerator.__doc__.splitlines()[0] == (
        "The uncorrelated-track candidate generator: observations no catalog entry explains in,")
    if sys.version_info >= (3, 10):
        assert UCTCandidateGenerator.__text_signature__ == "()"
    assert repr(UCTCandidateGenerator()) == text(5)
    # No getters and no setters: the settings never change once made.
    generator = UCTCandidateGenerator()
    with pytest.raises(AttributeError):
        generator.max_expansion_iterations = 7
    assert repr(generator) == text(5)


@pytest.mark.parametrize("args, kwargs, message", [
    ((1,), {}, "UCTCandidateGenerator.__new__() takes 0 positional arguments but 1 was given"),
    ((), {"max_expansion_iterations": 5}, "UCTCandidateGenerator.__new__() got an unexpected keyword argument "
                                          "'max_expansion_iterations'"),
])
def test_the_constructor_takes_no_arguments(args, kwargs, message):
    with pytest.raises(TypeError) as error:
        UCTCandidateGenerator(*args, **kwargs)
    assert str(error.value) == message


SIGNATURES = {
    "with_tracklet_formation_config": ("(tracklet_formation)",
                                       "Returns a new generator with the tracklet formation replaced."),
    "with_ar_sampling": ("(ar_sampling)", "Returns a new generator with the admissible-region sampling of the "
                                          "hypothesis stage replaced."),
    "with_ar_bounds": ("(perigee_altitude_min, apogee_altitude_max, eccentricity_max)",
                       "Returns a new generator with the admissible-region bounds of the hypothesis stage replaced."),
    "with_candidate_grouping_config": ("(candidate_grouping)",
                                       "Returns a new generator with the candidate-span grouping policy replaced."),
    "with_iod_method": ("(iod_method)", "Returns a new generator with the initial-orbit method that seeds each "
                                        "candidate span replaced."),
    "with_refinement": ("(refinement)", "Returns a new generator with the estimator that refines each seed replaced."),
    "with_refinement_config": ("(refinement_config)",
                               "Returns a new generator with the refinement estimator's settings replaced."),
    "with_expansion": ("(expansion)", "Returns a new generator with the expansion gate replaced."),
    "with_a_priori_satellites": ("(a_priori_satellites=None)",
                                 "Returns a new generator with the a-priori catalog attached or cleared."),
    "with_max_expansion_iterations": ("(max_expansion_iterations)",
                                      "Returns a new generator with the expansion iteration cap replaced."),
    "generate": ("(observations)", "Runs the pipeline over one batch of observations."),
}


@pytest.mark.parametrize("name", SIGNATURES)
def test_signatures_and_doc_lines(name):
    parameters, first_line = SIGNATURES[name]
    method = getattr(UCTCandidateGenerator, name)
    assert method.__text_signature__ == "($self, " + parameters[1:]
    assert method.__doc__.splitlines()[0] == first_line


# ---- the builders ------------------------------------------------------------------------------------

def valid_arguments():
    """name -> the arguments of a call that succeeds, in parameter order (name, value)."""
    return {
        "with_tracklet_formation_config": [("tracklet_formation", TrackletFormationConfig())],
        "with_ar_sampling": [("ar_sampling", AdmissibleRegionSampling.quasi_monte_carlo(64))],
        "with_ar_bounds": [("perigee_altitude_min", 200.0), ("apogee_altitude_max", 40000.0),
                           ("eccentricity_max", 0.5)],
        "with_candidate_grouping_config": [("candidate_grouping", UCTCandidateGroupingConfig.measurement_first())],
        "with_iod_method": [("iod_method", UCTIODMethod.Gauss)],
        "with_refinement": [("refinement", UCTRefinementMethod.EKF)],
        "with_refinement_config": [("refinement_config", UCTRefinementConfig(max_iterations=7))],
        "with_expansion": [("expansion", UCTExpansionMethod.default())],
        "with_a_priori_satellites": [("a_priori_satellites", Constellation("catalog"))],
        "with_max_expansion_iterations": [("max_expansion_iterations", 9)],
    }


@pytest.mark.parametrize("name", list(valid_arguments()))
def test_builders_return_new_generators_by_position_and_keyword(name):
    arguments = valid_arguments()[name]
    receiver = UCTCandidateGenerator().with_max_expansion_iterations(3)
    method = getattr(receiver, name)
    made = [method(*[value for _, value in arguments]), method(**dict(arguments))]
    for generator in made:
        assert type(generator) is UCTCandidateGenerator
        assert generator is not receiver
    expected = text(9) if name == "with_max_expansion_iterations" else text(3)
    assert [repr(g) for g in made] == [expected, expected]
    assert repr(receiver) == text(3)


@pytest.mark.parametrize("name", list(valid_arguments()))
def test_builders_refuse_a_wrong_class_naming_the_argument_and_change_nothing(name):
    arguments = valid_arguments()[name]
    receiver = UCTCandidateGenerator().with_max_expansion_iterations(3)
    for k, (parameter, _) in enumerate(arguments):
        values = [value for _, value in arguments]
        values[k] = "not it"
        with pytest.raises(TypeError) as error:
            getattr(receiver, name)(*values)
        assert str(error.value).startswith(f"argument '{parameter}': "), str(error.value)
    assert repr(receiver) == text(3)


@pytest.mark.parametrize("name", [n for n in valid_arguments() if n != "with_a_priori_satellites"])
def test_builders_refuse_missing_surplus_and_unknown_arguments(name):
    arguments = valid_arguments()[name]
    method = getattr(UCTCandidateGenerator(), name)
    values = [value for _, value in arguments]
    with pytest.raises(TypeError, match=" missing "):
        method(*values[:-1])
    with pytest.raises(TypeError, match=" positional arguments but "):
        method(*values, 1)
    with pytest.raises(TypeError, match="unexpected keyword argument 'other'"):
        method(*values, other=1)


def test_class_messages_name_the_expected_class():
    generator = UCTCandidateGenerator()
    cases = [
        (generator.with_iod_method, "ARSeed", "argument 'iod_method': 'str' object cannot be cast as 'UCTIODMethod'"),
        (generator.with_refinement, UCTIODMethod.Gauss,
         "argument 'refinement': 'UCTIODMethod' object cannot be cast as 'UCTRefinementMethod'"),
        (generator.with_a_priori_satellites, [],
         "argument 'a_priori_satellites': 'list' object cannot be cast as 'Constellation'"),
    ]
    for method, value, message in cases:
        with pytest.raises(TypeError) as error:
            method(value)
        assert str(error.value) == message


def test_iod_method_takes_the_ar_seed_value_not_its_text():
    assert repr(UCTCandidateGenerator().with_iod_method(UCTIODMethod.ARSeed)) == text(5)
    assert repr(UCTCandidateGenerator().with_iod_method(iod_method=UCTIODMethod.ARSeed)) == text(5)
    with pytest.raises(TypeError, match="^argument 'iod_method': "):
        UCTCandidateGenerator().with_iod_method(iod_method="ARSeed")


def test_the_iteration_cap_converts_through_the_index_protocol():
    generator = UCTCandidateGenerator()
    twelve = generator.with_max_expansion_iterations(12)
    assert (repr(generator), repr(twelve)) == (text(5), text(12))
    assert repr(twelve.with_max_expansion_iterations(0)) == text(0)
    assert repr(generator.with_max_expansion_iterations(2 ** 64 - 1)) == text(2 ** 64 - 1)
    assert repr(generator.with_max_expansion_iterations(np.int64(4))) == text(4)
    assert repr(generator.with_max_expansion_iterations(True)) == text(1)
    for value in (-1, 2 ** 64, -(2 ** 70)):
        with pytest.raises(ValueError, match=f"^max_expansion_iterations must be .*, got {value}$"):
            generator.with_max_expansion_iterations(value)
    for value in (2.5, 3.0, "3", None):
        with pytest.raises(TypeError, match="^argument 'max_expansion_iterations': "):
            generator.with_max_expansion_iterations(value)
    assert repr(twelve) == text(12)


class FloatLike:
    def __float__(self):
        return 123.0


@pytest.mark.parametrize("values", [
    (200.0, 40000.0, 0.5),
    (-1.0, 0.0, 2.0),  # negative altitude, apogee below perigee, hyperbolic eccentricity
    (0, 1, np.float64(0.25)),
    (FloatLike(), FloatLike(), FloatLike()),
])
def test_admissible_region_bounds_take_any_finite_float(values):
    receiver = UCTCandidateGenerator()
    assert repr(receiver.with_ar_bounds(*values)) == text(5)
    assert repr(receiver.with_ar_bounds(eccentricity_max=values[2], perigee_altitude_min=values[0],
                                        apogee_altitude_max=values[1])) == text(5)


def test_admissible_region_bounds_name_the_first_argument_that_fails():
    generator = UCTCandidateGenerator()
    cases = [(("a", "b", "c"), "perigee_altitude_min"), ((1.0, "b", "c"), "apogee_altitude_max"),
             ((1.0, 2.0, None), "eccentricity_max")]
    for values, name in cases:
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            generator.with_ar_bounds(*values)


def test_the_catalog_is_cleared_by_none_or_no_argument():
    attached = UCTCandidateGenerator().with_a_priori_satellites(Constellation())
    for cleared in (attached.with_a_priori_satellites(), attached.with_a_priori_satellites(None),
                    attached.with_a_priori_satellites(a_priori_satellites=None)):
        assert type(cleared) is UCTCandidateGenerator


def test_a_catalog_held_by_a_running_cache_build_is_refused():
    catalog = Constellation.from_tle_catalog(TLECatalog.from_tle_file(str(TLE_DIR / "weather_2026-05-30.tle")))
    start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61191, 0, TimeSystem.UTC)
    receiver = UCTCandidateGenerator()
    errors = []
    worker = threading.Thread(target=catalog.cache_ephemeris, args=(start, end, TimeSpan.from_seconds(5.0)))
    worker.start()
    while worker.is_alive():
        try:
            receiver.with_a_priori_satellites(catalog)
        except RuntimeError as error:
            errors.append(str(error))
    worker.join()
    assert errors and set(errors) == {"Already mutably borrowed"}
    assert repr(receiver.with_a_priori_satellites(catalog)) == text(5)


def test_builders_chain_into_fresh_objects():
    base = UCTCandidateGenerator()
    chained = (base.with_tracklet_formation_config(TrackletFormationConfig(TrackletFormation.default(), 4))
               .with_ar_sampling(AdmissibleRegionSampling.default())
               .with_ar_bounds(150.0, 50000.0, 0.99)
               .with_iod_method(UCTIODMethod.Lambert)
               .with_refinement(UCTRefinementMethod.UKF)
               .with_refinement_config(UCTRefinementConfig(innovation_gate_chi_squared=16.0))
               .with_expansion(UCTExpansionMethod.default())
               .with_a_priori_satellites(Constellation())
               .with_max_expansion_iterations(2))
    assert repr(chained) == text(2)
    assert repr(base) == text(5)


def test_generate_refuses_what_is_not_a_sequence_of_observations():
    generator = UCTCandidateGenerator()
    cases = [
        ("observations", "argument 'observations': Can't extract `str` to `Vec`"),
        (5, "argument 'observations': 'int' object cannot be cast as 'Sequence'"),
        ([1], "argument 'observations': 'int' object cannot be cast as 'Observation'"),
        ((None,), "argument 'observations': 'NoneType' object cannot be cast as 'Observation'"),
    ]
    for value, message in cases:
        with pytest.raises(TypeError) as error:
            generator.generate(value)
        assert str(error.value) == message
    with pytest.raises(TypeError, match="missing 1 required positional argument"):
        generator.generate()


# ---- generate on small batches -----------------------------------------------------------------------

PAIR = ("EUTELSAT 5 WEST B", "HYLAS 1")


def tle_of(name):
    lines = [line.rstrip("\r") for line in sc.TLE_PATH.read_text().split("\n") if line.strip()]
    k = [line.strip() for line in lines].index(name)
    return TLE(lines[k + 1], lines[k + 2])


def night_of(names=PAIR, revisits=4, seed=5):
    """Observations of each object from one site, one 5-observation tracklet per 40-minute revisit,
    in time order (the angles are of the retarded position); returns (observations, truth) with truth
    mapping each id to its object."""
    sats = sc.load_satellites()
    rng = np.random.default_rng(seed)
    observations, truth = [], {}
    for r in range(revisits):
        for k, name in enumerate(names):
            tracklet = sc.make_tracklet(sats[name], name, sc.SITE_A, r * 2400.0 + k * 120.0, rng)
            for obs in tracklet.observations:
                obs = obs.with_light_time_correction(True)
                observations.append(obs)
                truth[obs.id] = name
    return observations, truth


def catalog_of(*names):
    catalog = Constellation("catalog")
    for name in names:
        catalog[name] = Satellite.from_tle(tle_of(name))
    return catalog


def record(report):
    """What the checks read of a report, as plain values."""
    d = report.diagnostics
    return {
        "candidates": [{"satellite_id": c.satellite.id, "associated": list(c.associated_observation_ids),
                        "excluded": list(c.excluded_observation_ids), "chi2": c.post_fit_chi_squared,
                        "recovered": c.recovered_satellite_id,
                        "validity": None if c.validity_report is None else str(c.validity_report.validity)}
                       for c in report.candidates],
        "unassociated": list(report.unassociated_observation_ids),
        "catalog_pairs": [list(pair) for pair in report.catalog_associated_observations],
        "tracklet_count": d.tracklet_count,
        "catalog_prefilter_associated_count": d.catalog_prefilter_associated_count,
        "catalog_prefilter_seconds": d.catalog_prefilter_duration.in_seconds(),
        "catalog_postcheck_seconds": d.catalog_postcheck_duration.in_seconds(),
    }


def same_run(a, b):
    """Equal reports, the stage clocks apart."""
    keys = ("candidates", "unassociated", "catalog_pairs", "tracklet_count", "catalog_prefilter_associated_count")
    return all(a[k] == b[k] for k in keys)


def child_runs():
    """The runs of the checks below, printed as one JSON document (run in a child process whose
    data directory holds NIGHT_TABLES)."""
    import json

    observations, _ = night_of()
    generator = UCTCandidateGenerator()
    runs = {"plain": record(generator.generate(observations))}
    runs["tuple"] = record(generator.generate(tuple(observations)))
    # The same object twice: copied twice, collapsed to one by the pipeline's first-seen grouping.
    runs["doubled"] = record(generator.generate(observations[:5] + observations[:5] + observations[5:]))
    # One id delivered with two contents: a fresh copy of another observation under the id of the 4th.
    conflicting = night_of()[0][7]
    conflicting.id = observations[3].id
    runs["conflict"] = record(generator.generate(observations + [conflicting]))

    catalog = catalog_of(PAIR[1])
    with_catalog = generator.with_a_priori_satellites(catalog)
    runs["catalog"] = record(with_catalog.generate(observations))
    # Changing the constellation afterwards changes nothing in the generator.
    del catalog[PAIR[1]]
    runs["catalog_emptied_afterwards"] = record(with_catalog.generate(observations))
    late = Constellation("late")
    filled_afterwards = generator.with_a_priori_satellites(late)
    late[PAIR[1]] = Satellite.from_tle(tle_of(PAIR[1]))
    runs["catalog_filled_afterwards"] = record(filled_afterwards.generate(observations))
    # Builders after the catalog keep it; clearing it drops both catalog stages.
    runs["catalog_chained"] = record(with_catalog.with_max_expansion_iterations(3).generate(observations))
    runs["catalog_cleared"] = record(with_catalog.with_a_priori_satellites().generate(observations))
    json.dump(runs, sys.stdout)


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    directory = data_directory(tmp_path_factory.mktemp("night"), NIGHT_TABLES)
    code = f"""
        import sys
        sys.path.insert(0, {str(HERE)!r})
        import test_estimation_uct_generator
        test_estimation_uct_generator.child_runs()
    """
    return run_json_child(code, directory, timeout=600)


@pytest.fixture(scope="module")
def truth():
    return night_of()[1]


def assert_every_id_once(run, ids):
    """Each distinct input id is explained by exactly one candidate or catalog pair, or listed once
    as unassociated; the unassociated ids come in input order."""
    claimed = [i for c in run["candidates"] for i in c["associated"]] + [i for i, _ in run["catalog_pairs"]]
    distinct = list(dict.fromkeys(ids))
    assert sorted(claimed + run["unassociated"]) == sorted(distinct)
    assert run["unassociated"] == [i for i in distinct if i in set(run["unassociated"])]


def test_two_geo_objects_become_one_candidate_each(runs, truth):
    run = runs["plain"]
    assert len(run["candidates"]) == 2
    for candidate, name in zip(run["candidates"], PAIR):
        assert {truth[i] for i in candidate["associated"]} == {name}
        assert len(candidate["associated"]) >= 18
        assert 0.0 < candidate["chi2"] < 5.0
        assert (candidate["recovered"], candidate["validity"]) == (None, None)
    assert_every_id_once(run, list(truth))
    assert run["tracklet_count"] == 8
    # No catalog: neither catalog stage ran.
    assert (run["catalog_pairs"], run["catalog_prefilter_seconds"], run["catalog_postcheck_seconds"]) == ([], 0, 0)


def test_a_tuple_and_a_repeated_object_give_the_same_report(runs):
    assert same_run(runs["tuple"], runs["plain"])
    assert same_run(runs["doubled"], runs["plain"])


def test_an_id_delivered_with_two_contents_stays_out(runs, truth):
    run = runs["conflict"]
    ids = list(truth)
    assert all(ids[3] not in c["associated"] for c in run["candidates"])
    assert run["unassociated"].count(ids[3]) == 1
    assert_every_id_once(run, ids)


def test_an_attached_catalog_claims_its_object(runs, truth):
    run = runs["catalog"]
    own = [i for i, name in truth.items() if name == PAIR[1]]
    pairs = run["catalog_pairs"]
    assert len(pairs) >= 0.8 * len(own)
    assert all(satellite_id == PAIR[1] for _, satellite_id in pairs)
    claimed = [i for i, _ in pairs]
    assert claimed == [i for i in own if i in set(claimed)]  # batch order
    assert run["catalog_prefilter_associated_count"] == len(pairs)
    assert run["catalog_prefilter_seconds"] > 0.0 and run["catalog_postcheck_seconds"] > 0.0
    for candidate in run["candidates"]:
        assert set(claimed).isdisjoint(candidate["associated"])
        assert candidate["validity"] is not None  # the post-check assessed it
    assert [c["associated"] for c in run["candidates"]] == [runs["plain"]["candidates"][0]["associated"]]
    assert_every_id_once(run, list(truth))


def test_the_catalog_is_the_copy_made_when_attached(runs):
    assert same_run(runs["catalog_emptied_afterwards"], runs["catalog"])
    assert same_run(runs["catalog_chained"], runs["catalog"])
    for name in ("catalog_filled_afterwards", "catalog_cleared"):
        assert runs[name]["catalog_pairs"] == []
    assert same_run(runs["catalog_cleared"], runs["plain"])
    assert runs["catalog_cleared"]["catalog_prefilter_seconds"] == 0.0
    assert all(c["validity"] is None for c in runs["catalog_cleared"]["candidates"])
    assert runs["catalog_filled_afterwards"]["catalog_prefilter_seconds"] > 0.0


def test_an_empty_batch_gives_an_empty_report():
    for batch in ([], ()):
        report = UCTCandidateGenerator().generate(batch)
        assert len(report) == 0
        assert (report.candidates, report.unassociated_observation_ids, report.catalog_associated_observations) \
            == ([], [], [])
        d = report.diagnostics
        assert (d.tracklet_count, d.ar_particle_count, d.candidate_span_count, d.singleton_span_count,
                d.ungrouped_tracklet_count, d.catalog_prefilter_associated_count,
                d.expansion_iteration_count) == (0, 0, 0, 0, 0, 0, 0)
        assert d.candidate_span_size_distribution == []
        assert d.catalog_prefilter_duration.in_seconds() == 0.0
        assert d.catalog_postcheck_duration.in_seconds() == 0.0


def test_a_broken_invariant_raises_the_internal_error():
    # Epochs stamped UT1, which the shared test tables do not cover in 2026, beside UTC ones: the
    # grouping cannot take their differences.
    sats = sc.load_satellites()
    rng = np.random.default_rng(3)
    name = PAIR[0]
    tracklets = [sc.make_tracklet(sats[name], name, sc.SITE_A, offset, rng) for offset in (0.0, 2400.0)]
    tracklets.append(sc.make_tracklet(sats[name], name, sc.SITE_A, 4800.0, rng, time_system=TimeSystem.UT1))
    observations = [obs for tracklet in tracklets for obs in tracklet.observations]
    with pytest.raises(BaseException) as raised:
        UCTCandidateGenerator().generate(observations)
    assert type(raised.value).__name__ == "InternalError"
    assert str(raised.value).startswith("ModifiedJulianDate subtraction across time systems requires the EOP / "
                                        "leap-second tables to be loaded and to cover the epoch")


def test_generate_runs_without_the_interpreter_lock_and_holds_its_observations():
    observations, _ = night_of(names=sc.OBJECTS, revisits=6, seed=9)
    generator = UCTCandidateGenerator()
    target = observations[0]
    original_id = target.id
    outcome, ticks, errors = [], [], set()
    # Two runs share the generator; meanwhile it can still be read and built from.
    workers = [threading.Thread(target=lambda: outcome.append(record(generator.generate(observations))))
               for _ in range(2)]
    for worker in workers:
        worker.start()
    while any(worker.is_alive() for worker in workers):
        ticks.append(1)
        assert repr(generator.with_max_expansion_iterations(1)) == text(1)
        try:
            target.id = original_id
        except RuntimeError as error:
            errors.add(str(error))
    for worker in workers:
        worker.join()
    assert len(outcome) == 2 and len(ticks) > 10
    assert errors == {"Already borrowed"}
    target.id = original_id  # free again once the calls returned
    assert same_run(outcome[0], outcome[1])
    assert_every_id_once(outcome[0], [obs.id for obs in observations])
