"""The light-curve stability methods of Satellite: a tumbling light curve gives its rotation
period by all three methods, a constant one none; argument handling and the result class."""

import math
import random

import pytest

from velunor.bodies import Satellite, Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.estimation import Observation
from velunor.signatures import AttitudeCharacterization
from velunor.time import ModifiedJulianDate, TimeSpan

NS = 1_000_000_000
TEME = ReferenceFrame.TEME


def photometry(seconds, magnitude):
    epoch = ModifiedJulianDate(60000, int(round(seconds * NS)), TimeSystem.UTC)
    # Without angles there is no solar phase angle: the magnitudes are only brought to 1000 km.
    elements = TopocentricElements(0.1, 0.2)
    elements.right_ascension = None
    elements.declination = None
    elements.range = 1000.0
    origin = CartesianState(epoch, TEME, CartesianVector(6378.0, 0.0, 0.0), None)
    observation = Observation(Sensor(), TopocentricState(epoch, elements, TEME, origin))
    observation.visual_magnitude = magnitude
    return observation


def tumbler(n, period=600.0, noise=0.02):
    rng = random.Random(5)
    out = []
    for _ in range(n):
        t = rng.uniform(0.0, 7200.0)
        phase = 2 * math.pi * t / period
        out.append(photometry(t, 8.0 + 0.6 * math.sin(phase) + 0.3 * math.cos(2 * phase) + rng.gauss(0.0, noise)))
    return out


@pytest.mark.parametrize("method, has_log_odds", [
    ("characterize_stability", False),
    ("characterize_stability_gregory_loredo", True),
    ("characterize_stability_quasi_periodic_gp", True),
])
def test_tumbler_and_constant_light_curve(method, has_log_odds):
    satellite = Satellite()
    result = getattr(satellite, method)(tumbler(150), 300.0, 1200.0)
    assert isinstance(result, AttitudeCharacterization)
    assert result.is_stable is False
    assert isinstance(result.period, TimeSpan)
    assert abs(result.period.in_seconds() - 600.0) < 6.0
    assert (result.log_odds is not None) == has_log_odds
    flat = getattr(satellite, method)([photometry(37.0 * i, 9.0) for i in range(30)], 100.0, 1000.0)
    assert flat.is_stable is True and flat.period is None


def test_arguments_and_defaults():
    satellite = Satellite()
    few = satellite.characterize_stability_gregory_loredo(tumbler(13), 300.0, 1200.0)
    assert (few.is_stable, few.period, few.log_odds) == (True, None, 0.0)
    empty = satellite.characterize_stability_gregory_loredo(tumbler(30), 0.0, 1200.0)
    assert empty.log_odds == -math.inf
    with pytest.raises(TypeError, match="observations"):
        satellite.characterize_stability("abc", 1.0, 2.0)
    with pytest.raises(TypeError, match="min_period"):
        satellite.characterize_stability([], "x", 2.0)
    with pytest.raises(TypeError, match="threshold_odds_ratio"):
        satellite.characterize_stability([], 1.0, 2.0, threshold_odds_ratio=None)
    assert Satellite.characterize_stability.__text_signature__ == (
        "($self, observations, min_period, max_period, max_fractional_error=0.001, threshold_odds_ratio=2.0)")
    assert Satellite.characterize_stability.__doc__.startswith("Characterize stability via phase-folding string length.")
    with pytest.raises(TypeError):
        AttitudeCharacterization()


@pytest.mark.parametrize("method", [
    "characterize_stability", "characterize_stability_gregory_loredo", "characterize_stability_quasi_periodic_gp"])
def test_detected_period_agrees_with_astropy_lomb_scargle(method):
    # A synthetic light curve (no real one is at hand): astropy's Lomb-Scargle periodogram of the same
    # points, on a fine frequency grid over the same period range, sets the reference period.
    from astropy.timeseries import LombScargle

    observations = tumbler(150, period=437.0)
    times = [(o.topocentric_state.epoch.nanoseconds) * 1e-9 for o in observations]
    magnitudes = [o.visual_magnitude for o in observations]
    frequency = [1.0 / 1200.0 + k * (1.0 / 300.0 - 1.0 / 1200.0) / 20000 for k in range(20001)]
    power = LombScargle(times, magnitudes, nterms=2).power(frequency)
    reference = 1.0 / frequency[max(range(len(power)), key=power.__getitem__)]
    result = getattr(Satellite(), method)(observations, 300.0, 1200.0)
    assert result.is_stable is False
    assert abs(result.period.in_seconds() - reference) < 0.01 * reference


