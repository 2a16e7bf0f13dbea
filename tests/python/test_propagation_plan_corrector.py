"""velunor.propagation.ManeuverPlanCorrector: closed-form plans corrected against truth flights.

The library's flights run in a child process whose data directory holds the 2026 Earth-orientation
and Sun and Moon tables. The corrected plan is then flown again here by an independent integration
(scipy DOP853, two-body + J2) of chief and chaser: it lands within the target's tolerance where
the Clohessy-Wiltshire seed misses by several tolerances. A finite-burn stage's propellant is
checked against the rocket equation."""

import json
import math
import os
import struct
import subprocess
import sys

import numpy as np
import pytest
from scipy.integrate import solve_ivp

from child_process import DATA, data_directory, run_json_child
from velunor.propagation import ManeuverPlanCorrection, ManeuverPlanCorrector

MU, RE, J2 = 398600.4415, 6378.1363, 1.08262668e-3
SMA = 7078.0
N = math.sqrt(MU / SMA ** 3)
SPAN = 3000.0
SPEED = math.sqrt(MU / SMA)
CHIEF0 = [SMA, 0.0, 0.0, 0.0, SPEED * math.cos(0.8), SPEED * math.sin(0.8)]
RHO0, RHO_DOT0 = [0.4, -4.0, 0.3], [0.0002, -0.0003, 0.0001]  # km, km/s (static), chief RIC
CENTER, HOLD = [0.0, -0.5, 0.0], [0.5 * N, 0.0, 0.0]
TOLERANCE, VELOCITY_TOLERANCE = 0.002, 2e-6

CHILD = """
import json, math, sys
from velunor.bodies import ManeuverLimits, Satellite, Tank, TankConnection, Thruster
from velunor.elements import CartesianState, CartesianVector, RelativeWaypointTarget
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.propagation import ClohessyWiltshireModel, ManeuverPlanAssembler, ManeuverPlanCorrector
from velunor.time import ModifiedJulianDate

setup = json.loads(sys.argv[1])
NS = 10 ** 9
at = lambda s: ModifiedJulianDate(61190, int(round(s * NS)), TimeSystem.UTC)
vec = lambda v: CartesianVector(*v)

def satellite(y):
    return Satellite().with_cartesian_state(CartesianState(at(0.0), ReferenceFrame.TEME, vec(y[:3]), vec(y[3:])))

def assembler(position_tolerance, velocity, velocity_tolerance):
    target = RelativeWaypointTarget(vec(setup["center"])).with_position_tolerance(vec([position_tolerance] * 3))
    if velocity:
        constraint = target.with_velocity(vec(setup["hold"])).velocity
        target = target.with_velocity_constraint(constraint.with_tolerance(vec([velocity_tolerance] * 3)))
    initial = CartesianState(at(0.0), ReferenceFrame.RIC, vec(setup["rho"]), vec(setup["rho_dot"]))
    return ManeuverPlanAssembler(ClohessyWiltshireModel(setup["n"]), initial, [at(0.0), at(setup["span"] / 2)],
                                 target, at(setup["span"]))

def outcome(call):
    try:
        plan = call()
    except (ValueError, RuntimeError) as error:
        return {"error": type(error).__name__ + ": " + str(error)}
    c = plan.correction
    return {"delta_vs": [[d.x, d.y, d.z] for d in plan.delta_vs], "stage": str(c.stage),
            "iterations": c.iterations, "truth_propagations": c.truth_propagations, "ratio": c.residual_ratio,
            "fraction": c.burn_duration_fraction, "fuel": c.fuel_consumed, "text": str(c),
            "hash": hash(c), "miss": [c.position_residual.x, c.position_residual.y, c.position_residual.z],
            "velocity_residual": c.velocity_residual is not None,
            "feasible": None if plan.feasibility is None else plan.feasibility.is_feasible}

chief, chaser = satellite(setup["chief"]), satellite(setup["chaser"])
transfer = assembler(setup["tolerance"], True, setup["velocity_tolerance"])
corrector = ManeuverPlanCorrector(transfer, chaser, chief)
found = {"seed": [[d.x, d.y, d.z] for d in transfer.solve().delta_vs], "impulsive": outcome(corrector.correct),
         "again": outcome(corrector.correct), "repr": repr(corrector),
         "propagations": corrector.chief_arc.propagation_count,
         "no_budget": outcome(corrector.with_maximum_iterations(0).correct),
         "one_flight": outcome(corrector.with_maximum_iterations(1).correct),
         "easy": outcome(ManeuverPlanCorrector(assembler(10.0, False, 0.0), chaser, chief).correct),
         "nan": outcome(lambda: assembler(float("nan"), True, 1.0))}
try:
    corrector.with_thruster("aux")
except ValueError as error:
    found["unknown"] = str(error)
try:
    corrector.with_maximum_iterations(-1)
except ValueError as error:
    found["negative"] = str(error)
propelled = satellite(setup["chaser"])
propelled.dry_mass = 400.0
propelled.add_tank(Tank("tank", 50.0))
propelled.add_thruster(Thruster("main", 22.0, 230.0).with_connection(TankConnection("tank", 1.0)))
propelled.mass = propelled.wet_mass
limited = propelled.with_maneuver_limits(ManeuverLimits(0.1, 600.0, 0.0))
found["finite"] = outcome(ManeuverPlanCorrector(transfer, limited, chief).with_thruster("main").correct)
found["unchanged"] = [chief.ephemeris is None, chaser.ephemeris is None, propelled.tanks[0].mass,
                      corrector.chief_arc.propagation_count]
print(json.dumps(found))
"""


