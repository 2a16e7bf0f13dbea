"""Every object the library hands out is accepted wherever its class is taken.

The sweep is built from the package itself: every module function, constructor, method, static and
class method (their text signatures give the parameter names and order, their docs' "Args:"
sections the types) and every settable property (its type from the class doc's "Attributes:").
Each parameter whose type names a class of the package (also as `list[C]`, `list of C`,
`Sequence[C]`, `C | None`, `C or None`) receives a real instance made through the library's own
API (FACTORIES), and the call must not fail with the cast error that names that parameter.

Arguments are extracted in parameter order before the native function runs, and a failure names
its parameter ("argument 'name': ..."). So the earlier parameters get valid values, the target its
instance, and the next parameter a plain `object()`: a TypeError naming that next parameter proves
the target was taken without running the computation. The last parameter (or one followed only by
parameters that take any object) is run for real with small inputs: any outcome but the target's
cast error counts as accepted. A receiver or value the sweep cannot make fails the pair.
"""

import inspect
import re
import types
from pathlib import Path

import pytest

import velunor
from velunor import _velunor
import test_propagation_rpo_functions as rpo
from child_process import DATA as TEST_DATA, data_directory, run_json_child
from test_events_launch_scenario_report import NEW_LAUNCH, compact

SUBMODULES = {name: getattr(_velunor, name) for name in _velunor.__all__
              if isinstance(getattr(_velunor, name), types.ModuleType)}
CLASSES = {}
FUNCTIONS = {}
for _submodule, _module in SUBMODULES.items():
    for _name in _module.__all__:
        _value = getattr(_module, _name)
        if isinstance(_value, type):
            CLASSES[_name] = _value
        elif callable(_value):
            FUNCTIONS[f"{_submodule}.{_name}"] = _value

V = types.SimpleNamespace(**CLASSES)  # every class by name: V.Satellite, V.TimeSpan, ...

# ---- reading the docs --------------------------------------------------------------------------

_SECTION_ENTRY = re.compile(r"^    (\w+) \((.*?)\):", re.M)


def doc_section(doc, title):
    """{name: type text} of a Google-style section ("Args" or "Attributes") of a doc."""
    match = re.search(rf"^{title}:\n((?:    .*\n?|\n(?=    ))*)", doc or "", re.M)
    return dict(_SECTION_ENTRY.findall(match.group(1))) if match else {}


def parameters(text_signature):
    """The parameter names of a text signature, in order, each with whether it has a default."""
    out = []
    for part in text_signature.strip("()").split(","):
        part = part.strip()
        if not part or part in ("$self", "$cls", "/", "*"):
            continue
        name, _, default = part.partition("=")
        out.append((name.strip(), bool(default)))
    return out


def keyword_only(text_signature):
    words = [part.strip() for part in text_signature.strip("()").split(",")]
    return set(word.partition("=")[0] for word in words[words.index("*") + 1:]) if "*" in words else set()


def parameter_types(doc, kind):
    """{parameter: type text} from the doc's "Args:"; a constructor whose class doc lists its
    parameters among the record's "Attributes:" instead takes the types from there."""
    types_ = doc_section(doc, "Args")
    if kind == "constructor":
        types_ = {**doc_section(doc, "Attributes"), **types_}
    return types_


# TruthObject's method docs are its text signatures alone (the class doc says how instances are
# made), so the types of their parameters are given here.
BARE_DOC_TYPES = {
    "TruthObject.from_satellite": {"satellite": "Satellite", "parent_id": "str | None",
                                   "separation_epoch": "ModifiedJulianDate | None"},
    "TruthObject.from_json": {"payload": "str"},
}


_WORD = re.compile(r"[A-Za-z_][\w.]*")


def classes_named(type_text):
    """The package classes a type text names, in order (`velunor.elements.X` counts as X)."""
    return [word.rsplit(".", 1)[-1] for word in _WORD.findall(type_text) if word.rsplit(".", 1)[-1] in CLASSES]


