"""The enumeration classes of velunor.enums: one table of every class, then the methods of the
classes that carry data or offer more than the common members."""

import math
import operator

import pytest
import velunor

from velunor import enums as E
from velunor.time import TimeSpan

ORDERINGS = (operator.lt, operator.le, operator.gt, operator.ge)


def sec(seconds):
    return TimeSpan.from_seconds(seconds)


def parts(span):
    """The stored (days, nanoseconds) of a span, read from its repr."""
    assert type(span) is TimeSpan
    return tuple(int(x) for x in repr(span)[len("TimeSpan(days="):-1].split(", nanoseconds="))


DAY_AS_NANOSECONDS = TimeSpan(0, 86_400_000_000_000)
DAY_AS_DAYS = TimeSpan(1, 0)
DEFAULT_BANDS = "[0.00019392547244381436, 0.0019392547244381437, 0.019392547244381435, 0.03878509448876287]"


def fnv1a(text):
    digest = 0xCBF29CE484222325
    for byte in text.encode():
        digest = ((digest ^ byte) * 0x100000001B3) % 2**64
    digest = digest - 2**64 if digest >= 2**63 else digest
    return -2 if digest == -1 else digest


# ---- the table ----------------------------------------------------------------------------------
# name: (class attributes in storing order, their name texts (None: the attribute names), get_value
# codes (None: no get_value; "index": the position), comparison kind, hash kind, text members)
#
# comparison: standard | ordered | equality | refused      hash: None | "index" | "digest"
# text members: "name+str" (default), "str" (no get_name), "repr" (neither: str() is the repr),
#               "label+str" (label() in place of get_name)
IDX = "index"
TABLE = {
    "AssociationConfidence": (["High", "Medium", "Low"], None, [2, 1, 0], "standard", None),
    "BLSTerminationReason": (["Converged", "DampingExhausted", "IterationLimit", "Stalled"], None, None,
                             "standard", None),
    "BurnExecutionMode": (["Finite", "Impulsive"], None, None, "standard", None, "repr"),
    "CDMCovarianceMethod": (["Calculated", "Default"], ["CALCULATED", "DEFAULT"], None, "standard", None),
    "CDMManeuverable": (["Yes", "No", "NotApplicable"], ["YES", "NO", "N/A"], None, "standard", None),
    "CelestialBody": (["Earth", "Sun", "Moon"], None, None, "standard", None),
    "TamroObservationType": (["Optical", "Radar", "Doa", "Rf"], None, ["optical", "radar", "doa", "rf"],
                             "standard", None),
    "Classification": (["Unclassified", "Confidential", "Secret"], None, IDX, "standard", None),
    "CorrectionStage": (["IMPULSIVE", "FINITE"], ["impulsive", "finite-burn"], None, "equality", "index", "str"),
    "CorrectorForm": (["Pec", "Pece"], None, IDX, "standard", None),
    "CoverageMetric": (["UniqueSatellitesCovered", "PassCount", "TotalAccessTime", "MultiSensorCoverage",
                        "UniqueThenAccessTime", "TotalVisibilitiesThenAccessTime"], None, None, "standard", None),
    "CovarianceType": (["Relative", "Equinoctial"], None, [1, 2], "standard", None),
    "CreditKind": (["Dedicated", "Contributing", "Collateral", "Opportunistic"], None, None, "standard", "index"),
    "DataRefreshMode": (["Background", "Blocking"], None, None, "standard", None),
    "DevicePreference": (["CPU", "GPU", "Auto"], None, None, "standard", None),
    "DragModel": (["Ballistic", "Exponential", "HarrisPriester", "NRLMSISE00", "JacchiaRoberts71",
                   "JacchiaBowman2008"], None, IDX, "standard", None),
    "EarthGravityModel": (["EGM96", "EGM2008", "WGS84"], None, IDX, "standard", None),
    "EphemerisSource": (["Analytical", "Horizons"], None, IDX, "standard", None),
    "EstimationFilterMode": (["Nominal", "Recovering", "Failing"], None, None, "standard", None),
    "HBRShape": (["Circle", "Square", "SquareEquivalentArea"], None, None, "standard", None),
    "IntegratorType": (["RungeKutta4", "DormandPrince54", "GaussJackson8"], None, IDX, "standard", None),
    "InterceptEndgame": (["KineticHit", "Rendezvous"], None, None, "standard", None, "repr"),
    "InterpolationMethod": (["Linear", "Lagrange", "Hermite"], ["LINEAR", "LAGRANGE", "HERMITE"], None,
                            "standard", None),
    "KeplerianType": (["MeanKozaiGP", "MeanBrouwerGP", "MeanKozaiPPT3", "MeanBrouwerXP", "Osculating"], None,
                      [0, 2, 3, 4, 6], "standard", None),
    "LaunchInterceptMode": (["DirectAscent", "CoOrbital"], None, None, "standard", None),
    "LaunchScenarioKind": (["CoOrbital", "HighVelocity", "NewLaunch"], None, None, "standard", None),
    "ManeuverObjective": (["MINIMUM_BURN_COUNT", "MINIMUM_DELTA_V", "MINIMUM_TIME", "MAXIMUM_SUCCESS"],
                          ["minimum burn count", "minimum \u0394v", "minimum time", "maximum success"], None,
                          "equality", "index", "str"),
    "MeanElementTheory": (["SGP4", "SGP4XP"], ["SGP4", "SGP4-XP"], None, "standard", None),
    "NutationModel": (["IAU2000B"], None, None, "standard", None),
    "OEMFormat": (["KVN", "XML"], None, IDX, "standard", None),
    "OrbitDeterminationQuality": (["High", "Medium", "Low"], None, [2, 1, 0], "standard", None),
    "OrbitRegime": (["LEO", "MEO", "GEO", "HEO"], None, None, "ordered", "digest"),
    "PcSampleMotion": (["LinearRelative", "TwoBody"], None, None, "standard", None),
    "PerformancePriority": (["Precision", "Balanced", "Speed"], None, None, "standard", None),
    "ReferenceFrame": (["TEME", "ITRF", "PEF", "J2000", "GCRS", "RIC"], None, IDX, "standard", None),
    "RelativeEvent": (["TANGENT", "NODE"], ["relative tangent", "relative node"], None, "equality", "index",
                      "str"),
    "RelativeOrbitFamily": (["NMC", "FMC", "PERCH", "DRIFT"], ["NMC", "FMC", "Perch", "Drift"], None,
                            "equality", "index", "str"),
    "RelativeFrame": (["Rotating", "Inertial"], None, None, "standard", None),
    "ResamplingStrategy": (["Systematic", "Multinomial"], None, IDX, "standard", None),
    "SDAMissionEffect": (["Identification"], None, None, "standard", None, "label+str"),
    "SensorDowntimeStrategy": (["RedundantCollection", "UntaskedObjectCoverage", "Hybrid"], None, None,
                               "standard", None),
    "SensorOptimizer": (["Greedy", "EffectWeighted", "ConstraintProgramming"], None, None, "standard", None),
    "SensorTaskProvenance": (["Goal", "Backfill"], None, None, "standard", None),
    "SensorSlotSelectionHeuristic": (["EarliestFeasible", "MinimumSlew"], None, None, "standard", None),
    "TargetDirection": (["RADIAL", "IN_TRACK", "CROSS_TRACK", "RADIAL_RATE", "IN_TRACK_RATE", "CROSS_TRACK_RATE"],
                        ["radial position", "in-track position", "cross-track position", "radial velocity",
                         "in-track velocity", "cross-track velocity"], None, "equality", "index", "str"),
    "SensorTaskType": (["Sample", "GridSearch"], None, [0, 3], "standard", None),
    "TimeSystem": (["UTC", "TAI", "TT", "UT1", "TDB", "GPS"], None, IDX, "standard", None),
    "TrackletModality": (["OpticalAngles", "Radar", "Bistatic", "AngleRates", "RangeOnly", "DopplerOnly"], None,
                         IDX, "standard", None),
    "TrackletOrphanReason": (["UnsupportedMeasurement", "ConflictingDelivery", "ArcBelowMinimum", "Unsegmented"],
                             None, IDX, "refused", "index"),
    "UCTIODMethod": (["Auto", "Gauss", "Lambert", "HerrickGibbs", "Laplace", "DoubleR", "Gooding",
                      "MultiRevGauss", "KarimiMortari", "ARSeed"], None, None, "equality", None),
    "UCTPairBlocking": (["none", "same_sensor"], ["None", "SameSensor"], None, "standard", None),
    "UCTSpanAssembly": (["chaining", "contradiction_split"], ["Chaining", "ContradictionSplit"], None,
                        "standard", None),
    "UCTObservability": (["Confirmed", "Possible", "Unavailable"], None, IDX, "standard", None),
    "UCTRefinementMethod": (["BLS", "UKF", "EKF"], None, None, "equality", None),
    "UCTValidity": (["LikelyReal", "PossibleCrossTag", "PossibleManeuver", "Inconclusive"], None, IDX,
                    "standard", None),
    # Data-carrying classes without class attributes: their values come from SAMPLES.
    "AdmissibleRegionSampling": ([], None, None, "standard", None),
    "TrackletFormation": ([], None, None, "standard", None),
    "UCTExpansionMethod": ([], None, None, "standard", None),
    "UCTPairScoring": ([], None, None, "standard", None),
}
DOTTED_REPR = {"UCTIODMethod", "UCTRefinementMethod"}
CALL_REPR = {"AdmissibleRegionSampling", "TrackletFormation", "UCTExpansionMethod"}


