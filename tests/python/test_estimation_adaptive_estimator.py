"""AdaptiveOrbitEstimator of velunor.estimation: the Python surface (signatures, defaults, clamps,
texts, argument errors), and real low-orbit passes: the ISS element set of 2026-05-30
(tests/data/tle) propagated by the independent peer python-sgp4 as truth, observed by a radar
with seeded noise; an unmodelled burn continued by an independent scipy DOP853 integration (two-body
plus J2); and a cold start from an orbit 8 km off recovered by a batch re-fit."""

import json
import math

import pytest

from child_process import run_json_child
from filter_scenarios import DATA, HELPERS, a_priori, pass_data_directory
from velunor.bodies import Satellite
from velunor.enums import EstimationFilterMode
from velunor.estimation import AdaptiveOrbitEstimator, ProcessNoise
from velunor.time import TimeSpan


def fresh():
    return AdaptiveOrbitEstimator(a_priori(), [])


# ---- the surface -------------------------------------------------------------------------------

@pytest.mark.parametrize("name, signature", [
    ("process_observation", "($self, observation)"),
    ("set_process_noise", "($self, process_noise)"),
    ("set_smoothing_lag", "($self, lag)"),
    ("set_adaptive_process_noise", "($self, enabled)"),
    ("set_innovation_gate_chi_squared", "($self, value)"),
    ("back_propagation_residuals", "($self)"),
])
def test_method_signatures(name, signature):
    assert getattr(AdaptiveOrbitEstimator, name).__text_signature__ == signature


def test_fresh_estimator_defaults():
    assert AdaptiveOrbitEstimator.__text_signature__ == "(a_priori, a_priori_observations)"
    e = fresh()
    expected = {"recovery_trigger": 5, "escalation_rejections": 5, "promotion_accepts": 3, "inflation_factor": 4.0,
                "plausibility_gate": 100.0, "maximum_candidate_delta_v": 0.5, "maximum_failing_inflations": 4,
                "has_converged": False, "consecutive_rejections": 0, "last_recovery_strategy": None,
                "last_recovery_observations_recovered": None, "last_step": None, "epoch": None,
                "a_priori_observation_count": 0, "back_propagation_clos_rms": None}
    assert {name: getattr(e, name) for name in expected} == expected
    assert e.mode == EstimationFilterMode.Nominal
    assert e.minimum_trigger_span.in_days() == 0.0 and e.minimum_heavy_retry_span.in_days() == 0.0
    assert e.back_propagation_residuals() == []
    with pytest.raises(ValueError) as raised:
        e.current_estimate
    assert str(raised.value) == "filter has not been run"
    with pytest.raises(ValueError) as raised:
        AdaptiveOrbitEstimator(Satellite(), [])
    assert str(raised.value) == "a_priori must have a cartesian_state to initialize the Kalman filter"
    # The tuning methods take their values (nothing to read back but their acceptance).
    e.set_process_noise(ProcessNoise.cartesian([1e-12] * 3, []))
    e.set_smoothing_lag(TimeSpan(0, 0))
    e.set_adaptive_process_noise(True)
    e.set_innovation_gate_chi_squared(None)
    e.set_innovation_gate_chi_squared(16.27)


@pytest.mark.parametrize("name, value, expected", [
    ("recovery_trigger", 0, 1),
    ("recovery_trigger", 7, 7),
    ("escalation_rejections", 0, 1),
    ("promotion_accepts", 0, 1),
    ("promotion_accepts", 2**64 - 1, 2**64 - 1),
    ("inflation_factor", 0.5, 1.0),
    ("inflation_factor", float("nan"), 1.0),
    ("inflation_factor", 3, 3.0),
    ("plausibility_gate", -3, 0.0),
    ("plausibility_gate", float("nan"), 0.0),
    ("plausibility_gate", 25.5, 25.5),
    ("maximum_candidate_delta_v", float("nan"), 0.0),
    ("maximum_candidate_delta_v", -1.0, 0.0),
    ("maximum_candidate_delta_v", 0.02, 0.02),
    ("maximum_failing_inflations", 0, 0),
])
def test_setting_clamps(name, value, expected):
    e = fresh()
    setattr(e, name, value)
    got = getattr(e, name)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("name", ["minimum_trigger_span", "minimum_heavy_retry_span"])