def is_list_type(type_text):
    return type_text.startswith(("list[", "list of", "Sequence["))


def is_optional_type(type_text):
    return type_text.endswith(("| None", " or None"))


# ---- the callables -----------------------------------------------------------------------------


class Callable:
    """One callable of the package: how to reach it, its parameters and their types."""

    def __init__(self, name, owner, attribute, kind, text_signature, doc):
        self.name, self.owner, self.attribute, self.kind = name, owner, attribute, kind
        self.params = parameters(text_signature)
        self.keyword_only = keyword_only(text_signature)
        self.types = {**BARE_DOC_TYPES.get(name, {}), **parameter_types(doc, kind)}

    def target(self):
        """The callable itself, reached afresh (a method on a new receiver)."""
        if self.kind == "function":
            return FUNCTIONS[self.name]
        if self.kind == "constructor":
            return CLASSES[self.owner]
        if self.kind == "method":
            return getattr(make(self.owner), self.attribute)
        return getattr(CLASSES[self.owner], self.attribute)


def all_callables():
    found = [Callable(name, None, None, "function", f.__text_signature__, f.__doc__)
             for name, f in FUNCTIONS.items() if f.__text_signature__]
    for class_name, cls in CLASSES.items():
        if cls.__text_signature__ is not None:
            found.append(Callable(f"{class_name}()", class_name, None, "constructor", cls.__text_signature__,
                                  cls.__doc__))
        for attribute, raw in vars(cls).items():
            if attribute.startswith("__"):
                continue
            if isinstance(raw, types.MethodDescriptorType):
                kind = "method"
            elif isinstance(raw, (types.ClassMethodDescriptorType, staticmethod, classmethod)):
                kind = "static"
            else:
                continue
            bound = getattr(cls, attribute)
            if bound.__text_signature__:
                found.append(Callable(f"{class_name}.{attribute}", class_name, attribute, kind,
                                      bound.__text_signature__, bound.__doc__))
    return found


CALLABLES = all_callables()


def class_pairs():
    """(callable, parameter index) for every parameter whose doc type names a package class."""
    pairs = []
    for c in CALLABLES:
        for index, (name, _) in enumerate(c.params):
            if classes_named(c.types.get(name, "")):
                pairs.append((c, index))
    return pairs


_DEF_PATH = Path(__file__).parent / ".." / ".." / "src" / "bindings" / "class_table.def"
# Only classes whose instances carry a borrow counter have setters.
MUTABLE = set(re.findall(r"^VELUNOR_CLASS\((\w+), \w+, \"[\w.]+\", MUTABLE,", _DEF_PATH.read_text(), re.M))


def property_pairs():
    """(class name, property, type text) for every class-typed property that a class doc lists on
    a class with setters."""
    out = []
    for class_name, cls in CLASSES.items():
        if class_name not in MUTABLE:
            continue
        for name, type_text in doc_section(cls.__doc__, "Attributes").items():
            if classes_named(type_text) and isinstance(vars(cls).get(name), types.GetSetDescriptorType):
                out.append((class_name, name, type_text))
    return out

# ---- values ------------------------------------------------------------------------------------

PLAIN_VALUES = {
    "float": 1.0, "int": 1, "bool": False, "str": "A", "dict": {},
    "tuple[float, float, float]": (7000.0, 0.0, 0.0), "tuple[float, float]": (0.0, 0.0),
    "tuple[float, float, float, float]": (7000.0, 0.01, 0.9, 0.1),
    "tuple of three row tuples": ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)),
}


def valid(type_text):
    """A value the parameter's extraction accepts: None where allowed, an empty list for a list,
    a real instance for a class."""
    type_text = type_text.strip()
    if is_optional_type(type_text):
        return None
    if is_list_type(type_text):
        return []
    if type_text in PLAIN_VALUES:
        return PLAIN_VALUES[type_text]
    if type_text == "str | os.PathLike":
        return "/nonexistent-velunor-directory/out"  # a write fails: no file is left behind
    named = classes_named(type_text)
    if named:
        return make(named[0])
    raise AssertionError(f"no valid value for the type {type_text!r}")