def row(name):
    attributes, texts, codes, comparison, hashing, *members = TABLE[name]
    return attributes, texts or attributes, codes, comparison, hashing, (members or ["name+str"])[0]


# Two different values of every class, attribute values first.
SAMPLES = {
    "AdmissibleRegionSampling": lambda: [E.AdmissibleRegionSampling.grid(3, 4), E.AdmissibleRegionSampling.default()],
    "TrackletFormation": lambda: [E.TrackletFormation.default(), E.TrackletFormation.two_pass(sec(600))],
    "UCTExpansionMethod": lambda: [E.UCTExpansionMethod.mahalanobis_gate(4.0), E.UCTExpansionMethod.default()],
    "UCTPairScoring": lambda: [E.UCTPairScoring.gmm(2, 1.5), E.UCTPairScoring.default()],
    "CovarianceType": lambda: [E.CovarianceType.Relative, E.CovarianceType.Inertial(E.ReferenceFrame.TEME)],
    "SDAMissionEffect": lambda: [E.SDAMissionEffect.Identification, E.SDAMissionEffect.Custody(1.0, 0.0)],
}


def samples(name):
    cls = getattr(E, name)
    values = [getattr(cls, attribute) for attribute in row(name)[0]]
    return values if len(values) > 1 or name not in SAMPLES else SAMPLES[name]()


# ---- every class --------------------------------------------------------------------------------

def test_module_holds_the_table_in_registration_order():
    # SensorPlatform carries a host and compares by identity; its tests are with the sensor networks.
    assert set(E.__all__) == set(TABLE) | {"SensorPlatform"}
    assert E.__all__[:3] == ["AdmissibleRegionSampling", "AssociationConfidence", "BLSTerminationReason"]
    assert E.__all__[-3:] == ["UCTObservability", "UCTRefinementMethod", "UCTValidity"]


@pytest.mark.parametrize("name", TABLE)
def test_attributes_texts_and_codes(name):
    attributes, texts, codes, _, _, members = row(name)
    cls = getattr(E, name)
    assert [key for key, value in vars(cls).items() if type(value) is cls] == attributes
    for index, (attribute, text) in enumerate(zip(attributes, texts)):
        value = getattr(cls, attribute)
        assert getattr(cls, attribute) is value
        if name in DOTTED_REPR:
            assert repr(value) == f"{name}.{text}"
        else:
            assert repr(value) == f"{name}('{text}')"
        assert str(value) == (repr(value) if members == "repr" else text)
        assert hasattr(value, "get_name") == (members == "name+str")
        if members == "name+str":
            assert value.get_name() == text and type(value.get_name()) is str
        if members == "label+str":
            assert value.label() == text
        if codes is None:
            assert not hasattr(value, "get_value")
        else:
            assert value.get_value() == (index if codes == IDX else codes[index])


@pytest.mark.parametrize("name", TABLE)
def test_comparison_kind(name):
    comparison = row(name)[3]
    values = samples(name)
    first, last = values[0], values[-1]
    assert first == first and not (first != first)
    if len(values) > 1:
        assert first != last and not (first == last)
    assert (first == 0) is False and (first != 0) is True
    for order in ORDERINGS:
        with pytest.raises(TypeError):
            order(first, 0)
        if comparison == "standard":
            assert order(first, last) is False and order(last, first) is False
        elif comparison == "ordered":
            assert order(first, last) is order(values.index(first), values.index(last))
        elif comparison == "equality":
            with pytest.raises(TypeError):
                order(first, first)
        else:
            with pytest.raises(TypeError, match=f"^{name} supports only equality comparison$"):
                order(first, last)


@pytest.mark.parametrize("name", TABLE)
def test_hash_kind(name):
    attributes, texts, _, _, hashing, _ = row(name)
    values = samples(name)
    if hashing is None:
        for value in values:
            with pytest.raises(TypeError):
                hash(value)
    else:
        expected = list(range(len(values))) if hashing == "index" else [fnv1a(text) for text in texts]
        assert [hash(value) for value in values] == expected
        assert {value: i for i, value in enumerate(values)}[values[-1]] == len(values) - 1


@pytest.mark.parametrize("name", TABLE)
def test_frozen_closed_classes(name):
    cls = getattr(E, name)
    assert cls.__module__ == "velunor.enums"
    assert cls.__doc__
    for args in ((), (0,)):
        with pytest.raises(TypeError, match=rf"^cannot create 'velunor\.enums\.{name}' instances$"):
            cls(*args)
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    value = samples(name)[0]
    assert not hasattr(value, "__dict__")
    for probe in (iter, int, operator.index):
        with pytest.raises(TypeError):
            probe(value)
    with pytest.raises(AttributeError):
        value.anything = 1
    if hasattr(value, "get_name"):
        with pytest.raises(TypeError):
            value.get_name(1)


def test_equality_across_classes_is_identity():
    assert E.TimeSystem.UTC != E.ReferenceFrame.TEME
    assert E.OrbitDeterminationQuality.High != E.AssociationConfidence.High
    assert E.LaunchScenarioKind.CoOrbital != E.LaunchInterceptMode.CoOrbital
    assert E.LaunchScenarioKind.CoOrbital != E.LaunchInterceptMode.DirectAscent


def test_orbit_regime_orders_and_hashes_by_name():
    assert E.OrbitRegime.LEO < E.OrbitRegime.HEO and E.OrbitRegime.GEO > E.OrbitRegime.MEO
    assert E.OrbitRegime.MEO <= E.OrbitRegime.MEO and not E.OrbitRegime.MEO < E.OrbitRegime.MEO
    assert hash(E.OrbitRegime.LEO) == fnv1a("LEO") and len({hash(v) for v in samples("OrbitRegime")}) == 4


# ---- methods of the fieldless classes ---------------------------------------------------------------

@pytest.mark.parametrize("axis, regime", [
    (7999.999, "LEO"), (8000.0, "MEO"), (34999.0, "MEO"), (35000.0, "GEO"), (50000.0, "HEO"), (1e30, "HEO"),
    (42164, "GEO"), (math.nan, "LEO"), (-7000.0, "LEO"), (0.0, "LEO"), (-0.0, "LEO"), (math.inf, "LEO"),
    (-math.inf, "LEO"),
])
def test_orbit_regime_from_semi_major_axis(axis, regime):
    assert E.OrbitRegime.from_semi_major_axis(axis) == getattr(E.OrbitRegime, regime)
    assert E.OrbitRegime.from_semi_major_axis(semi_major_axis=axis) == getattr(E.OrbitRegime, regime)


def test_orbit_regime_refuses_a_non_number():
    with pytest.raises(TypeError, match="^argument 'semi_major_axis': "):
        E.OrbitRegime.from_semi_major_axis("8000")