def test_span_settings_keep_positive_spans_only(name):
    e = fresh()
    for span, days in [(TimeSpan(0, 90_000_000_000), 90 / 86400), (TimeSpan(-1, 0), 0.0), (TimeSpan(0, 0), 0.0),
                       (TimeSpan(2, 0), 2.0)]:
        setattr(e, name, span)
        assert getattr(e, name).in_days() == pytest.approx(days, abs=1e-15)


@pytest.mark.parametrize("call, error, text", [
    (lambda e: delattr(e, "recovery_trigger"), AttributeError, "can't delete attribute"),
    (lambda e: delattr(e, "minimum_trigger_span"), AttributeError, "can't delete attribute"),
    (lambda e: setattr(e, "recovery_trigger", -1), ValueError, "must be a non-negative integer, got -1"),
    (lambda e: setattr(e, "maximum_failing_inflations", -5), ValueError, "must be a non-negative integer, got -5"),
    (lambda e: setattr(e, "recovery_trigger", 2**64), ValueError, "got 18446744073709551616"),
    (lambda e: setattr(e, "recovery_trigger", "3"), TypeError, "argument 'value'"),
    (lambda e: setattr(e, "inflation_factor", "x"), TypeError, "argument 'value'"),
    (lambda e: setattr(e, "minimum_trigger_span", 3.0), TypeError, "argument 'value'"),
    (lambda e: setattr(e, "mode", EstimationFilterMode.Failing), AttributeError, None),
    (lambda e: setattr(e, "has_converged", True), AttributeError, None),
    (lambda e: e.process_observation(None), TypeError, "argument 'observation'"),
    (lambda e: e.set_process_noise(1.0), TypeError, "argument 'process_noise'"),
    (lambda e: e.set_smoothing_lag(60.0), TypeError, "argument 'lag'"),
    (lambda e: e.set_adaptive_process_noise("yes"), TypeError, "argument 'enabled'"),
    (lambda e: e.set_innovation_gate_chi_squared("16"), TypeError, "argument 'value'"),
    (lambda e: AdaptiveOrbitEstimator(None, []), TypeError, "argument 'a_priori'"),
    (lambda e: AdaptiveOrbitEstimator(a_priori(), "abc"), TypeError, "a_priori_observations"),
    (lambda e: AdaptiveOrbitEstimator(a_priori(), [1]), TypeError, "argument 'a_priori_observations'"),
])
def test_argument_errors_change_nothing(call, error, text):
    e = fresh()
    with pytest.raises(error) as raised:
        call(e)
    if text is not None:
        assert text in str(raised.value)
    assert e.recovery_trigger == 5 and e.maximum_failing_inflations == 4 and e.inflation_factor == 4.0
    assert e.minimum_trigger_span.in_days() == 0.0


# ---- real passes --------------------------------------------------------------------------------
#
# Truth: the ISS element set of 2026-05-30 propagated by python-sgp4 (TEME). A radar on the Earth's
# surface under the pass centre, turning with the Earth, measures range and right ascension and
# declination (no light time) every 15 s over 12 minutes, with seeded Gaussian noise (10 m, 50
# µrad). The burn case continues the sgp4 state at the burn epoch, plus the Δv, by scipy's DOP853
# with two-body gravity and J2 (EGM96 μ, J2 = 1.08262668e-3, R = 6378.137 km) as the truth after
# it. The estimator runs the library's own numerical propagator.