def instance_for(type_text, class_name):
    """The target value: an instance of the class, in a list where the type is a list."""
    value = make(class_name)
    return [value] if is_list_type(type_text) else value


# ---- factories ---------------------------------------------------------------------------------
# Class name -> a small function that makes an instance the way a user would, through the call of
# the library that hands it out where the class has no constructor. Classes absent here are made
# by their constructor from valid values of its documented parameter types, or (enumerations) are
# their first variant.

DATA = Path(__file__).parent / ".." / "data"
EPOCH_DAY = 57750  # inside the Earth-orientation excerpt of tests/data/eop (MJD 57730..57780)
VANGUARD = ("1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
            "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667")


def epoch(seconds=0.0):
    return V.ModifiedJulianDate(EPOCH_DAY, 0, V.TimeSystem.UTC) + V.TimeSpan.from_seconds(seconds)


def state(seconds=0.0, x=7000.0):
    return V.CartesianState(epoch(seconds), V.ReferenceFrame.TEME, V.CartesianVector(x, 0.0, 0.0),
                            V.CartesianVector(0.0, 7.5, 1.0))


def satellite(name="SAT"):
    sat = V.Satellite.from_tle(V.TLE(*VANGUARD))
    sat.id = name
    return sat


def observation(seconds=0.0, ra=1.0):
    return V.Observation(V.Sensor(1e-5), V.TopocentricState(epoch(seconds), V.TopocentricElements(ra, 0.2),
                                                            V.ReferenceFrame.TEME, state(seconds, x=6378.0)))


def three_observations():
    return [observation(0.0), observation(60.0, 1.01), observation(120.0, 1.02)]


def ephemeris(name="SAT"):
    return V.Ephemeris.from_teme_states(name, [state(0.0), state(60.0, x=7000.4), state(120.0, x=7000.8)])


def cached_satellite(name="SAT"):
    sat = satellite(name)
    sat.cache_ephemeris(epoch(), epoch(120.0), V.TimeSpan.from_seconds(60.0))
    return sat


def state_satellite():
    return satellite().with_cartesian_state(state())


def vehicle():
    stage = V.LaunchStage(1000.0, [V.Tank("fuel", 9000.0)], V.Thruster("engine", 200000.0, 300.0))
    return V.LaunchVehicle([stage], 100.0)


def steering():
    return V.GravityTurnSteering(0.05, V.KickTrigger.Time(10.0))


def site():
    return V.LaunchSite(V.GeodeticPosition(0.5, -1.4, 0.0), 0.0, 3.0)


def cw():
    return V.ClohessyWiltshireModel(0.001)


def relative_state(seconds=0.0):
    return V.CartesianState(epoch(seconds), V.ReferenceFrame.RIC, V.CartesianVector(0.0, -1.0, 0.0),
                            V.CartesianVector(0.0, 0.0, 0.0))


def two_satellite_constellation():
    constellation = V.Constellation()
    constellation.add_satellite("A", satellite("A"))
    constellation.add_satellite("B", satellite("B"))
    return constellation


def lambert_leg():
    """The cheapest leg of a coarse sweep between two geosynchronous arcs half a day long."""
    half_day, two_hours = 43200.0, V.TimeSpan.from_hours(2.0)
    target = rpo.circular_arc("target", rpo.R_GEO, 0.0, half_day, step=600.0)
    chaser = rpo.circular_arc("chaser", rpo.R_GEO - 300.0, -0.05, half_day, step=600.0)
    return FUNCTIONS["propagation.sweep_lambert_legs"](chaser, target, V.DriftOrbit(20.0, 30.0), rpo.at(0.0),
                                                       rpo.at(half_day), two_hours, two_hours, rpo.N, rpo.MU)