@pytest.mark.parametrize("body, radius", [("Earth", 6378.136), ("Sun", 695700.0), ("Moon", 1737.4)])
def test_celestial_body_radius(body, radius):
    assert getattr(E.CelestialBody, body).equatorial_radius() == radius


def test_tracklet_orphan_reason_retryable():
    assert [r.is_retryable() for r in samples("TrackletOrphanReason")] == [False, False, True, True]


@pytest.mark.parametrize("text, family", [
    ("NMC", "NMC"), ("nmc", "NMC"), ("FMC", "FMC"), ("perch", "PERCH"), ("Perch", "PERCH"), ("dRiFt", "DRIFT"),
    ("natural motion circumnavigation", "NMC"), ("Natural Motion Circumnavigation", "NMC"),
    ("NATURAL motion CIRCUMNAVIGATION", "NMC"), ("forced motion circumnavigation", "FMC"),
])
def test_relative_orbit_family_from_string(text, family):
    assert E.RelativeOrbitFamily.from_string(text) == getattr(E.RelativeOrbitFamily, family)
    assert E.RelativeOrbitFamily.from_string(name=text) == getattr(E.RelativeOrbitFamily, family)


@pytest.mark.parametrize("text", [" NMC", "NMC ", "natural  motion circumnavigation", "safety ellipse", "",
                                  "n\u00e9c"])
def test_relative_orbit_family_from_string_refusals(text):
    with pytest.raises(ValueError) as caught:
        E.RelativeOrbitFamily.from_string(text)
    assert str(caught.value) == f"unknown RelativeOrbitFamily variant: '{text}'"


def test_relative_orbit_family_roster():
    families = E.RelativeOrbitFamily.all()
    assert families == samples("RelativeOrbitFamily")
    assert [f.is_pure_coast for f in families] == [True, False, True, True]
    with pytest.raises(TypeError, match="^argument 'name': "):
        E.RelativeOrbitFamily.from_string(3)


def test_default_class_methods_of_selectors():
    assert E.UCTIODMethod.default() == E.UCTIODMethod.Auto
    assert E.UCTRefinementMethod.default() == E.UCTRefinementMethod.BLS
    assert E.UCTPairBlocking.default() == E.UCTPairBlocking.none
    assert E.UCTSpanAssembly.default() == E.UCTSpanAssembly.contradiction_split
    assert str(E.UCTPairBlocking.default()) == "None"


# ---- data-carrying classes ---------------------------------------------------------------------------

def test_covariance_type():
    gcrs = E.CovarianceType.Inertial(E.ReferenceFrame.GCRS)
    assert (gcrs.get_name(), gcrs.get_value(), gcrs.is_inertial()) == ("Inertial(GCRS)", 0, True)
    assert gcrs.get_inertial_frame() == E.ReferenceFrame.GCRS
    assert repr(E.CovarianceType.Inertial(frame=E.ReferenceFrame.TEME)) == "CovarianceType('Inertial(TEME)')"
    assert E.CovarianceType.Inertial(E.ReferenceFrame.TEME) != E.CovarianceType.Inertial(E.ReferenceFrame.J2000)
    assert E.CovarianceType.Inertial(E.ReferenceFrame.J2000) == E.CovarianceType.Inertial(E.ReferenceFrame.J2000)
    for kind in (E.CovarianceType.Relative, E.CovarianceType.Equinoctial):
        assert kind.get_inertial_frame() is None and kind.is_inertial() is False
    # The Earth-fixed ITRF names the axes of a covariance too.
    itrf = E.CovarianceType.Inertial(E.ReferenceFrame.ITRF)
    assert (itrf.get_name(), itrf.get_value()) == ("Inertial(ITRF)", 0)
    assert itrf.get_inertial_frame() == E.ReferenceFrame.ITRF


@pytest.mark.parametrize("frame", ["PEF", "RIC"])
def test_covariance_type_refuses_non_inertial_frames(frame):
    with pytest.raises(ValueError) as caught:
        E.CovarianceType.Inertial(getattr(E.ReferenceFrame, frame))
    assert str(caught.value) == f"CovarianceType::Inertial requires an inertial ReferenceFrame; got {frame}"