PASS_CHILD = """
    import json, math, sys
    import numpy as np
    from scipy.integrate import solve_ivp
    from velunor.bodies import Satellite, Sensor
    from velunor.elements import TopocentricElements, TopocentricState
    from velunor.enums import CovarianceType, ReferenceFrame
    from velunor.estimation import AdaptiveOrbitEstimator, CovarianceMatrix, Observation

    sys.path.insert(0, sys.argv[1])
    from filter_scenarios import (PASS_DAY as DAY0, PASS_MIDDLE as T_MID, pass_epoch as epoch, pass_site,
                                  pass_state as state, sgp4_truth)

    sgp4_state = sgp4_truth(*json.load(sys.stdin))
    MU, J2, RE = 398600.4415, 1.08262668e-3, 6378.137
    T_BURN = T_MID + 30.0
    DV = np.array([0.0, 0.004, -0.003])  # 5 m/s, in TEME

    def accel(t, y):
        r = y[:3]
        n = np.linalg.norm(r)
        z2 = (r[2] / n) ** 2
        k = 1.5 * J2 * MU * RE ** 2 / n ** 5
        a = -MU * r / n ** 3 + k * r * np.array([5 * z2 - 1, 5 * z2 - 1, 5 * z2 - 3])
        return np.concatenate([y[3:], a])

    rb, vb = sgp4_state(T_BURN)
    burned = solve_ivp(accel, (T_BURN, T_BURN + 900.0), np.concatenate([rb, vb + DV]), method="DOP853",
                       rtol=1e-12, atol=1e-12, dense_output=True)

    def truth(seconds, burn):
        if burn and seconds >= T_BURN:
            y = burned.sol(seconds)
            return y[:3], y[3:]
        return sgp4_state(seconds)

    site = pass_site(sgp4_state)

    SIGMA_ANGLE, SIGMA_RANGE = 5e-5, 0.01
    sensor = Sensor(SIGMA_ANGLE)
    sensor.range_noise = SIGMA_RANGE
    times = [T_MID - 360.0 + 15.0 * k for k in range(49)]

    def observations(burn, seed):
        rng = np.random.default_rng(seed)
        out = []
        for k, t in enumerate(times):
            rs, vs = site(t)
            r, _ = truth(t, burn)
            los = r - rs
            e = TopocentricElements(math.atan2(los[1], los[0]) + rng.normal(0.0, SIGMA_ANGLE),
                                    math.asin(los[2] / np.linalg.norm(los)) + rng.normal(0.0, SIGMA_ANGLE))
            e.range = np.linalg.norm(los) + rng.normal(0.0, SIGMA_RANGE)
            o = Observation(sensor, TopocentricState(epoch(t), e, ReferenceFrame.TEME, state(t, rs, vs)))
            out.append(o.with_light_time_correction(False))
        return out

    def a_priori(t, offset_r, sigma_r, sigma_v):
        r0, v0 = sgp4_state(t)
        cov = CovarianceMatrix.from_matrix(
            [[(sigma_r if i < 3 else sigma_v) ** 2 if i == j else 0.0 for j in range(6)] for i in range(6)],
            CovarianceType.Inertial(ReferenceFrame.TEME))
        return Satellite().with_cartesian_state(state(t, r0 + np.array(offset_r), v0)).with_covariance(cov)

    def error(estimator, burn):
        s = estimator.current_estimate.cartesian_state
        t = (s.epoch.days - DAY0) * 86400.0 + s.epoch.nanoseconds * 1e-9
        r, _ = truth(t, burn)
        return float(np.linalg.norm(np.array(list(s.position)) - r))

    out = {}

    # 1. Tracking the pass: everything within the gate, converged at the sixth observation.
    clean = observations(False, 7)
    e = AdaptiveOrbitEstimator(a_priori(times[0], [0.3, -0.2, 0.2], 1.0, 1e-3), [])
    e.set_innovation_gate_chi_squared(16.27)
    accepted = [e.process_observation(o) for o in clean]
    out["track"] = {"accepted": sum(accepted), "converged": e.has_converged, "mode": str(e.mode),
                    "error": error(e, False), "steps": e.last_step.observation_id == clean[-1].id}

    # 2. The burn: the gate locks the filter out and the modes follow the rejection run. With the
    # defaults the inflations widen the gate again; with inflation switched off and the plausibility
    # gate opened the run escalates to Failing and the heavy search adopts a batch candidate.
    burn = observations(True, 8)
    for name, factor, gate in (("burn", 4.0, 100.0), ("heavy", 1.0, 1e9)):
        e = AdaptiveOrbitEstimator(a_priori(times[0], [0.3, -0.2, 0.2], 1.0, 1e-3), [])
        e.set_innovation_gate_chi_squared(16.27)
        e.inflation_factor = factor
        e.plausibility_gate = gate
        modes, results, recovered_at = [], [], None
        for k, o in enumerate(burn):
            results.append(e.process_observation(o))
            modes.append(str(e.mode))
            if recovered_at is None and e.last_recovery_strategy is not None:
                recovered_at = k
        out[name] = {"modes": modes, "results": results, "strategy": e.last_recovery_strategy,
                     "recovered": e.last_recovery_observations_recovered, "error": error(e, True),
                     "recovered_at": recovered_at, "converged": e.has_converged}

    # 3. Cold start 8 km off under a tight a-priori covariance: every observation is refused until
    # the batch re-fit over the past arc and the observations seen replaces the filter.
    past, incoming = clean[:16], clean[16:]
    e = AdaptiveOrbitEstimator(a_priori(times[0], [6.0, -4.0, 3.5], 0.5, 5e-5), past)
    e.set_innovation_gate_chi_squared(16.27)
    before = e.back_propagation_clos_rms
    cold = [e.process_observation(o) for o in incoming]
    # Readers on several threads share the estimator (its lock released) and meet at the memo.
    import threading
    readers = [None] * 4
    def read(i):
        readers[i] = e.back_propagation_clos_rms
    threads = [threading.Thread(target=read, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out["cold"] = {"results": cold, "strategy": e.last_recovery_strategy, "converged": e.has_converged,
                   "recovered": e.last_recovery_observations_recovered, "mode": str(e.mode),
                   "error": error(e, False), "clos_before": before, "clos_after": e.back_propagation_clos_rms,
                   "residuals": len(e.back_propagation_residuals()), "count": e.a_priori_observation_count,
                   "readers": readers}
    print(json.dumps(out))
"""