def waypoint_visit():
    """The first pass of a 5 km circumnavigation through a waypoint on its radial axis."""
    waypoint = V.InspectionWaypoint(V.CartesianVector(5.0, 0.0, 0.0)).with_tolerance(1.0)
    return FUNCTIONS["propagation.find_visits"](waypoint, rpo.nmc(amplitude=5.0, phase=0.0), rpo.CHIEF,
                                                V.RPOConstraints(), rpo.MINUTE)[0]


def plan_correction():
    """The correction of a one-burn plan to a point 500 m behind the chief, within 10 km, flown for
    ten minutes: one truth flight (it needs the Sun and Moon tables, see CHILD_PAIRS)."""
    target = V.RelativeWaypointTarget(V.CartesianVector(0.0, -0.5, 0.0)).with_position_tolerance(
        V.CartesianVector(10.0, 10.0, 10.0))
    assembler = V.ManeuverPlanAssembler(cw(), relative_state(), [epoch()], target, epoch(600.0))
    return V.ManeuverPlanCorrector(assembler, state_satellite(), state_satellite()).correct().correction


def covariance(sigma=1e-3):
    return V.CovarianceMatrix([sigma] * 6, V.CovarianceType.Inertial(V.ReferenceFrame.TEME))


FACTORIES = {
    "ModifiedJulianDate": epoch,
    "TimeSpan": lambda: V.TimeSpan.from_seconds(60.0),
    "CartesianVector": lambda: V.CartesianVector(1.0, 0.0, 0.0),
    "CartesianState": state,
    "TLE": lambda: V.TLE(*VANGUARD),
    "Satellite": satellite,
    "Ephemeris": ephemeris,
    "Observation": observation,
    "ObservationCollection": lambda: V.ObservationCollection([observation()]),
    "Constellation": two_satellite_constellation,
    "VeluNorData": lambda: V.VeluNorData,
    "SeparationEvent": lambda: satellite().separate(epoch(), V.CartesianVector(0.0, 0.001, 0.0), 10.0, "CHILD"),
    "TruthObject": lambda: V.TruthObject.from_satellite(cached_satellite()),
    "ManeuverResult": lambda: satellite().execute_maneuver(
        V.Maneuver(epoch(), V.CartesianVector(0.0, 0.001, 0.0), V.ReferenceFrame.TEME, 0.01)),
    "Tank": lambda: V.Tank("fuel", 100.0),
    "TankConnection": lambda: V.TankConnection("fuel", 1.0),
    "Thruster": lambda: V.Thruster("engine", 1.0, 300.0),
    "ManeuverLimits": lambda: V.ManeuverLimits.unlimited(),
    "LaunchVehicle": vehicle,
    "LaunchSite": site,
    "LaunchWindow": lambda: V.LaunchWindow(epoch(), epoch(600.0)),
    "KickTrigger": lambda: V.KickTrigger.Time(10.0),
    "GravityTurnSteering": steering,
    "AscentProfile": lambda: V.AscentProfile.fly(vehicle(), site(), 1.0, steering(), epoch()),
    "CoOrbitalScreenConfig": lambda: V.CoOrbitalScreenConfig(1.0, steering(), 1),
    "WindowSweepConfig": lambda: V.WindowSweepConfig(1.0, steering()),
    "DivertConfig": lambda: V.DivertConfig(epoch()),
    "LaunchIntercept": lambda: V.LaunchIntercept("A", make("LaunchInterceptMode"), 1.0, 60.0, epoch(), 0.0),
    "LaunchInterceptReport": lambda: V.LaunchInterceptReport(epoch(), 3600.0, 1.0, 1.0),
    "AtmosphereModel": V.AtmosphereModel.exponential,
    "IntegratorSettings": lambda: V.IntegratorSettings(V.PerformancePriority.Speed),
    "ForceModelSettings": lambda: V.ForceModelSettings(V.PerformancePriority.Speed),
    "Integrator": lambda: V.Integrator(V.IntegratorSettings(V.PerformancePriority.Speed)),
    "BatchIntegrator": lambda: V.BatchIntegrator(V.PerformancePriority.Speed),
    "ExtendedKalmanFilter": lambda: V.ExtendedKalmanFilter([observation()], state_satellite()),
    "UnscentedKalmanFilter": lambda: V.UnscentedKalmanFilter([observation()], state_satellite()),
    "EnsembleKalmanFilter": lambda: V.EnsembleKalmanFilter([observation()], state_satellite()),
    "ParticleFilter": lambda: V.ParticleFilter([observation()], state_satellite()),
    "AdaptiveOrbitEstimator": lambda: V.AdaptiveOrbitEstimator(state_satellite(), [observation()]),
    "AdmissibleRegionSampling": V.AdmissibleRegionSampling.default,
    "TrackletFormation": V.TrackletFormation.default,
    "UCTExpansionMethod": V.UCTExpansionMethod.default,
    "UCTPairScoring": V.UCTPairScoring.default,
    "UCTCandidateGroupingConfig": V.UCTCandidateGroupingConfig.default,
    "UCTTrackletGrouper": lambda: V.UCTTrackletGrouper(V.UCTCandidateGroupingConfig.default()),
    "SensorPlatform": lambda: V.SensorPlatform.GroundStation(make("GroundStation")),
    "ScheduledSensorTask": lambda: V.ScheduledSensorTask(make("SensorTask"), V.Sensor(), make("SensorPlatform"),
                                                         epoch(), epoch(10.0)),
    "OrbitPlotState": lambda: V.OrbitPlotData("A").__class__ and make_orbit_plot_state(),
    "KeplerianElements": lambda: V.KeplerianElements(7000.0, 0.01, 0.9, 1.0, 2.0, 3.0),
    "EquinoctialElements": lambda: V.EquinoctialElements(7000.0, 0.01, 0.01, 0.1, 0.1, 1.0),
    "PropagatedTrajectory": lambda: V.PropagatedTrajectory(ephemeris("CHIEF"), ephemeris("CHASER"), epoch(),
                                                           epoch(120.0)),
    "ClosedFormTrajectory": lambda: V.ClosedFormTrajectory.coast(cw(), relative_state(), epoch(600.0)),
    "BurnScheduleTemplate": lambda: V.BurnScheduleTemplate.node_to_node(V.TimeSpan.from_seconds(0.0)),
    "RPOIllumination": lambda: V.RPOIllumination.from_geometry(V.CartesianVector(7000.0, -1.0, 0.0), V.CartesianVector(7000.0, 0.0, 0.0),
                                                               V.CartesianVector(1.5e8, 0.0, 0.0)),
    "TrialBurn": lambda: V.TrialBurn.impulsive(epoch(), V.CartesianVector(0.0, 0.001, 0.0)),
    "CompressedEphemeris": lambda: V.CompressedEphemeris.compress(ephemeris(), V.TimeSpan.from_seconds(120.0), 2),
    "Finals1980": lambda: V.VeluNorData.finals1980,
    "Finals2000": lambda: V.VeluNorData.finals2000,
    "SpaceWeather": lambda: V.VeluNorData.space_weather,
    "OEM": lambda: ephemeris().to_oem(V.ReferenceFrame.TEME, V.TimeSystem.UTC, make("NDMHeader"), "SAT"),
    "OMM": lambda: V.OMM.from_tle(V.TLE(*VANGUARD), make("NDMHeader")),
    "CloseApproach": lambda: satellite("A").get_close_approach(satellite("B"), epoch(), epoch(60.0), 10.0),
    "ManeuverEvent": lambda: V.ManeuverEvent.from_json(
        '{"satellite_id":"A","epoch":{"days":57750,"nanoseconds":0,"time_system":"UTC"},'
        '"delta_v":{"inner":[0.0,0.001,0.0]}}'),
    "LaunchScenarioReport": lambda: V.LaunchScenarioReport.from_json(compact(NEW_LAUNCH)),
    "DoubleRIOD": lambda: V.DoubleRIOD(three_observations(), 398600.4418),
    "GoodingIOD": lambda: V.GoodingIOD(three_observations(), 398600.4418),
    "LaplaceIOD": lambda: V.LaplaceIOD(three_observations(), 398600.4418),
    "MultiRevGaussIOD": lambda: V.MultiRevGaussIOD(three_observations(), 398600.4418),
    "CovarianceMatrix": lambda: V.CovarianceMatrix([1.0] * 6, make("CovarianceType")),
    "OEMSegment": lambda: make("OEM").segments[0],
    "OEMMetadata": lambda: make("OEM").segments[0].metadata,
    "OMMMetadata": lambda: make("OMM").metadata,
    "OMMMeanElements": lambda: make("OMM").mean_elements,
    "OMMTLEParameters": lambda: make("OMM").tle_parameters,
    "CDM": lambda: V.CDM.from_conjunction(make("CDMHeader"), epoch(), state(), state(0.0, x=7000.1),
                                          make("CovarianceMatrix"), make("CovarianceMatrix")),
    "CDMObjectData": lambda: make("CDM").object1,
    "CDMRelativeMetadata": lambda: make("CDM").relative_metadata,
    "SensorSchedulingContext": lambda: V.SensorNetwork().prepare_scheduling_context([], epoch(), epoch(600.0)),
    # A request asks for at least one look.
    "SensorTaskRequest": lambda: V.SensorTaskRequest(make("Satellite"), 1, [V.SensorTaskType.Sample]),
    "KarimiMortariIOD": lambda: V.KarimiMortariIOD(three_observations(), [None, None, None], 398600.4418),
    "HerrickGibbsIOD": lambda: V.HerrickGibbsIOD([state(0.0), state(60.0), state(120.0)], 398600.4418),
    "GaussIOD": lambda: V.GaussIOD(three_observations(), 398600.4418),
    "UCTCandidateGroupingReport": lambda: V.Tracklet.get_candidate_grouping_report(
        [], V.UCTCandidateGroupingConfig.default()),
    "FamilyInsertion": lambda: V.NMCParameters(2.0).insert(cw(), epoch()),
    "LambertLeg": lambert_leg,
    "UCTCandidateSpan": lambda: V.UCTTrackletGrouper(V.UCTCandidateGroupingConfig.default()).seed(
        [V.Tracklet("S", three_observations(), V.TrackletModality.OpticalAngles)]).report.spans[0],
    "ProximityEvent": lambda: satellite("A").get_proximity_report(satellite("B"), epoch(), epoch(60.0), 10.0).events[0],
    "WaypointVisit": waypoint_visit,
    "RPORequirement": lambda: V.RPORequirement.visit(waypoint_visit(), "visit"),
    "UCTCandidateReport": lambda: V.UCTCandidateGenerator().generate([]),
    "MonteCarloPcResult": lambda: V.CloseApproachReport.get_monte_carlo_probability_of_collision(
        state(), state(0.0, x=7000.01), covariance(), covariance(), 10.0, 10.0, V.MonteCarloPcSettings(samples=1000)),
    "SensorPlacementReport": lambda: satellite().optimize_sensor_locations(
        [V.Sensor()], [V.GeodeticPosition(0.5, -1.4, 0.0)], epoch(), epoch(600.0), V.TimeSpan.from_seconds(60.0)),
    "ManeuverPlanFeasibility": lambda: V.ManeuverPlanFeasibility.evaluate(make("ManeuverPlan"),
                                                                          V.ManeuverLimits.unlimited()),
    "ManeuverPlanCorrection": plan_correction,
    "AchievableErrorFloor": lambda: V.AchievableErrorFloor.estimate(make("ManeuverPlan"), cw(), epoch(600.0), 0.01),
    "ChiefArc": lambda: V.ChiefArc.build(satellite(), [epoch(), epoch(60.0)]),
    "TrackCoverageFrame": lambda: V.Tracklet("S", three_observations(),
                                             V.TrackletModality.OpticalAngles).get_coverage_frames()[0],
    "OEMCovarianceRecord": lambda: V.OEM.from_file(str(DATA / "ccsds" / "oem" / "OEMExample1.txt")).segments[1]
    .covariance_records[0],
}