# (built value, repr, name text)
STRATEGIES = [
    (lambda: E.AdmissibleRegionSampling.default(), "AdmissibleRegionSampling.quasi_monte_carlo(n_particles=256)",
     "QuasiMonteCarlo"),
    (lambda: E.AdmissibleRegionSampling.grid(0, 0), "AdmissibleRegionSampling.grid(n_rho=0, n_rho_dot=0)", "Grid"),
    (lambda: E.AdmissibleRegionSampling.adaptive(coarse_particles=100, refinement_particles=2**64 - 1),
     "AdmissibleRegionSampling.adaptive(coarse_particles=100, refinement_particles=18446744073709551615)",
     "Adaptive"),
    (lambda: E.UCTExpansionMethod.default(), "UCTExpansionMethod.mahalanobis_gate(gate_chi2=9)", "MahalanobisGate"),
    (lambda: E.UCTExpansionMethod.ar_respawn(9.0, 1.5, 0.001),
     "UCTExpansionMethod.ar_respawn(gate_chi2=9, position_sigma=1.5, velocity_sigma=0.001)", "ARRespawn"),
    (lambda: E.UCTExpansionMethod.mahalanobis_gate(gate_chi2=1e-7),
     "UCTExpansionMethod.mahalanobis_gate(gate_chi2=0.0000001)", "MahalanobisGate"),
    (lambda: E.TrackletFormation.default(),
     "TrackletFormation.adaptive_motion_continuity(k_sigma_gate=3, max_gap=TimeSpan.from_seconds(300))",
     "AdaptiveMotionContinuity"),
    (lambda: E.TrackletFormation.adaptive_motion_continuity(0.0, sec(0.25)),
     "TrackletFormation.adaptive_motion_continuity(k_sigma_gate=0, max_gap=TimeSpan.from_seconds(0.25))",
     "AdaptiveMotionContinuity"),
    (lambda: E.TrackletFormation.adaptive_motion_continuity(max_gap=TimeSpan(1, 500_000_000), k_sigma_gate=0.5),
     "TrackletFormation.adaptive_motion_continuity(k_sigma_gate=0.5, max_gap=TimeSpan.from_seconds(86400.5))",
     "AdaptiveMotionContinuity"),
    (lambda: E.TrackletFormation.fixed_thresholds(sec(120), 1e-7),
     "TrackletFormation.fixed_thresholds(max_gap=TimeSpan.from_seconds(120), max_angular_jump=0.0000001)",
     "FixedThresholds"),
    (lambda: E.TrackletFormation.fixed_thresholds(max_angular_jump=0.5, max_gap=sec(0.25)),
     "TrackletFormation.fixed_thresholds(max_gap=TimeSpan.from_seconds(0.25), max_angular_jump=0.5)",
     "FixedThresholds"),
    (lambda: E.TrackletFormation.two_pass(sec(600)),
     "TrackletFormation.two_pass(coarse_gap=TimeSpan.from_seconds(600), motion_k_sigma_gate=3)", "TwoPass"),
    (lambda: E.TrackletFormation.two_pass(coarse_gap=sec(60), motion_k_sigma_gate=0.0),
     "TrackletFormation.two_pass(coarse_gap=TimeSpan.from_seconds(60), motion_k_sigma_gate=0)", "TwoPass"),
    (lambda: E.TrackletFormation.regime_cascade(),
     f"TrackletFormation.regime_cascade(rate_bands={DEFAULT_BANDS}, k_sigma_gate=5, "
     "max_gap=TimeSpan.from_seconds(300), fit_window=TimeSpan.from_seconds(120))", "RegimeCascade"),
    (lambda: E.TrackletFormation.regime_cascade((1e-5, 3, 1.5e16), 0.5, sec(30), fit_window=sec(10)),
     "TrackletFormation.regime_cascade(rate_bands=[1e-5, 3.0, 1.5e16], k_sigma_gate=0.5, "
     "max_gap=TimeSpan.from_seconds(30), fit_window=TimeSpan.from_seconds(10))", "RegimeCascade"),
    (lambda: E.UCTPairScoring.default(), "UCTPairScoring('ParticleMahalanobis')", "ParticleMahalanobis"),
    (lambda: E.UCTPairScoring.measurement_space(1e-4, 1e-5, sec(1800), sec(0)), "UCTPairScoring('MeasurementSpace')",
     "MeasurementSpace"),
    (lambda: E.UCTPairScoring.measurement_then_particle(1e-4, 1e-5, sec(60), sec(5), 16.0),
     "UCTPairScoring('MeasurementThenParticle')", "MeasurementThenParticle"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(60), sec(0), 1.0, -0.0, 1e-9), "UCTPairBlocking('SkyRateTime')",
     "SkyRateTime"),
    (lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(E.UCTPairBlocking.sky_rate_time(), sec(1), 0.0, 0.0),
     "UCTPairBlocking('SkyRateTimeOrOrbitPole')", "SkyRateTimeOrOrbitPole"),
    (lambda: E.UCTSpanAssembly.time_ordered_verify(sec(3), 1, 9.0, 1), "UCTSpanAssembly('TimeOrderedVerify')",
     "TimeOrderedVerify"),
    (lambda: E.SDAMissionEffect.Characterization(sec(-1)), "SDAMissionEffect('Characterization')", "Characterization"),
    (lambda: E.SDAMissionEffect.ThreatAssessment(sec(0), sec(0)), "SDAMissionEffect('ThreatAssessment')",
     "ThreatAssessment"),
    (lambda: E.SDAMissionEffect.OutcomeAssessment(sec(60), sec(30)), "SDAMissionEffect('OutcomeAssessment')",
     "OutcomeAssessment"),
    (lambda: E.SDAMissionEffect.ChangeDetection(sec(3600)), "SDAMissionEffect('ChangeDetection')", "ChangeDetection"),
    (lambda: E.SensorTaskType.Dwell(sec(30), sec(60)), "SensorTaskType('Dwell')", "Dwell"),
    (lambda: E.SensorTaskType.TimeSearch(sec(0)), "SensorTaskType('TimeSearch')", "TimeSearch"),
    (lambda: E.SensorTaskType.Sample.with_revisit_interval(sec(60)), "SensorTaskType('Sample')", "Sample"),
    (lambda: E.UCTPairScoring.weighted_particle_mahalanobis(16.0), "UCTPairScoring('WeightedParticleMahalanobis')",
     "WeightedParticleMahalanobis"),
    (lambda: E.UCTPairScoring.element_range_overlap(1.0, 0.1, 0.01, 0.5), "UCTPairScoring('ElementRangeOverlap')",
     "ElementRangeOverlap"),
    (lambda: E.UCTPairScoring.boundary_value_iod(0.1, 4), "UCTPairScoring('BoundaryValueIOD')", "BoundaryValueIOD"),
    (lambda: E.UCTPairScoring.gmm(1, 1.5), "UCTPairScoring('GMM')", "GMM"),
    (lambda: E.UCTPairScoring.joint_fit_chi_squared(9.0, 8), "UCTPairScoring('JointFitChiSquared')",
     "JointFitChiSquared"),
    (lambda: E.UCTPairBlocking.sky_rate_time(), "UCTPairBlocking('SkyRateTime')", "SkyRateTime"),
    (lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole(), "UCTPairBlocking('SkyRateTimeOrOrbitPole')",
     "SkyRateTimeOrOrbitPole"),
    (lambda: E.UCTSpanAssembly.default(), "UCTSpanAssembly('ContradictionSplit')", "ContradictionSplit"),
    (lambda: E.UCTSpanAssembly.fit_check_split(3.0), "UCTSpanAssembly('FitCheckSplit')", "FitCheckSplit"),
    (lambda: E.UCTSpanAssembly.joint_fit_verify(9.0, 1), "UCTSpanAssembly('JointFitVerify')", "JointFitVerify"),
    (lambda: E.SDAMissionEffect.Custody(1.0, 0.001), "SDAMissionEffect('Custody')", "Custody"),
    (lambda: E.SDAMissionEffect.Discrimination(0.5), "SDAMissionEffect('Discrimination')", "Discrimination"),
    (lambda: E.SensorTaskType.Resolve(3.0), "SensorTaskType('Resolve')", "Resolve"),
]


@pytest.mark.parametrize("build, text, name", STRATEGIES)
def test_built_values_print(build, text, name):
    value = build()
    assert repr(value) == text and str(value) == name
    assert (value.label() if hasattr(value, "label") else value.get_name()) == name


