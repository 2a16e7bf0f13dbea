"""velunor.bodies synthetic corpora: the configuration records and the generated corpus.

The generation numerics are checked in tests/cpp/objects/test_bodies_synthetic_corpus.cpp; here: the
Python surface, its texts and argument handling, and what a generated corpus shows.
"""

import math

import pytest

from child_process import DATA, run_json_child
from velunor.bodies import (ConfusableCluster, RegimePopulation, SensorConstraints, SparsePopulation, SyntheticCorpus,
                            SyntheticCorpusConfig)
from velunor.enums import OrbitRegime, TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

START = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
U64_MAX = 2**64 - 1


def config(population=None, duration=600.0, cadence=60.0, seed=7):
    if population is None:
        population = [RegimePopulation(OrbitRegime.LEO, 2)]
    return SyntheticCorpusConfig(population, START, TimeSpan.from_seconds(duration),
                                 TimeSpan.from_seconds(cadence), seed)


# ---- the records -------------------------------------------------------------------------------

@pytest.mark.parametrize("value, text", [
    (RegimePopulation(OrbitRegime.GEO, 3), "RegimePopulation(GEO, 3)"),
    (RegimePopulation(OrbitRegime.LEO, U64_MAX), f"RegimePopulation(LEO, {U64_MAX})"),
    (SparsePopulation(OrbitRegime.MEO, 4, 0), "SparsePopulation(MEO, 4, 0)"),
    (ConfusableCluster(OrbitRegime.HEO, 3, 1), "ConfusableCluster(HEO, 3, 1)"),
    (ConfusableCluster(OrbitRegime.GEO, 2, 0.25), "ConfusableCluster(GEO, 2, 0.25)"),
    (ConfusableCluster(OrbitRegime.GEO, 2, 1e-7), "ConfusableCluster(GEO, 2, 0.0000001)"),
    (ConfusableCluster(OrbitRegime.GEO, 2, -0.5), "ConfusableCluster(GEO, 2, -0.5)"),
])
def test_record_text_forms(value, text):
    assert repr(value) == text


def test_record_getters_keep_the_values():
    p = RegimePopulation(regime=OrbitRegime.MEO, count=5)
    s = SparsePopulation(OrbitRegime.HEO, 6, appearances=3)
    c = ConfusableCluster(OrbitRegime.GEO, 3, 1)
    assert (p.regime, p.count) == (OrbitRegime.MEO, 5)
    assert (s.regime, s.count, s.appearances) == (OrbitRegime.HEO, 6, 3)
    assert (c.regime, c.members) == (OrbitRegime.GEO, 3)
    assert type(c.mean_anomaly_offset) is float and c.mean_anomaly_offset == 1.0
    assert c.__module__ == "velunor.bodies"


@pytest.mark.parametrize("build, error, text", [
    (lambda: RegimePopulation("LEO", 1), TypeError, "argument 'regime'"),
    (lambda: RegimePopulation(OrbitRegime.LEO, -1), ValueError, "^count must be a non-negative integer, got -1$"),
    (lambda: RegimePopulation(OrbitRegime.LEO, 2**64), ValueError,
     "^count must be at most 18446744073709551615, got 18446744073709551616$"),
    (lambda: SparsePopulation(OrbitRegime.LEO, 1, -1), ValueError, "^appearances must be a non-negative integer, got -1$"),
    (lambda: ConfusableCluster(OrbitRegime.LEO, 2**64, 0.1), ValueError,
     "^members must be at most 18446744073709551615, got 18446744073709551616$"),
    (lambda: ConfusableCluster(OrbitRegime.LEO, 1, "x"), TypeError, "argument 'mean_anomaly_offset'"),
    (lambda: SyntheticCorpusConfig("LEO", START, TimeSpan.from_seconds(1), TimeSpan.from_seconds(1), 0),
     TypeError, "argument 'population'"),
    (lambda: SyntheticCorpusConfig([OrbitRegime.LEO], START, TimeSpan.from_seconds(1), TimeSpan.from_seconds(1), 0),
     TypeError, "argument 'population'"),
    (lambda: SyntheticCorpusConfig([], 60000.0, TimeSpan.from_seconds(1), TimeSpan.from_seconds(1), 0),
     TypeError, "argument 'start'"),
    (lambda: SyntheticCorpusConfig([], START, TimeSpan.from_seconds(1), TimeSpan.from_seconds(1), -1),
     ValueError, "^seed must be a non-negative integer, got -1$"),
    (lambda: config().with_sparse("ab"), TypeError, "argument 'sparse'"),
    (lambda: config().with_clusters([RegimePopulation(OrbitRegime.LEO, 1)]), TypeError, "argument 'clusters'"),
    (lambda: config().with_duplicate_every(-1), ValueError, "^every must be a non-negative integer, got -1$"),
])
def test_bad_arguments(build, error, text):
    with pytest.raises(error, match=text):
        build()


def test_config_defaults_and_constraints_copies():
    c = config()
    constraints = c.constraints
    assert constraints.minimum_earth_angle == 1.7453292519943295
    assert constraints.maximum_target_angle == math.pi
    assert (constraints.minimum_sun_angle, constraints.minimum_moon_angle) == (0.0, 0.0)
    assert constraints.maximum_range == math.inf
    assert constraints.allow_target_eclipse and constraints.allow_sensor_eclipse
    assert c.seed == 7
    constraints.minimum_earth_angle = 2.0
    assert c.constraints.minimum_earth_angle == 1.7453292519943295
    c.constraints = constraints
    constraints.minimum_earth_angle = 2.5
    assert c.constraints.minimum_earth_angle == 2.0
    with pytest.raises(TypeError, match="argument 'value'"):
        c.constraints = 1.0
    assert c.constraints.minimum_earth_angle == 2.0
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del c.constraints
    assert SyntheticCorpusConfig([], START, TimeSpan.from_seconds(1), TimeSpan.from_seconds(1), U64_MAX).seed == U64_MAX