def make_orbit_plot_state():
    return V.OrbitPlotState(epoch(), V.GeodeticPosition(0.1, 0.2, 400.0), (7000.0, 0.01, 0.9, 0.1),
                            (7000.0, 7070.0, 6930.0))


def make(class_name):
    if class_name in FACTORIES:
        value = FACTORIES[class_name]()
    else:
        cls = CLASSES[class_name]
        if cls.__module__ == "velunor.enums" and cls.__text_signature__ is None:
            value = next(v for v in vars(cls).values() if isinstance(v, cls))
        elif cls.__text_signature__ is not None:
            types_ = parameter_types(cls.__doc__, "constructor")
            value = cls(**{name: valid(types_[name]) for name, has_default in parameters(cls.__text_signature__)
                           if not has_default})
        else:
            raise AssertionError(f"no factory for {class_name}")
    assert isinstance(value, CLASSES[class_name]), (class_name, value)
    return value


# ---- the sweep ---------------------------------------------------------------------------------

# The pair whose refusal started this sweep (a list binding that assumed no SeparationEvent could
# exist): it is swept like every other and must stay accepted.
EXPECTED_FIXED_ELSEWHERE = {("ScenarioArtifact()", "separation_events")}

# Values for parameters whose doc gives no type (the sweep passes them before a target).
UNTYPED_VALUES = {
    ("schemas.ravn_postgres_elset_df_to_constellation", "dataframe"): lambda: elset_frame(),
}