# Pairs that must compare equal, then pairs that must not.
EQUAL = [
    (lambda: E.AdmissibleRegionSampling.quasi_monte_carlo(256), lambda: E.AdmissibleRegionSampling.default()),
    (lambda: E.UCTExpansionMethod.mahalanobis_gate(9.0), lambda: E.UCTExpansionMethod.default()),
    (lambda: E.UCTPairScoring.particle_mahalanobis(16.0), lambda: E.UCTPairScoring.default()),
    (lambda: E.UCTPairScoring.gmm(2, 1.0), lambda: E.UCTPairScoring.gmm(2, 1)),
    (lambda: E.UCTSpanAssembly.joint_fit_verify(9.0, 3), lambda: E.UCTSpanAssembly.joint_fit_verify(9, 3)),
    (lambda: E.SDAMissionEffect.Custody(1.0, 0.0), lambda: E.SDAMissionEffect.Custody(1.0, -0.0)),
    (lambda: E.SensorTaskType.Resolve(2), lambda: E.SensorTaskType.Resolve(2.0)),
    (lambda: E.TrackletFormation.adaptive_motion_continuity(3.0, sec(300)), lambda: E.TrackletFormation.default()),
    (lambda: E.TrackletFormation.two_pass(sec(600)), lambda: E.TrackletFormation.two_pass(sec(600), 3.0)),
    (lambda: E.TrackletFormation.regime_cascade(), lambda: E.TrackletFormation.regime_cascade(None, 5.0, None, None)),
    (lambda: E.TrackletFormation.regime_cascade(),
     lambda: E.TrackletFormation.regime_cascade([40 * 4.848136811095359e-06, 400 * 4.848136811095359e-06,
                                                 4000 * 4.848136811095359e-06, 8000 * 4.848136811095359e-06],
                                                5, TimeSpan(0, 300_000_000_000), TimeSpan(0, 120_000_000_000))),
    (lambda: E.TrackletFormation.adaptive_motion_continuity(0.0, sec(60)),
     lambda: E.TrackletFormation.adaptive_motion_continuity(-0.0, sec(60))),
    (lambda: E.UCTPairScoring.measurement_space(1.0, 2.0, sec(3), sec(4)),
     lambda: E.UCTPairScoring.measurement_space(max_gap=sec(3), cross_night_tolerance=sec(4), max_rate_residual=2,
                                               max_angular_residual=1)),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(1800), sec(1800), 2.0, 0.003, 20000.0),
     lambda: E.UCTPairBlocking.sky_rate_time()),
    (lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(E.UCTPairBlocking.sky_rate_time(), TimeSpan(3, 0),
                                                                0.02, 2e-06),
     lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole()),
    (lambda: E.UCTSpanAssembly.time_ordered_verify(sec(60), 1, 9.0, 2),
     lambda: E.UCTSpanAssembly.time_ordered_verify(TimeSpan(0, 60_000_000_000), 1, 9, 2)),
    (lambda: E.SDAMissionEffect.OutcomeAssessment(sec(1), sec(2)),
     lambda: E.SDAMissionEffect.OutcomeAssessment(duration=sec(2), window=sec(1))),
    (lambda: E.SensorTaskType.Dwell(sec(30)), lambda: E.SensorTaskType.Dwell(sec(30), None)),
    (lambda: E.SensorTaskType.Dwell(sec(30), sec(60)).with_revisit_interval(None),
     lambda: E.SensorTaskType.Dwell(sec(30))),
    (lambda: E.SensorTaskType.Sample.with_revisit_interval(None), lambda: E.SensorTaskType.Sample),
    (lambda: E.SensorTaskType.Dwell(sec(30)).with_revisit_interval(sec(60)),
     lambda: E.SensorTaskType.Dwell(duration=sec(30), revisit_interval=sec(60))),
]
UNEQUAL = [
    (lambda: E.AdmissibleRegionSampling.adaptive(100, 0), lambda: E.AdmissibleRegionSampling.adaptive(100, 1)),
    (lambda: E.AdmissibleRegionSampling.adaptive(100, 0), lambda: E.AdmissibleRegionSampling.quasi_monte_carlo(100)),
    (lambda: E.UCTExpansionMethod.ar_respawn(9.0, 1.0, 1.0), lambda: E.UCTExpansionMethod.default()),
    (lambda: E.UCTPairScoring.particle_mahalanobis(16.0), lambda: E.UCTPairScoring.weighted_particle_mahalanobis(16.0)),
    (lambda: E.UCTPairBlocking.sky_rate_time(), lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole()),
    (lambda: E.UCTSpanAssembly.joint_fit_verify(9.0, 3), lambda: E.UCTSpanAssembly.joint_fit_verify(9.0, 4)),
    (lambda: E.SDAMissionEffect.Custody(1.0, 0.0), lambda: E.SDAMissionEffect.Custody(2.0, 0.0)),
    (lambda: E.SensorTaskType.Resolve(2.0), lambda: E.SensorTaskType.Resolve(3.0)),
    # Spans compare by their stored parts, so one day stored two ways makes two values.
    (lambda: E.TrackletFormation.adaptive_motion_continuity(3.0, DAY_AS_NANOSECONDS),
     lambda: E.TrackletFormation.adaptive_motion_continuity(3.0, DAY_AS_DAYS)),
    (lambda: E.UCTSpanAssembly.time_ordered_verify(DAY_AS_NANOSECONDS, 1, 9.0, 2),
     lambda: E.UCTSpanAssembly.time_ordered_verify(DAY_AS_DAYS, 1, 9.0, 2)),
    (lambda: E.SDAMissionEffect.ChangeDetection(DAY_AS_NANOSECONDS),
     lambda: E.SDAMissionEffect.ChangeDetection(DAY_AS_DAYS)),
    (lambda: E.TrackletFormation.two_pass(sec(600)), lambda: E.TrackletFormation.two_pass(sec(600), 4.0)),
    (lambda: E.TrackletFormation.regime_cascade(), lambda: E.TrackletFormation.regime_cascade([1.0])),
    (lambda: E.TrackletFormation.regime_cascade([1.0, 2.0]), lambda: E.TrackletFormation.regime_cascade([1.0, 3.0])),
    (lambda: E.UCTPairScoring.measurement_space(1.0, 2.0, sec(3), sec(4)),
     lambda: E.UCTPairScoring.measurement_then_particle(1.0, 2.0, sec(3), sec(4), 16.0)),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(1800), sec(1800), 2.0, 0.003, 20000.0),
     lambda: E.UCTPairBlocking.sky_rate_time_with(sec(1800), sec(0), 2.0, 0.003, 20000.0)),
    (lambda: E.UCTSpanAssembly.time_ordered_verify(sec(60), 1, 9.0, 2),
     lambda: E.UCTSpanAssembly.time_ordered_verify(sec(60), 2, 9.0, 2)),
    (lambda: E.SDAMissionEffect.ThreatAssessment(sec(1), sec(2)),
     lambda: E.SDAMissionEffect.ThreatAssessment(sec(2), sec(1))),
    (lambda: E.SDAMissionEffect.ChangeDetection(sec(1)), lambda: E.SDAMissionEffect.Characterization(sec(1))),
    (lambda: E.SensorTaskType.Dwell(sec(30)), lambda: E.SensorTaskType.Dwell(sec(30), sec(60))),
    (lambda: E.SensorTaskType.Dwell(sec(30), sec(0)), lambda: E.SensorTaskType.Dwell(sec(30))),
    (lambda: E.SensorTaskType.Sample.with_revisit_interval(sec(60)), lambda: E.SensorTaskType.Sample),
    (lambda: E.SensorTaskType.TimeSearch(sec(30)), lambda: E.SensorTaskType.Dwell(sec(30))),
]


@pytest.mark.parametrize("left, right", EQUAL)
def test_equal_values(left, right):
    assert left() == right() and not left() != right()


@pytest.mark.parametrize("left, right", UNEQUAL)
def test_unequal_values(left, right):
    assert left() != right() and not left() == right()


# Every factory of a pair scorer, a span assembly, an expansion method, a tracklet-formation
# strategy, a mission effect's distance goals and a task type refuses a setting outside its
# domain, NaN included, naming it: a stored NaN would make a value that is not equal to itself.
REFUSED_SETTINGS = [
    (lambda: E.UCTPairScoring.measurement_space(math.nan, 1e-5, sec(1800), sec(0)),
     "max_angular_residual must be finite and positive; got NaN"),
    (lambda: E.UCTPairScoring.measurement_space(1e-4, 1e-5, sec(0), sec(0)), "max_gap must be finite and positive; got 0"),
    (lambda: E.UCTPairScoring.element_range_overlap(1.0, 0.1, 0.01, 1.5),
     "min_overlap_fraction must be finite and in 0..=1; got 1.5"),
    (lambda: E.UCTPairScoring.boundary_value_iod(0.1, 0), "max_pairs must be at least 1"),
    (lambda: E.UCTPairScoring.particle_mahalanobis(math.nan), "gate_chi2 must be finite and positive; got NaN"),
    (lambda: E.UCTPairScoring.weighted_particle_mahalanobis(-1.0), "gate_chi2 must be finite and positive; got -1"),
    (lambda: E.UCTPairScoring.gmm(2, math.nan), "gate_distance must be finite and positive; got NaN"),
    (lambda: E.UCTPairScoring.gmm(0, 1.0), "n_components must be at least 1"),
    (lambda: E.UCTPairScoring.joint_fit_chi_squared(math.inf, 8), "gate_chi2 must be finite and positive; got inf"),
    (lambda: E.UCTPairScoring.measurement_then_particle(1e-4, 1e-5, sec(60), sec(5), math.nan),
     "gate_chi2 must be finite and positive; got NaN"),
    (lambda: E.UCTSpanAssembly.fit_check_split(math.nan), "k_sigma must be finite and positive; got NaN"),
    (lambda: E.UCTSpanAssembly.joint_fit_verify(9.0, 0), "max_pairs must be at least 1"),
    (lambda: E.UCTSpanAssembly.time_ordered_verify(sec(60), 1, math.nan, 2),
     "gate_chi2 must be finite and positive; got NaN"),
    (lambda: E.UCTExpansionMethod.mahalanobis_gate(math.nan), "gate_chi2 must be finite and > 0; got NaN"),
    (lambda: E.UCTExpansionMethod.mahalanobis_gate(0.0), "gate_chi2 must be finite and > 0; got 0"),
    (lambda: E.UCTExpansionMethod.ar_respawn(math.nan, 1.5, 0.001), "gate_chi2 must be finite and > 0; got NaN"),
    (lambda: E.UCTExpansionMethod.ar_respawn(9.0, math.inf, 0.001),
     "position_sigma must be finite and > 0 km; got inf"),
    (lambda: E.UCTExpansionMethod.ar_respawn(9.0, 1.5, -math.inf),
     "velocity_sigma must be finite and > 0 km/s; got -inf"),
    (lambda: E.TrackletFormation.adaptive_motion_continuity(math.nan, sec(300)),
     "k_sigma_gate must be finite and non-negative; got NaN"),
    (lambda: E.TrackletFormation.adaptive_motion_continuity(3.0, sec(-5)),
     "max_gap must be finite and strictly positive; got -5"),
    (lambda: E.TrackletFormation.fixed_thresholds(sec(0), 1e-3), "max_gap must be finite and strictly positive; got 0"),
    (lambda: E.TrackletFormation.fixed_thresholds(sec(60), math.nan),
     "max_angular_jump must be finite and strictly positive; got NaN"),
    (lambda: E.TrackletFormation.two_pass(sec(-1)), "coarse_gap must be finite and strictly positive; got -1"),
    (lambda: E.TrackletFormation.two_pass(sec(60), math.nan),
     "motion_k_sigma_gate must be finite and non-negative; got NaN"),
    (lambda: E.TrackletFormation.regime_cascade(rate_bands=[]), "rate_bands must contain at least one bound"),
    (lambda: E.TrackletFormation.regime_cascade(rate_bands=[1e-3, 1e-3]), "rate_bands must be strictly increasing"),
    (lambda: E.TrackletFormation.regime_cascade(rate_bands=[1e-3, -1.0]),
     "rate_bands entry must be finite and strictly positive; got -1"),
    (lambda: E.TrackletFormation.regime_cascade(rate_bands=[1e-3, math.inf]),
     "rate_bands entry must be finite and strictly positive; got inf"),
    (lambda: E.TrackletFormation.regime_cascade(k_sigma_gate=0.0),
     "k_sigma_gate must be finite and strictly positive; got 0"),
    (lambda: E.TrackletFormation.regime_cascade(max_gap=sec(0)), "max_gap must be finite and strictly positive; got 0"),
    (lambda: E.TrackletFormation.regime_cascade(fit_window=sec(-1)),
     "fit_window must be finite and strictly positive; got -1"),
    (lambda: E.SDAMissionEffect.Custody(math.nan, 1.0),
     "Custody max_position_error must be a finite value greater than 0 km, got NaN"),
    (lambda: E.SDAMissionEffect.Custody(0.0, 1.0), "Custody max_position_error must be a finite value greater than 0 km, got 0"),
    (lambda: E.SDAMissionEffect.Custody(2.5, -0.5),
     "Custody maneuver_delta_v_bound must be a finite value of at least 0 km/s, got -0.5"),
    (lambda: E.SDAMissionEffect.Discrimination(math.nan),
     "Discrimination minimum_separation must be a finite value greater than 0 km, got NaN"),
    (lambda: E.SDAMissionEffect.Discrimination(math.inf),
     "Discrimination minimum_separation must be a finite value greater than 0 km, got inf"),
    (lambda: E.SensorTaskType.Resolve(math.nan), "minimum_separation must be finite and > 0 km; got NaN"),
    (lambda: E.SensorTaskType.Resolve(-1), "minimum_separation must be finite and > 0 km; got -1"),
    (lambda: E.SensorTaskType.Dwell(sec(-30)), "Dwell duration must be non-negative, got -30 s"),
    (lambda: E.SensorTaskType.TimeSearch(sec(-5)), "TimeSearch window must be non-negative, got -5 s"),
]