def test_config_has_no_value_protocol():
    c = config()
    assert c != config() and c == c
    assert repr(c).startswith("<velunor.bodies.SyntheticCorpusConfig object at ")


# ---- generation and the corpus -----------------------------------------------------------------

def test_corpus_cannot_be_created_and_generate_checks_its_arguments():
    c = config()
    with pytest.raises(TypeError, match=r"^cannot create 'velunor\.bodies\.SyntheticCorpus' instances$"):
        SyntheticCorpus()
    for args, name in [((1, []), "config"), ((c, "ab"), "stations"), ((c, [1]), "stations")]:
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            SyntheticCorpus.generate(*args)
    with pytest.raises(ValueError,
                       match=r"^synthetic corpus grid of 10000001 epochs exceeds the limit of 10000000 epochs$"):
        SyntheticCorpus.generate(config(duration=1e7, cadence=1.0), [])
    with pytest.raises(ValueError, match=r"^synthetic corpus of 36893488147419103230 objects exceeds the limit"):
        SyntheticCorpus.generate(config([RegimePopulation(OrbitRegime.LEO, U64_MAX)] * 2, cadence=0.0), [])


def test_an_empty_grid_still_counts_every_object():
    # A zero cadence gives no epochs: nothing is propagated, every object is still recorded.
    c = config([RegimePopulation(OrbitRegime.LEO, 5), RegimePopulation(OrbitRegime.GEO, 2),
                RegimePopulation(OrbitRegime.LEO, 1)], cadence=0.0)
    c = c.with_sparse([SparsePopulation(OrbitRegime.HEO, 9, 1)]).with_sparse([SparsePopulation(OrbitRegime.LEO, 1, 0)])
    corpus = SyntheticCorpus.generate(stations=[], config=c)
    assert corpus.observations == [] and corpus.labeled_observations == []
    assert corpus.observation_count_by_regime == {}
    assert list(corpus.object_count_by_regime.items()) == [("GEO", 2), ("LEO", 6)]
    assert corpus.get_regime("LEO-SPARSE0-0000") == OrbitRegime.LEO
    assert corpus.get_regime(satellite_id="HEO-SPARSE0-0000") is None
    assert corpus.get_truth_object("obs-000000000") is None
    with pytest.raises(TypeError, match="argument 'observation_id'"):
        corpus.get_truth_object(1)
    with pytest.raises(TypeError, match="argument 'satellite_id'"):
        corpus.get_regime(None)
    with pytest.raises(AttributeError):
        corpus.observations = []


# Propagation with the default force model needs the Sun and Moon tables, and converting them needs
# finals covering their whole span: tests/data/sun_moon holds both, so this runs in a child.
GENERATED = """
    import json, math
    from velunor.bodies import (GroundStation, RegimePopulation, Sensor, SensorConstraints, SyntheticCorpus,
                                SyntheticCorpusConfig)
    from velunor.elements import GeodeticPosition
    from velunor.enums import OrbitRegime, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan

    def station(ids):
        s = GroundStation(GeodeticPosition(math.radians(35.0), math.radians(-106.5), 0.3))
        for sensor_id in ids:
            s.add_sensor(Sensor(angular_noise=1e-5).with_id(sensor_id))
        return s

    plain = SyntheticCorpusConfig([RegimePopulation(OrbitRegime.GEO, 2)], ModifiedJulianDate(57750, 0, TimeSystem.UTC),
                                  TimeSpan.from_seconds(120.0), TimeSpan.from_seconds(60.0), 3)
    plain.constraints = SensorConstraints()
    doubled = plain.with_duplicate_every(1)
    corpus = SyntheticCorpus.generate(doubled, [station(["b", "a"])])
    rows = lambda observations: [
        [o.id, o.sensor.id, o.observed_satellite_id, o.topocentric_state.epoch.nanoseconds,
         o.topocentric_state.elements.right_ascension, o.topocentric_state.elements.declination]
        for o in observations]
    print(json.dumps({
        "observations": rows(corpus.observations),
        "labeled": rows(corpus.labeled_observations),
        "truth": [corpus.get_truth_object(o.id) for o in corpus.observations],
        "by_regime": corpus.observation_count_by_regime,
        "undoubled": len(SyntheticCorpus.generate(doubled.with_duplicate_every(0), [station(["a"])]).observations),
        "receiver": len(SyntheticCorpus.generate(plain, [station(["a"])]).observations),
    }))
"""


def test_generated_corpus_duplicates_labels_and_truth():
    out = run_json_child(GENERATED, DATA / "sun_moon")
    observations, labeled, truth = out["observations"], out["labeled"], out["truth"]
    # Two objects at three epochs seen by two sensors, every record delivered twice.
    assert [row[0] for row in observations] == [f"obs-{n:09d}" for n in range(24)]
    assert all(row[2] is None for row in observations)
    for n in range(0, 24, 2):
        assert truth[n] == truth[n + 1] and truth[n] in ("GEO-0000", "GEO-0001")
        assert observations[n][1:] == observations[n + 1][1:]
    assert [row[3] for row in observations] == sorted(row[3] for row in observations)
    assert [row[1] for row in observations[:8]] == ["a"] * 4 + ["b"] * 4
    assert [row[:2] + row[3:] for row in labeled] == [row[:2] + row[3:] for row in observations]
    assert [row[2] for row in labeled] == truth
    assert out["by_regime"] == {"GEO": 24}
    # A period of 0 removes duplicates; the builder left its receiver without a period.
    assert out["undoubled"] == out["receiver"] == 6