def elset_frame():
    """One query row of element sets as an Arrow table (the data-frame libraries are optional)."""
    pa = pytest.importorskip("pyarrow")
    return pa.table({"ravn_id": ["5"], "elset_line_1": [VANGUARD[0]], "elset_line_2": [VANGUARD[1]]})

# Pairs the sweep cannot reach, with the reason ((callable, parameter): reason), and owners of
# class-typed settable properties it cannot make (class: reason). Every pair is reached today; an
# entry must name a real pair (test_the_unreachable_list_names_real_pairs_only).
UNREACHABLE = {}
UNREACHABLE_OWNERS = {}

# Pairs whose instance only a truth flight makes, which needs the Sun and Moon tables the shared
# data directory (tests/data/eop) lacks: they are swept in a child process whose data directory
# holds those tables beside the Earth-orientation excerpt.
CHILD_PAIRS = {("ManeuverPlan.with_correction", "correction")}
CHILD_DATA = [*sorted((TEST_DATA / "eop").iterdir()), TEST_DATA / "sun_moon" / "sun.441",
              TEST_DATA / "sun_moon" / "moon.441"]
SWEEP_IN_CHILD = """
import json, sys
sys.path.insert(0, sys.argv[1])
import test_class_arguments as t
c = next(c for c in t.CALLABLES if c.name == sys.argv[2])
print(json.dumps(t.sweep_call(c, [name for name, _ in c.params].index(sys.argv[3]))))
"""