@pytest.mark.parametrize("build, text", REFUSED_SETTINGS)
def test_factories_refuse_settings_outside_their_domain(build, text):
    with pytest.raises(ValueError) as raised:
        build()
    assert str(raised.value) == text


def test_sda_mission_effect_goals():
    custody = E.SDAMissionEffect.Custody(max_position_error=2.0, maneuver_delta_v_bound=0.001)
    assert custody.get_max_position_error() == 2.0 and custody.get_maneuver_delta_v_bound() == 0.001
    assert custody.get_minimum_separation() is None
    assert E.SDAMissionEffect.Discrimination(0.5).get_minimum_separation() == 0.5
    assert (E.SDAMissionEffect.Discrimination(0.5) < E.SDAMissionEffect.Discrimination(0.7)) is False
    assert E.SDAMissionEffect.Identification.get_max_position_error() is None
    assert repr(E.SDAMissionEffect.Custody(1.0, 0.0)) == repr(E.SDAMissionEffect.Custody(2.0, 0.0))


def test_sensor_task_type_codes():
    assert E.SensorTaskType.Resolve(3.0).get_value() == 4 and E.SensorTaskType.Resolve(1).get_value() == 4
    assert E.SensorTaskType.Resolve(minimum_separation=3.0).get_minimum_separation() == 3.0
    assert E.SensorTaskType.Sample.get_minimum_separation() is None


def test_pair_scoring_angular_floor():
    assert E.UCTPairScoring.element_range_overlap(1.0, 0.1, 0.01, 0.5).angular_model_floor is None
    assert E.UCTPairScoring.default().angular_model_floor is None


# (call, exception type, exact text or a prefix ending in "...")
ARGUMENT_ERRORS = [
    (lambda: E.AdmissibleRegionSampling.grid(1, -1), velunor.IntegerRangeError, "n_rho_dot must be a non-negative integer, got -1"),
    (lambda: E.AdmissibleRegionSampling.grid(1.5, 1), TypeError, "argument 'n_rho': ..."),
    (lambda: E.AdmissibleRegionSampling.quasi_monte_carlo(), TypeError, None),
    (lambda: E.UCTExpansionMethod.ar_respawn(9.0, "1", None), TypeError, "argument 'position_sigma': ..."),
    (lambda: E.UCTPairScoring.gmm(-1, 1.0), velunor.IntegerRangeError, "n_components must be a non-negative integer, got -1"),
    (lambda: E.UCTPairScoring.boundary_value_iod(None, 1), TypeError, "argument 'max_velocity_residual': ..."),
    (lambda: E.UCTSpanAssembly.joint_fit_verify(9.0, -2), velunor.IntegerRangeError, "max_pairs must be a non-negative integer, got -2"),
    (lambda: E.SDAMissionEffect.Custody(1.0, "x"), TypeError, "argument 'maneuver_delta_v_bound': ..."),
    (lambda: E.SensorTaskType.Resolve(None), TypeError, "argument 'minimum_separation': ..."),
    (lambda: E.CovarianceType.Inertial(E.TimeSystem.UTC), TypeError,
     "argument 'frame': 'TimeSystem' object cannot be cast as 'ReferenceFrame'"),
    (lambda: E.CovarianceType.Inertial(), TypeError, None),
    # Spans are TimeSpan objects; numbers are not read as seconds.
    (lambda: E.TrackletFormation.adaptive_motion_continuity(3.0, 300), TypeError,
     "argument 'max_gap': 'int' object cannot be cast as 'TimeSpan'"),
    (lambda: E.TrackletFormation.adaptive_motion_continuity("3", 300), TypeError, "argument 'k_sigma_gate': ..."),
    (lambda: E.TrackletFormation.fixed_thresholds(60.0, 0.1), TypeError,
     "argument 'max_gap': 'float' object cannot be cast as 'TimeSpan'"),
    (lambda: E.TrackletFormation.fixed_thresholds(sec(60), None), TypeError, "argument 'max_angular_jump': ..."),
    (lambda: E.TrackletFormation.two_pass(None), TypeError,
     "argument 'coarse_gap': 'NoneType' object cannot be cast as 'TimeSpan'"),
    (lambda: E.TrackletFormation.two_pass(), TypeError, None),
    # A numeric default is not None: an explicit None is a wrong type.
    (lambda: E.TrackletFormation.two_pass(sec(600), None), TypeError, "argument 'motion_k_sigma_gate': ..."),
    (lambda: E.TrackletFormation.regime_cascade(k_sigma_gate=None), TypeError, "argument 'k_sigma_gate': ..."),
    (lambda: E.TrackletFormation.regime_cascade("1.0"), TypeError, "argument 'rate_bands': ..."),
    (lambda: E.TrackletFormation.regime_cascade([1.0, "2"]), TypeError, "argument 'rate_bands': ..."),
    (lambda: E.TrackletFormation.regime_cascade(max_gap=300), TypeError,
     "argument 'max_gap': 'int' object cannot be cast as 'TimeSpan'"),
    (lambda: E.TrackletFormation.regime_cascade(fit_window=E.TimeSystem.UTC), TypeError,
     "argument 'fit_window': 'TimeSystem' object cannot be cast as 'TimeSpan'"),
    (lambda: E.UCTPairScoring.measurement_space(1.0, 2.0, sec(3), 4), TypeError,
     "argument 'cross_night_tolerance': 'int' object cannot be cast as 'TimeSpan'"),
    (lambda: E.UCTPairScoring.measurement_then_particle(1.0, 2.0, 3, 4, None), TypeError,
     "argument 'max_gap': 'int' object cannot be cast as 'TimeSpan'"),
    (lambda: E.UCTPairScoring.measurement_then_particle(1.0, 2.0, sec(3), sec(4), None), TypeError,
     "argument 'gate_chi2': ..."),
    (lambda: E.UCTPairScoring.measurement_space(1.0, 2.0, sec(3)), TypeError, None),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(1800, sec(0), 0.5, 0.0, 0.0), TypeError,
     "argument 'max_gap': 'int' object cannot be cast as 'TimeSpan'"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(0), sec(0), 0.5, None, 0.0), TypeError,
     "argument 'angular_slack': ..."),
    (lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(sec(1), sec(1), 0.0, 0.0), TypeError,
     "argument 'sky': 'TimeSpan' object cannot be cast as 'UCTPairBlocking'"),
    # Every argument converts before the short-gap stage is judged.
    (lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(E.UCTPairBlocking.none, 3, 0.0, 0.0), TypeError,
     "argument 'long_gap': 'int' object cannot be cast as 'TimeSpan'"),
    (lambda: E.UCTSpanAssembly.time_ordered_verify(60, 1, 9.0, 2), TypeError,
     "argument 'score_decay': 'int' object cannot be cast as 'TimeSpan'"),
    (lambda: E.UCTSpanAssembly.time_ordered_verify(sec(60), -1, 9.0, 2), velunor.IntegerRangeError,
     "max_same_sensor_degree must be a non-negative integer, got -1"),
    (lambda: E.UCTSpanAssembly.time_ordered_verify(sec(60), 1, 9.0, -2), velunor.IntegerRangeError,
     "max_pairs must be a non-negative integer, got -2"),
    (lambda: E.UCTSpanAssembly.time_ordered_verify(sec(60), 1.0, 9.0, 2), TypeError,
     "argument 'max_same_sensor_degree': ..."),
    (lambda: E.SDAMissionEffect.Characterization(60), TypeError,
     "argument 'required_arc': 'int' object cannot be cast as 'TimeSpan'"),
    (lambda: E.SDAMissionEffect.ThreatAssessment(sec(1), None), TypeError,
     "argument 'dwell_duration': 'NoneType' object cannot be cast as 'TimeSpan'"),
    (lambda: E.SDAMissionEffect.OutcomeAssessment("1", 2), TypeError,
     "argument 'window': 'str' object cannot be cast as 'TimeSpan'"),
    (lambda: E.SDAMissionEffect.OutcomeAssessment(sec(1)), TypeError, None),
    (lambda: E.SDAMissionEffect.ChangeDetection(revisit_interval=1.5), TypeError,
     "argument 'revisit_interval': 'float' object cannot be cast as 'TimeSpan'"),
    (lambda: E.SensorTaskType.Dwell(None), TypeError,
     "argument 'duration': 'NoneType' object cannot be cast as 'TimeSpan'"),
    (lambda: E.SensorTaskType.Dwell(sec(1), 60), TypeError,
     "argument 'revisit_interval': 'int' object cannot be cast as 'TimeSpan'"),
    (lambda: E.SensorTaskType.TimeSearch(30), TypeError,
     "argument 'window': 'int' object cannot be cast as 'TimeSpan'"),
    (lambda: E.SensorTaskType.GridSearch.with_revisit_interval(5), TypeError,
     "argument 'revisit_interval': 'int' object cannot be cast as 'TimeSpan'"),
    (lambda: E.SensorTaskType.Resolve(1.0).with_revisit_interval(E.SensorTaskType.Sample), TypeError,
     "argument 'revisit_interval': 'SensorTaskType' object cannot be cast as 'TimeSpan'"),
    # The interval is required even though None is a value it takes.
    (lambda: E.SensorTaskType.Sample.with_revisit_interval(), TypeError, None),
    (lambda: E.SensorTaskType.Dwell(sec(1)).get_duration(1), TypeError, None),
]


