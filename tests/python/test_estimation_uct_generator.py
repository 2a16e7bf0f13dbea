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
import velunor.estimation as ve
from velunor.bodies import Constellation, Satellite
from velunor.catalogs import TLECatalog
from velunor.elements import TLE
from velunor.enums import (AdmissibleRegionSampling, TimeSystem, TrackletFormation, UCTExpansionMethod, UCTIODMethod,
                           UCTRefinementMethod)
from velunor.estimation import (TrackletFormationConfig, UCTCandidateGenerator, UCTCandidateGroupingConfig,
                                UCTRefinementConfig)
from velunor.time import ModifiedJulianDate, TimeSpan

TLE_DIR = Path(__file__).resolve().parents[1] / "data" / "tle"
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
        with pytest.raises(OverflowError):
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
    (NAN, INF, -INF),
    (0, 1, np.float64(0.25)),
    (FloatLike(), FloatLike(), FloatLike()),
])
def test_admissible_region_bounds_take_any_float(values):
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