# Independent recomputations of the three scores from their published formulas (numpy; the
# Gaussian-process likelihood also through scikit-learn). The light curves are synthetic, built at a
# range of 1000 km and without angles, so the magnitudes reach the methods unchanged.

def light_curve(observations):
    import numpy as np

    ordered = sorted(observations, key=lambda o: o.topocentric_state.epoch.nanoseconds)
    t = np.array([o.topocentric_state.epoch.nanoseconds * 1e-9 for o in ordered])
    return t - t[0], np.array([o.visual_magnitude for o in ordered])


def period_grid(span, min_period, max_period, eps):
    import numpy as np

    t = max(span, 1.0)
    if min_period > 0 and (1 / min_period - 1 / max_period) * (t / eps) <= 5000:
        grid, p = [], min_period
        while p <= max_period:
            grid.append(p)
            p += eps * p / max(t / p, 1.0)
        return np.array(grid)
    return np.exp(np.log(min_period) + np.arange(5000) * (np.log(max_period) - np.log(min_period)) / 4999)


def test_gregory_loredo_scores_equal_numpy_recomputation():
    import numpy as np

    observations = tumbler(80, period=523.0, noise=0.05)
    t, m = light_curve(observations)
    n = len(m)
    grid = period_grid(t[-1], 300.0, 1200.0, 0.02)
    floor = math.log(1e-300)
    s = np.sum((m - m.mean()) ** 2)
    l0 = -0.5 * math.log(n) - (n - 1) / 2 * math.log(s) + math.lgamma((n - 1) / 2)
    scores = []
    for p in grid:
        phase = np.fmod(t, p) / p
        logs = []
        for bins in range(2, 13):
            index = np.minimum((bins * phase).astype(int), bins - 1)
            counts = np.bincount(index, minlength=bins)
            sums = np.bincount(index, weights=m, minlength=bins)
            full = counts >= 2
            means = np.where(full, sums / np.maximum(counts, 1), 0.0)
            used = full[index]
            ssr = np.sum((m[used] - means[index[used]]) ** 2)
            filled = int(full.sum())
            if filled < 2:
                logs.append(floor)
                continue
            logs.append(-0.5 * np.sum(np.log(counts[full])) - (n - filled) / 2 * math.log(ssr)
                        + math.lgamma((n - filled) / 2))
        top = max(logs)
        scores.append(top + math.log(sum(math.exp(x - top) for x in logs)) - math.log(11) - l0 - math.log(len(grid)))
    best = int(np.argmax(scores))
    result = Satellite().characterize_stability_gregory_loredo(observations, 300.0, 1200.0, 0.02)
    assert result.log_odds == pytest.approx(scores[best], rel=1e-9)
    assert result.period.in_seconds() == pytest.approx(grid[best], rel=1e-9)


def splitmix64(state):
    mask = (1 << 64) - 1
    while True:
        state = (state + 0x9E3779B97F4A7C15) & mask
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
        yield z ^ (z >> 31)


def test_string_length_choice_equals_numpy_recomputation():
    import numpy as np

    observations = tumbler(60, period=611.0, noise=0.03)
    t, m = light_curve(observations)
    n = len(m)
    grid = period_grid(t[-1], 300.0, 1200.0, 0.01)
    lengths = []
    for p in grid:
        phase = t / p - np.floor(t / p)
        order = np.argsort(phase, kind="stable")
        ph, mm = phase[order], m[order]
        closing = math.hypot(ph[0] + 1 - ph[-1], mm[0] - mm[-1])
        lengths.append(np.sum(np.hypot(np.diff(ph), np.diff(mm))) + closing)
    best = int(np.argmin(lengths))
    # The baseline: the magnitudes shuffled by the fixed-seed stream, laid at equal phase steps.
    shuffled, draws = list(m), splitmix64(0x57475F5354524C45)
    for j in range(n, 1, -1):
        k = (next(draws) * j) >> 64
        shuffled[j - 1], shuffled[k] = shuffled[k], shuffled[j - 1]
    ring = np.array(shuffled + shuffled[:1])
    baseline = np.sum(np.hypot(1.0 / n, np.diff(ring)))
    ratio = baseline / lengths[best]
    satellite = Satellite()
    result = satellite.characterize_stability(observations, 300.0, 1200.0, 0.01)
    assert result.period.in_seconds() == pytest.approx(grid[best], rel=1e-12)
    # The verdict flips exactly where the baseline ratio says it should.
    assert satellite.characterize_stability(observations, 300.0, 1200.0, 0.01, ratio * 0.999).is_stable is False
    assert satellite.characterize_stability(observations, 300.0, 1200.0, 0.01, ratio * 1.001).is_stable is True