@pytest.mark.parametrize("call, error, text", ARGUMENT_ERRORS)
def test_argument_errors(call, error, text):
    with pytest.raises(error) as caught:
        call()
    assert type(caught.value) is error
    if text is not None and text.endswith("..."):
        assert str(caught.value).startswith(text[:-3])
    elif text is not None:
        assert str(caught.value) == text


# (method, its text signature)
SIGNATURES = [
    (lambda: E.TrackletFormation.adaptive_motion_continuity, "($cls, k_sigma_gate, max_gap)"),
    (lambda: E.TrackletFormation.fixed_thresholds, "($cls, max_gap, max_angular_jump)"),
    (lambda: E.TrackletFormation.two_pass, "($cls, coarse_gap, motion_k_sigma_gate=3.0)"),
    (lambda: E.TrackletFormation.regime_cascade,
     "($cls, rate_bands=None, k_sigma_gate=..., max_gap=None, fit_window=None)"),
    (lambda: E.UCTPairScoring.measurement_space,
     "($cls, max_angular_residual, max_rate_residual, max_gap, cross_night_tolerance)"),
    (lambda: E.UCTPairScoring.measurement_then_particle,
     "($cls, max_angular_residual, max_rate_residual, max_gap, cross_night_tolerance, gate_chi2)"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with,
     "($cls, max_gap, cross_night_tolerance, reach_factor, angular_slack, min_range)"),
    (lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with, "($cls, sky, long_gap, pole_slack, pole_drift_rate)"),
    (lambda: E.UCTSpanAssembly.time_ordered_verify,
     "($cls, score_decay, max_same_sensor_degree, gate_chi2, max_pairs)"),
    (lambda: E.SDAMissionEffect.Characterization, "(required_arc)"),
    (lambda: E.SDAMissionEffect.ThreatAssessment, "(revisit_interval, dwell_duration)"),
    (lambda: E.SDAMissionEffect.OutcomeAssessment, "(window, duration)"),
    (lambda: E.SDAMissionEffect.ChangeDetection, "(revisit_interval)"),
    (lambda: E.SDAMissionEffect.get_required_arc, "($self)"),
    (lambda: E.SDAMissionEffect.get_revisit_interval, "($self)"),
    (lambda: E.SDAMissionEffect.get_dwell_duration, "($self)"),
    (lambda: E.SDAMissionEffect.get_window, "($self)"),
    (lambda: E.SDAMissionEffect.get_duration, "($self)"),
    (lambda: E.SensorTaskType.Dwell, "(duration, revisit_interval=None)"),
    (lambda: E.SensorTaskType.TimeSearch, "(window)"),
    (lambda: E.SensorTaskType.with_revisit_interval, "($self, revisit_interval)"),
    (lambda: E.SensorTaskType.get_duration, "($self)"),
    (lambda: E.SensorTaskType.get_window, "($self)"),
    (lambda: E.SensorTaskType.get_revisit_interval, "($self)"),
]


@pytest.mark.parametrize("method, signature", SIGNATURES)
def test_span_method_signatures(method, signature):
    assert method().__text_signature__ == signature
    assert method().__doc__