def triad(y):
    r, v = y[:3], y[3:]
    rh = r / np.linalg.norm(r)
    ch = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
    return np.array([rh, np.cross(ch, rh), ch])  # rows R, I, C


def accel(_, y):
    r = y[:3]
    rn = np.linalg.norm(r)
    k = 1.5 * J2 * (RE / rn) ** 2
    z2 = (r[2] / rn) ** 2
    a = -MU / rn ** 3 * r * np.array([1 + k * (1 - 5 * z2), 1 + k * (1 - 5 * z2), 1 + k * (3 - 5 * z2)])
    return np.concatenate([y[3:], a])


def fly(y, t_from, t_to):
    if t_to == t_from:
        return y.copy()
    return solve_ivp(accel, (t_from, t_to), y, method="DOP853", rtol=1e-12, atol=1e-12).y[:, -1]


def chaser0():
    chief = np.array(CHIEF0)
    q = triad(chief)
    return np.concatenate([chief[:3] + q.T @ RHO0, chief[3:] + q.T @ RHO_DOT0])


def scipy_ratio(delta_vs):
    """The two burns (t = 0 and SPAN / 2) flown by scipy; the arrival miss in tolerance units."""
    chief, chaser, t = np.array(CHIEF0), chaser0(), 0.0
    for tb, dv in zip((0.0, SPAN / 2), delta_vs):
        chief, chaser, t = fly(chief, t, tb), fly(chaser, t, tb), tb
        chaser[3:] += triad(chief).T @ np.array(dv)
    chief, chaser = fly(chief, t, SPAN), fly(chaser, t, SPAN)
    q = triad(chief)
    rho, rho_dot = q @ (chaser[:3] - chief[:3]), q @ (chaser[3:] - chief[3:])
    return max(np.linalg.norm((rho - CENTER) / TOLERANCE), np.linalg.norm((rho_dot - HOLD) / VELOCITY_TOLERANCE))