@pytest.fixture(scope="module")
def passes(tmp_path_factory):
    lines = (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    directory = pass_data_directory(tmp_path_factory.mktemp("adaptive"))
    return run_json_child(PASS_CHILD, directory, HELPERS, stdin=json.dumps([lines[1].rstrip(), lines[2].rstrip()]),
                          timeout=900)


def test_real_pass_tracked(passes):
    track = passes["track"]
    print(track)
    assert track["accepted"] >= 47 and track["converged"] and track["steps"]
    assert track["mode"] == "Nominal"
    assert track["error"] < 0.1


BURN_INDEX = 26  # times[26] is the burn epoch


def runs(modes):
    """The modes with repeats collapsed."""
    return [m for k, m in enumerate(modes) if k == 0 or modes[k - 1] != m]


def test_real_pass_burn_drives_the_modes(passes):
    burn = passes["burn"]
    results, modes = burn["results"], burn["modes"]
    # Before the burn every observation is accepted; after it a rejection run starts.
    assert all(results[:BURN_INDEX + 1])
    first = results.index(False)
    assert BURN_INDEX < first <= BURN_INDEX + 4
    assert runs(modes) == ["Nominal", "Recovering", "Nominal"]
    # The run triggers at its fifth rejection; inflations reopen the gate and three accepts promote.
    assert modes[first + 3] == "Nominal" and modes[first + 4] == "Recovering"
    back = results.index(True, first)
    assert modes[back + 2] == "Nominal" and all(results[back:])
    assert burn["strategy"] is None and burn["converged"]
    assert burn["error"] < 0.5


def test_real_pass_burn_recovered_by_heavy_search(passes):
    heavy = passes["heavy"]
    results, modes = heavy["results"], heavy["modes"]
    first = results.index(False)
    # The tenth rejection escalates to Failing and, in the same call, the adoption of the heavy
    # search's candidate leaves the estimator Recovering; three accepts promote it.
    assert runs(modes) == ["Nominal", "Recovering", "Nominal"]
    assert modes[first + 4] == "Recovering" and modes[first + 12] == "Nominal"
    # The heavy search adopts a plain batch fit of the buffered post-burn observations.
    assert heavy["recovered_at"] == first + 9
    assert heavy["strategy"] == "bls" and heavy["recovered"] >= 8
    assert not any(results[first:first + 10]) and all(results[first + 10:])
    assert modes[-1] == "Nominal"
    assert heavy["error"] < 0.05


def test_real_pass_cold_refit_recovers(passes):
    cold = passes["cold"]
    # From 8 km off nothing passes the gate; the sixth rejection fits the 16 past and 6 incoming
    # observations, and the replay of those 6 through the candidate adopts it.
    assert cold["results"][:6] == [False] * 6 and all(cold["results"][6:])
    assert cold["strategy"] == "cold-bls" and cold["recovered"] == 6
    assert cold["converged"] and cold["mode"] == "Nominal"
    assert cold["error"] < 0.05
    assert cold["clos_before"] > 5.0 and cold["clos_after"] < 0.2
    assert cold["readers"] == [cold["clos_after"]] * 4
    assert cold["residuals"] == cold["count"] == 16