def argument_error_names(error):
    """The parameter a TypeError names ("argument 'x': ..."), or None."""
    match = re.match(r"argument '(\w+)': ", str(error))
    return match.group(1) if match else None


def value_of(c, name):
    if (c.name, name) in UNTYPED_VALUES:
        return UNTYPED_VALUES[c.name, name]()
    return valid(c.types[name])


def sweep_call(c, index):
    """Calls `c` with an instance of the target parameter's class; returns (outcome, detail), the
    outcome "accepted", "refused" or "setup" (the call never reached the target)."""
    names = [name for name, _ in c.params]
    target = names[index]
    type_text = c.types[target]
    later_required = [i for i in range(index + 1, len(names)) if not c.params[i][1]]
    # Probe each later parameter with object() in turn; the first one that names itself proves
    # the target was extracted. Without one, the call runs with valid values throughout.
    probes = list(range(index + 1, len(names))) + [None]
    last = None
    for probe in probes:
        kwargs = {}
        for i, (name, has_default) in enumerate(c.params):
            if i < index and not has_default:
                kwargs[name] = value_of(c, name)
            elif i == index:
                kwargs[name] = instance_for(type_text, classes_named(type_text)[0])
            elif probe is not None and i == probe:
                kwargs[name] = object()
            elif i > index and (not has_default or (probe is not None and i < probe)):
                kwargs[name] = value_of(c, name)
        function = c.target()  # outside the try: a receiver that cannot be made is no acceptance
        try:
            function(**kwargs)
        except TypeError as error:
            named = argument_error_names(error)
            if named == target or (named is None and "cannot be cast as" in str(error)):
                return "refused", str(error)
            if named is not None and names.index(named) > index:
                return "accepted", str(error)
            last = ("setup", f"{type(error).__name__}: {error}")
            if probe is None:
                return last
            continue
        except Exception as error:  # noqa: BLE001  any other failure comes after the extraction
            return "accepted", f"{type(error).__name__}: {error}"
        return "accepted", "returned"
    return last