@pytest.fixture(scope="module")
def found(tmp_path_factory):
    fit_data = DATA / "uct" / "fit_data"
    directory = data_directory(tmp_path_factory.mktemp("corrector"),
                               [fit_data / name for name in ("finals.1980", "finals.2000", "tai-utc.dat", "sun.441",
                                                             "moon.441")])
    setup = {"chief": CHIEF0, "chaser": chaser0().tolist(), "rho": RHO0, "rho_dot": RHO_DOT0, "center": CENTER,
             "hold": HOLD, "n": N, "span": SPAN, "tolerance": TOLERANCE, "velocity_tolerance": VELOCITY_TOLERANCE}
    return run_json_child(CHILD, directory, json.dumps(setup))


def test_the_corrected_plan_lands_where_the_seed_misses(found):
    assert scipy_ratio(found["seed"]) > 5.0
    impulsive = found["impulsive"]
    assert impulsive["ratio"] <= 1.0
    assert scipy_ratio(impulsive["delta_vs"]) <= 1.5
    assert impulsive["stage"] == "impulsive" and impulsive["iterations"] == impulsive["truth_propagations"] >= 2
    assert (impulsive["fraction"], impulsive["fuel"], impulsive["feasible"]) == (0.0, 0.0, None)
    assert impulsive["velocity_residual"]
    assert impulsive["text"].startswith(f"impulsive correction converged in {impulsive['iterations']} iterations to "
                                        f"{math.hypot(*impulsive['miss']) * 1000:.1f} m (")
    assert found["again"] == impulsive  # the corrector is unchanged by a correction
    assert found["repr"] == "ManeuverPlanCorrector(burn_count=2, chief_propagations=3)"
    assert found["propagations"] == 3 and found["unchanged"] == [True, True, 50.0, 3]


def test_correction_hash_is_siphash13_of_stage_counts_and_ratio(found):
    code = "import sys; print(' '.join(str(hash(bytes.fromhex(h))) for h in sys.argv[1:]))"
    blobs = [struct.pack("<QQQd", stage, c["iterations"], c["truth_propagations"], c["ratio"] + 0.0).hex()
             for stage, c in ((0, found["impulsive"]), (1, found["finite"]))]
    out = subprocess.run([sys.executable, "-c", code, *blobs], env=dict(os.environ, PYTHONHASHSEED="0"),
                         capture_output=True, text=True, check=True)
    assert [found["impulsive"]["hash"], found["finite"]["hash"]] == [int(v) for v in out.stdout.split()]


def test_finite_stage_burns_propellant_by_the_rocket_equation(found):
    finite = found["finite"]
    assert finite["stage"] == "finite-burn" and finite["ratio"] <= 1.0
    assert finite["truth_propagations"] > finite["iterations"] >= 1
    total = sum(math.hypot(*dv) for dv in finite["delta_vs"])
    assert finite["fuel"] == pytest.approx(450.0 * (1.0 - math.exp(-total / (230.0 * 0.00980665))), rel=1e-6)
    assert finite["fraction"] > 0.0 and finite["feasible"] is True
    assert finite["text"].startswith("finite-burn correction converged in ")


def test_budgets_and_failures(found):
    assert found["no_budget"]["error"] == (
        "RuntimeError: the corrector was still converging at inf\u00d7 the target's tolerance when it reached its "
        "0-iteration limit; raise the limit")
    assert found["one_flight"]["error"].startswith("RuntimeError: the corrector was still converging at ")
    assert found["one_flight"]["error"].endswith("when it reached its 1-iteration limit; raise the limit")
    easy = found["easy"]
    assert (easy["iterations"], easy["truth_propagations"], easy["velocity_residual"]) == (1, 1, False)
    assert easy["text"].startswith("impulsive correction converged in 1 iteration to ")
    # A tolerance is a positive half-width: a NaN one is refused where it enters.
    assert found["nan"]["error"] == "ValueError: x must be finite; got NaN"
    assert found["unknown"] == "the satellite carries no thruster named aux; name one it carries"
    assert found["negative"] == "maximum_iterations must be a non-negative integer, got -1"
    with pytest.raises(TypeError, match="cannot create"):
        ManeuverPlanCorrection()
    with pytest.raises(TypeError, match="assembler"):
        ManeuverPlanCorrector("assembler", None, None)