# (value, span accessor, stored (days, nanoseconds) or None); the pair scoring accessors are properties.
SPAN_GETTERS = [
    (lambda: E.UCTPairScoring.measurement_space(1.0, 2.0, TimeSpan(0, 7), TimeSpan(1, 0)), "continuation_gap", (0, 7)),
    (lambda: E.UCTPairScoring.measurement_space(1.0, 2.0, TimeSpan(0, 7), TimeSpan(1, 0)), "cross_night_tolerance",
     (1, 0)),
    (lambda: E.UCTPairScoring.measurement_then_particle(1.0, 2.0, DAY_AS_NANOSECONDS, TimeSpan(0, 5), 9.0),
     "continuation_gap", (0, 86_400_000_000_000)),
    (lambda: E.UCTPairScoring.measurement_then_particle(1.0, 2.0, DAY_AS_NANOSECONDS, TimeSpan(0, 5), 9.0),
     "cross_night_tolerance", (0, 5)),
    (lambda: E.UCTPairScoring.boundary_value_iod(0.1, 4), "continuation_gap", None),
    (lambda: E.UCTPairScoring.default(), "cross_night_tolerance", None),
    (lambda: E.SDAMissionEffect.Characterization(TimeSpan(2, 3)), "get_required_arc", (2, 3)),
    (lambda: E.SDAMissionEffect.ChangeDetection(DAY_AS_NANOSECONDS), "get_revisit_interval", (0, 86_400_000_000_000)),
    (lambda: E.SDAMissionEffect.ThreatAssessment(TimeSpan(0, 1), TimeSpan(0, 2)), "get_revisit_interval", (0, 1)),
    (lambda: E.SDAMissionEffect.ThreatAssessment(TimeSpan(0, 1), TimeSpan(0, 2)), "get_dwell_duration", (0, 2)),
    (lambda: E.SDAMissionEffect.OutcomeAssessment(TimeSpan(0, 3), TimeSpan(0, -4)), "get_window", (0, 3)),
    (lambda: E.SDAMissionEffect.OutcomeAssessment(TimeSpan(0, 3), TimeSpan(0, -4)), "get_duration", (0, -4)),
    (lambda: E.SDAMissionEffect.Identification, "get_revisit_interval", None),
    (lambda: E.SDAMissionEffect.Custody(1.0, 0.0), "get_required_arc", None),
    (lambda: E.SDAMissionEffect.Characterization(sec(1)), "get_revisit_interval", None),
    (lambda: E.SDAMissionEffect.ChangeDetection(sec(1)), "get_dwell_duration", None),
    (lambda: E.SDAMissionEffect.ThreatAssessment(sec(1), sec(2)), "get_duration", None),
    (lambda: E.SDAMissionEffect.OutcomeAssessment(sec(1), sec(2)), "get_revisit_interval", None),
    (lambda: E.SDAMissionEffect.Discrimination(0.5), "get_window", None),
    (lambda: E.SensorTaskType.Dwell(TimeSpan(0, 30), TimeSpan(2, 60)), "get_duration", (0, 30)),
    (lambda: E.SensorTaskType.Dwell(TimeSpan(0, 30), TimeSpan(2, 60)), "get_revisit_interval", (2, 60)),
    (lambda: E.SensorTaskType.Dwell(TimeSpan(0, 30)), "get_revisit_interval", None),
    (lambda: E.SensorTaskType.Dwell(TimeSpan(0, 30)), "get_window", None),
    (lambda: E.SensorTaskType.TimeSearch(TimeSpan(1, 5)), "get_window", (1, 5)),
    (lambda: E.SensorTaskType.TimeSearch(TimeSpan(1, 5)), "get_duration", None),
    (lambda: E.SensorTaskType.Sample, "get_revisit_interval", None),
    (lambda: E.SensorTaskType.Sample, "get_duration", None),
    (lambda: E.SensorTaskType.GridSearch, "get_window", None),
    (lambda: E.SensorTaskType.Resolve(1.0), "get_revisit_interval", None),
    # Stored as given, also when not positive.
    (lambda: E.SensorTaskType.Sample.with_revisit_interval(TimeSpan(0, -5)), "get_revisit_interval", (0, -5)),
    (lambda: E.SensorTaskType.Sample.with_revisit_interval(sec(0)), "get_revisit_interval", (0, 0)),
    (lambda: E.SensorTaskType.Dwell(TimeSpan(0, 30)).with_revisit_interval(sec(9)), "get_duration", (0, 30)),
    (lambda: E.SensorTaskType.Dwell(TimeSpan(0, 30), sec(1)).with_revisit_interval(None), "get_revisit_interval",
     None),
]


@pytest.mark.parametrize("build, accessor, stored", SPAN_GETTERS)
def test_span_getters(build, accessor, stored):
    value = build()
    read = (lambda: getattr(value, accessor)) if accessor[:4] != "get_" else getattr(value, accessor)
    if stored is None:
        assert read() is None
    else:
        first = read()
        assert parts(first) == stored
        assert read() is not first


def test_with_revisit_interval_leaves_the_receiver():
    sample = E.SensorTaskType.Sample
    assert sample.with_revisit_interval(sec(60)).get_revisit_interval() is not None
    assert sample.get_revisit_interval() is None and E.SensorTaskType.Sample.get_revisit_interval() is None
    assert sample.with_revisit_interval(revisit_interval=sec(60)).get_value() == 0
    assert E.SensorTaskType.Dwell(sec(1), sec(2)).with_revisit_interval(sec(3)).get_value() == 1


# (call, exact ValueError text)
DOMAIN_ERRORS = [
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(0), sec(0), 1.0, 0.0, 1.0),
     "max_gap must be finite and positive; got 0 s"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(-0.5), sec(-1), 0.0, -1.0, 0.0),
     "max_gap must be finite and positive; got -0.5 s"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(60), sec(-90), 1.0, 0.0, 1.0),
     "cross_night_tolerance must be finite and non-negative; got -90 s"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(60), sec(0), 0.5, -1.0, 0.0),
     "reach_factor must be finite and at least 1; got 0.5"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(60), sec(0), math.nan, 0.0, 1.0),
     "reach_factor must be finite and at least 1; got NaN"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(60), sec(0), math.inf, 0.0, 1.0),
     "reach_factor must be finite and at least 1; got inf"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(60), sec(0), 1.0, -1e-7, 1.0),
     "angular_slack must be finite and non-negative; got -0.0000001 rad"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(60), sec(0), 1.0, math.inf, 1.0),
     "angular_slack must be finite and non-negative; got inf rad"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(60), sec(0), 1.0, 0.0, 0.0),
     "min_range must be finite and positive; got 0 km"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(60), sec(0), 1.0, 0.0, -0.0),
     "min_range must be finite and positive; got -0 km"),
    (lambda: E.UCTPairBlocking.sky_rate_time_with(sec(60), sec(0), 1.0, 0.0, -math.inf),
     "min_range must be finite and positive; got -inf km"),
    # The stage is judged first; the other settings here are out of domain too.
    (lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(E.UCTPairBlocking.same_sensor, sec(0), -1.0, -1.0),
     "the short-gap stage must be a SkyRateTime scope; got SameSensor"),
    (lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(E.UCTPairBlocking.default(), sec(1), 0.0, 0.0),
     "the short-gap stage must be a SkyRateTime scope; got None"),
    (lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(E.UCTPairBlocking.sky_rate_time_or_orbit_pole(),
                                                                sec(1), 0.0, 0.0),
     "the short-gap stage must be a SkyRateTime scope; got SkyRateTimeOrOrbitPole"),
    (lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(E.UCTPairBlocking.sky_rate_time(), TimeSpan(-3, 0),
                                                                -1.0, -1.0),
     "long_gap must be finite and positive; got -259200 s"),
    (lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(E.UCTPairBlocking.sky_rate_time(), sec(1), -0.5, -1.0),
     "pole_slack must be finite and non-negative; got -0.5 rad"),
    (lambda: E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(E.UCTPairBlocking.sky_rate_time(), sec(1), 0.0,
                                                                math.nan),
     "pole_drift_rate must be finite and non-negative; got NaN rad/s"),
    (lambda: E.SensorTaskType.GridSearch.with_revisit_interval(None),
     "revisit_interval applies only to Sample and Dwell task types"),
    (lambda: E.SensorTaskType.TimeSearch(sec(1)).with_revisit_interval(sec(60)),
     "revisit_interval applies only to Sample and Dwell task types"),
    (lambda: E.SensorTaskType.Resolve(1.0).with_revisit_interval(revisit_interval=None),
     "revisit_interval applies only to Sample and Dwell task types"),
]


@pytest.mark.parametrize("call, text", DOMAIN_ERRORS)
def test_domain_errors(call, text):
    with pytest.raises(ValueError) as caught:
        call()
    assert type(caught.value) is ValueError and str(caught.value) == text


def test_checked_scopes_keep_what_passes():
    # -0.0 is not below zero, and the sky stage of a two-stage scope is taken unchanged.
    lenient = E.UCTPairBlocking.sky_rate_time_with(sec(60), sec(0), 1.0, -0.0, 1e-300)
    assert lenient == E.UCTPairBlocking.sky_rate_time_with(sec(60), sec(0), 1.0, 0.0, 1e-300)
    two_stage = E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(lenient, sec(1), -0.0, 0.0)
    assert two_stage == E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(
        sky=lenient, long_gap=sec(1), pole_slack=0.0, pole_drift_rate=-0.0)
    assert two_stage != E.UCTPairBlocking.sky_rate_time_or_orbit_pole_with(
        E.UCTPairBlocking.sky_rate_time(), sec(1), 0.0, 0.0)