PAIRS = class_pairs()


@pytest.mark.parametrize("c, index", PAIRS, ids=[f"{c.name}:{c.params[i][0]}" for c, i in PAIRS])
def test_every_class_argument_takes_an_instance_from_the_library(c, index, tmp_path):
    key = (c.name, c.params[index][0])
    if key in UNREACHABLE:
        pytest.skip(UNREACHABLE[key])
    if key in CHILD_PAIRS:
        outcome, detail = run_json_child(SWEEP_IN_CHILD, data_directory(tmp_path, CHILD_DATA),
                                         Path(__file__).resolve().parent, *key)
    else:
        outcome, detail = sweep_call(c, index)
    assert outcome == "accepted", detail


PROPERTIES = property_pairs()


@pytest.mark.parametrize("class_name, name, type_text", PROPERTIES, ids=[f"{c}.{n}" for c, n, _ in PROPERTIES])
def test_every_class_property_takes_an_instance_from_the_library(class_name, name, type_text):
    if class_name in UNREACHABLE_OWNERS:
        pytest.skip(UNREACHABLE_OWNERS[class_name])
    owner = make(class_name)
    try:
        setattr(owner, name, object())
    except AttributeError:
        pytest.skip("read-only")  # not a settable property
    except TypeError:
        pass
    value = instance_for(type_text.replace(" | None", ""), classes_named(type_text)[0])
    try:
        setattr(owner, name, value)
    except TypeError as error:
        assert argument_error_names(error) is None and "cannot be cast as" not in str(error), str(error)
    except Exception:  # noqa: BLE001  a value refused on its merits was extracted first
        pass


def test_the_unreachable_list_names_real_pairs_only():
    # An entry that no longer names a class-typed parameter (renamed, retyped, now reachable by
    # a factory) must leave the list.
    pairs = {(c.name, c.params[i][0]) for c, i in PAIRS}
    assert sorted(set(UNREACHABLE) - pairs) == []
    assert sorted(set(UNREACHABLE_OWNERS) - {owner for owner, _, _ in PROPERTIES}) == []
    assert sorted(EXPECTED_FIXED_ELSEWHERE - pairs) == []
    assert sorted(CHILD_PAIRS - pairs) == []


def test_the_bare_doc_types_name_real_parameters():
    params = {c.name: {name for name, _ in c.params} for c in CALLABLES}
    assert [(name, p) for name, types_ in BARE_DOC_TYPES.items() for p in types_ if p not in params.get(name, ())] == []


def test_extraction_runs_in_parameter_order():
    # The sweep's proof rests on it: with two wrong arguments, the earlier one is named.
    with pytest.raises(TypeError, match=r"^argument 'epoch': "):
        satellite().separate(object(), object(), 1.0, "CHILD")
    with pytest.raises(TypeError, match=r"^argument 'child_delta_v': "):
        satellite().separate(epoch(), object(), object(), "CHILD")