def test_quasi_periodic_gp_scores_equal_scikit_learn_likelihoods():
    import numpy as np
    from sklearn.gaussian_process import GaussianProcessRegressor
    from sklearn.gaussian_process.kernels import RBF, ConstantKernel, ExpSineSquared, WhiteKernel

    observations = tumbler(40, period=480.0, noise=0.05)
    t, m = light_curve(observations)
    n, min_period, max_period, eps = len(m), 300.0, 1200.0, 0.01
    r = m - m.mean()
    v = max(np.sum(r ** 2) / (n - 1), 1e-12)
    span = max(t[-1] - t[0], 1.0)
    d = np.sort(0.5 * np.diff(m) ** 2)[(n - 1) // 2]
    length = min(max(3 * max_period, min_period), span)
    noise = min(max(d, 1e-12), v)
    signal = max(v - noise, 1e-6 * v)
    s2 = max(np.sum(r ** 2) / (n - 1), 1e-12)
    baseline = -0.5 * np.sum(r ** 2) / s2 - n / 2 * math.log(2 * math.pi * s2)

    jitter = noise + 1e-8 * max(signal, 1e-12)
    tau = t[:, None] - t[None, :]

    def lml(p):
        k = signal * np.exp(-tau ** 2 / (2 * length ** 2)) * np.exp(-2 * np.sin(math.pi * tau / p) ** 2)
        c = np.linalg.cholesky(k + jitter * np.eye(n))
        alpha = np.linalg.solve(c.T, np.linalg.solve(c, r))
        return -0.5 * r @ alpha - np.sum(np.log(np.diag(c))) - n / 2 * math.log(2 * math.pi) - baseline

    def sklearn_lml(p):
        kernel = (ConstantKernel(signal, "fixed") * RBF(length, "fixed")
                  * ExpSineSquared(1.0, p, "fixed", "fixed") + WhiteKernel(jitter, "fixed"))
        gp = GaussianProcessRegressor(kernel, alpha=0.0, optimizer=None).fit(t.reshape(-1, 1), r)
        return gp.log_marginal_likelihood_value_ - baseline

    coarse = np.exp(np.log(min_period) + np.arange(200) * (np.log(max_period) - np.log(min_period)) / 199)
    scores = [lml(p) for p in coarse]
    peaks = [k for k in range(1, 199) if scores[k] > scores[k - 1] and scores[k] > scores[k + 1]]
    if scores[0] > scores[1]:
        peaks.append(0)
    if scores[199] > scores[198]:
        peaks.append(199)
    peaks = sorted(peaks, key=lambda k: -scores[k])[:5] if peaks else list(range(200))
    budget, pairs = 800 // len(peaks), list(zip(coarse, scores))
    for k in peaks:
        lo, hi = max(min_period, 0.95 * coarse[k]), min(max_period, 1.05 * coarse[k])
        if lo >= hi:
            continue
        refined, h = [], lo
        while h <= hi and len(refined) < budget:
            refined.append(h)
            step = eps * h / max(span / h, 1.0)
            if step <= 0:
                break
            h += step
        if len(refined) < budget:
            refined = [lo + i * (hi - lo) / (budget - 1) for i in range(budget)]
        pairs += [(p, lml(p)) for p in refined]
    pairs.sort(key=lambda pair: pair[0])
    best = max(range(len(pairs)), key=lambda i: (pairs[i][1], -i))
    # The numpy likelihood used above is scikit-learn's own for the same kernel.
    for p, score in pairs[::50] + [pairs[best]]:
        assert score == pytest.approx(sklearn_lml(p), rel=1e-8, abs=1e-8)
    result = Satellite().characterize_stability_quasi_periodic_gp(observations, min_period, max_period, eps)
    assert result.log_odds == pytest.approx(pairs[best][1] - math.log(len(pairs)), rel=1e-8, abs=1e-8)
    assert result.period.in_seconds() == pytest.approx(pairs[best][0], rel=1e-9)
