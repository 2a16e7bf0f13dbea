"""ParticleFilter of velunor.estimation: its Python surface (defaults, clamps, texts, borrows) and
its draws against an independent numpy recomputation. numpy writes its own SplitMix64 streams
(one stream per draw step, started from output k + 1 of the generator seeded with ``seed``) and
cosine Box-Muller normals; at the a-priori epoch (a forecast of no length, so no propagation and
no process noise) the prior cloud's weighted mean and covariance, and then a tempered update of a
geocentric angles-and-range observation (its own measurement model, weights, bisection of the
tempering exponent), must equal the filter's to 1e-8 km and 1e-7 relative.

A real pass: the ISS element set of 2026-05-30 (tests/data/tle) propagated by python-sgp4 is the
truth of an eight-minute pass seen in turn by a radar (range 20 m, angles 100 µrad) and a telescope
(angles 20 µrad) on either side of the track, observers as TEME states, seeded noise. From 0.8 km
and 1.1 m/s off (a priori sigmas 1 km, 1 m/s), the default 1,000 particles must end within tens of
metres, with the effective sample size in [N/2, N] after every update and the final position NEES
inside the two-sided 99.9 % χ²(3) bounds. Measured: 27 m, NEES 3.9. The cloud's covariance is the
weak point of the particle filter on such data: over the noise draws of seeds 5 to 8 the final
errors are 27, 32, 74 and 33 m with NEES 3.9, 4.8, 22.7 (outside the bound) and 3.4; with 500
particles two of the four draws end outside it (NEES 31 and 163, the latter 225 m off), so the
test does not use fewer."""

import json
import math

import numpy as np
import pytest
from scipy.stats import chi2

from filter_scenarios import (EPOCH, R0, V0, Stream, a_priori, draw, geo_sightings, geocentric_observation,
                              mixed_pass, position_error_and_nees)
from velunor.bodies import Satellite
from velunor.enums import CovarianceType, ReferenceFrame, ResamplingStrategy
from velunor.estimation import ParticleFilter, ProcessNoise

DEFAULT_SEED = 5792036439498454130


# ---- numpy recomputation (the streams are in filter_scenarios.py) -------------------------------------

def prior_cloud(mean, covariance, n, seed=DEFAULT_SEED):
    return draw(Stream(seed, 0), mean, np.linalg.cholesky(covariance), n)


def weighted_stats(cloud, w):
    mean = w @ cloud
    d = cloud - mean
    p = (d * w[:, None]).T @ d
    c = float(w @ w)
    if 1.0 - c > 2.220446049250313e-16:
        p /= 1.0 - c
    return mean, 0.5 * (p + p.T)


def tempered(w, ll, beta):
    with np.errstate(divide="ignore"):
        t = np.log(w) + beta * ll
    t[~np.isfinite(t)] = -np.inf
    u = np.exp(t - t.max())
    return u / u.sum()


def ess(w):
    return 1.0 / float(w @ w)


def numpy_update(cloud, z, sigmas):
    """One pass of the filter's update with trace(P_zz) <= trace(R): the tempered weights."""
    n = len(cloud)
    h = np.array([[math.atan2(p[1], p[0]), math.atan2(p[2], math.hypot(p[0], p[1])), np.linalg.norm(p[:3])]
                  for p in cloud])
    r = z - h
    r[:, 0] = np.fmod(r[:, 0] + math.pi, 2 * math.pi)
    r[:, 0] = np.where(r[:, 0] < 0, r[:, 0] + 2 * math.pi, r[:, 0]) - math.pi
    w = np.full(n, 1.0 / n)
    zbar = w @ r
    d = r - zbar
    pzz = (d * w[:, None]).T @ d
    noise = np.diag(np.square(sigmas))
    assert np.trace(pzz) <= np.trace(noise)
    s = pzz + noise
    ll = -0.5 * np.einsum("ij,ij->i", r, np.linalg.solve(s, r.T).T)
    target = 0.5 * n
    if ess(tempered(w, ll, 1.0)) >= target or ess(tempered(w, ll, 0.0)) < target:
        beta = 1.0
    else:
        lo, hi = 0.0, 1.0
        for _ in range(40):
            mid = (lo + hi) * 0.5
            if ess(tempered(w, ll, mid)) >= target:
                lo = mid
            else:
                hi = mid
        beta = lo if lo > 0 else hi
    return tempered(w, ll, beta)


def estimate_arrays(sat):
    cs = sat.cartesian_state
    mean = np.array([cs.position.x, cs.position.y, cs.position.z, cs.velocity.x, cs.velocity.y, cs.velocity.z])
    return mean, np.array(sat.covariance.matrix)


def assert_covariance_close(got, want, rel=1e-7):
    """Entry by entry within rel of the scale sqrt(want_ii * want_jj)."""
    scale = np.sqrt(np.outer(np.diag(want), np.diag(want)))
    assert np.all(np.abs(np.asarray(got) - want) <= rel * scale), np.abs(np.asarray(got) - want) / scale


PRIOR = np.diag([0.04, 0.09, 0.01, 1e-8, 4e-8, 1e-8])
PRIOR[0, 1] = PRIOR[1, 0] = 0.02


def test_prior_cloud_at_the_a_priori_epoch_equals_numpy():
    f = ParticleFilter([], a_priori(PRIOR))
    f.num_particles = 64
    f.advance_to_epoch(EPOCH)
    assert f.effective_sample_size == pytest.approx(64.0, rel=1e-12)
    cloud = prior_cloud(np.array([*R0, *V0]), PRIOR, 64)
    mean, cov = weighted_stats(cloud, np.full(64, 1.0 / 64))
    got_mean, got_cov = estimate_arrays(f.current_estimate)
    np.testing.assert_allclose(got_mean[:3], mean[:3], rtol=0, atol=1e-8)
    np.testing.assert_allclose(got_mean[3:], mean[3:], rtol=0, atol=1e-11)
    assert_covariance_close(got_cov, cov)
    assert_covariance_close(f.covariance.matrix, cov)
    assert f.current_estimate.covariance.covariance_type == CovarianceType.Inertial(ReferenceFrame.TEME)


def test_tempered_update_equals_numpy_and_stops_the_ess_at_half():
    n = 200
    f = ParticleFilter([], a_priori(PRIOR))
    f.num_particles = n
    cloud = prior_cloud(np.array([*R0, *V0]), PRIOR, n)
    # A geocentric observation of a point about two sigmas off the mean, sharp angles and a loose range:
    # the full likelihood would leave fewer than N/2 effective particles.
    truth = np.array(R0) + np.array([0.1, 0.4, 0.3])
    ra = math.atan2(truth[1], truth[0])
    dec = math.atan2(truth[2], math.hypot(truth[0], truth[1]))
    rng = float(np.linalg.norm(truth))
    angular, range_noise = 2e-6, 3.0
    obs = geocentric_observation(ra, dec, rng, angular, range_noise, "o1")
    assert f.process_observation(obs) is True
    sigmas = np.array([angular / max(abs(math.cos(dec)), 1e-6), angular, range_noise])
    w = numpy_update(cloud, np.array([ra, dec, rng]), sigmas)
    assert ess(w) >= n / 2
    assert ess(w) == pytest.approx(n / 2, rel=1e-6)
    assert f.effective_sample_size == pytest.approx(ess(w), rel=1e-9)
    mean, cov = weighted_stats(cloud, w)
    got_mean, got_cov = estimate_arrays(f.current_estimate)
    np.testing.assert_allclose(got_mean[:3], mean[:3], rtol=0, atol=1e-8)
    assert_covariance_close(got_cov, cov)
    assert f.accepted_observation_ids == ["o1"] and f.rejected_observation_ids == []


# ---- the Python surface ---------------------------------------------------------------------------------

def test_defaults_and_fresh_reads():
    assert ParticleFilter.__text_signature__ == "(observations, a_priori)"
    f = ParticleFilter([], a_priori())
    assert (f.num_particles, f.seed, f.resampling_strategy) == (1000, DEFAULT_SEED, "Systematic")
    assert f.epoch is None and f.effective_sample_size is None
    assert f.accepted_observation_ids == [] and f.rejected_observation_ids == []
    for read in (lambda: f.current_estimate, lambda: f.covariance):
        with pytest.raises(ValueError, match="^filter has not processed any observation$"):
            read()
    with pytest.raises(ValueError, match="^no observations to process$"):
        f.solve()
    assert f.epoch is None and f.effective_sample_size is None


@pytest.mark.parametrize("value, expected", [(0, 2), (1, 2), (2, 2), (5000, 5000), (2**64 - 1, 2**64 - 1)])
def test_num_particles_clamps_below_two(value, expected):
    f = ParticleFilter([], a_priori())
    f.num_particles = value
    assert f.num_particles == expected


@pytest.mark.parametrize("value, expected", [
    ("MULTINOMIAL", "Multinomial"), ("systematic", "Systematic"), ("MultiNomial", "Multinomial"),
    (ResamplingStrategy.Multinomial, "Multinomial"), (ResamplingStrategy.Systematic, "Systematic"),
])
def test_resampling_strategy_accepts_enum_and_text(value, expected):
    f = ParticleFilter([], a_priori())
    f.resampling_strategy = value
    assert f.resampling_strategy == expected


def test_bad_inputs_raise_exact_texts():
    f = ParticleFilter([], a_priori())
    with pytest.raises(ValueError) as e:
        f.resampling_strategy = "Stratified"
    assert str(e.value) == "unknown resampling strategy 'stratified'; expected 'Systematic' or 'Multinomial'"
    with pytest.raises(TypeError) as e:
        f.resampling_strategy = 1
    assert str(e.value) == \
        'resampling strategy must be a ResamplingStrategy or one of the strings "Systematic" / "Multinomial"'
    assert f.resampling_strategy == "Systematic"
    for name in ("seed", "num_particles", "resampling_strategy"):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(f, name)
    with pytest.raises(ValueError, match="^seed must be a non-negative integer, got -1$"):
        f.seed = -1
    with pytest.raises(ValueError, match="^num_particles must be a non-negative integer, got -1$"):
        f.num_particles = -1
    with pytest.raises(TypeError, match="argument 'value'"):
        f.seed = "1"
    with pytest.raises(ValueError) as e:
        ParticleFilter([], Satellite())
    assert str(e.value) == "a_priori must have a cartesian_state to initialize the particle filter"
    with pytest.raises(TypeError):
        ParticleFilter("abc", a_priori())
    f.set_process_noise(ProcessNoise.default_cartesian_with_drag())  # checked at the next step of some length
    f.num_particles = 10
    f.advance_to_epoch(EPOCH)
    assert f.effective_sample_size == pytest.approx(10.0)


def test_unallocatable_cloud_raises_memory_error_and_the_filter_stays_usable():
    f = ParticleFilter([], a_priori())
    f.num_particles = 2**64 - 1
    with pytest.raises(MemoryError, match="^cannot allocate a cloud of 18446744073709551615 particles$"):
        f.advance_to_epoch(EPOCH)
    assert f.epoch is None
    f.num_particles = 10
    f.advance_to_epoch(EPOCH)
    assert f.effective_sample_size == pytest.approx(10.0)


def test_gate_and_settings_methods():
    f = ParticleFilter([], a_priori(PRIOR))
    f.num_particles = 50
    obs = geocentric_observation(math.atan2(R0[1], R0[0]) + 0.01, 0.0, 7000.0, 1e-5, 0.1, "far")
    f.set_innovation_gate_chi_squared(9.0)
    assert f.process_observation(obs) is False
    assert f.rejected_observation_ids == ["far"] and f.accepted_observation_ids == []
    f.set_innovation_gate_chi_squared(None)
    f.set_measurement_noise_scale(1.0)
    assert f.process_observation(obs) is True
    assert f.accepted_observation_ids == ["far"]
    assert 25.0 <= f.effective_sample_size <= 50.0 + 1e-9


def test_solve_is_reproducible_and_seed_dependent():
    obs = [geocentric_observation(math.atan2(R0[1], R0[0]), math.atan2(R0[2], math.hypot(*R0[:2])),
                                  math.sqrt(sum(x * x for x in R0)), 1e-4, 0.5, "a")]
    f = ParticleFilter(obs, a_priori(PRIOR))
    f.num_particles = 100
    first = f.solve()
    second = f.solve()
    assert first.cartesian_state.position.x == second.cartesian_state.position.x
    assert first.covariance.matrix == second.covariance.matrix
    assert f.accepted_observation_ids == ["a"]
    f.seed = 12345
    third = f.solve()
    assert third.cartesian_state.position.x != first.cartesian_state.position.x


# ---- a real pass: radar and telescope on the ISS, python-sgp4 truth ------------------------------------

def test_a_radar_and_telescope_pass_of_the_iss_recovers_the_python_sgp4_truth(tmp_path):
    n = 1000
    truth, steps = mixed_pass(tmp_path, "ParticleFilter", n)
    assert all(s["accepted"] for s in steps)
    assert all(n / 2 <= s["ess"] <= n * (1 + 1e-12) for s in steps)
    error, nees = position_error_and_nees(truth, steps[-1])
    assert error < 0.06
    assert chi2.ppf(0.0005, 3) < nees < chi2.ppf(0.9995, 3)


def test_a_pass_is_bit_identical_on_one_and_several_threads(tmp_path):
    # Forecasts that propagate, process noise, resample-and-move passes: every estimate, covariance
    # and effective sample size equal bit for bit (JSON keeps every double exactly).
    runs = [mixed_pass(tmp_path, "ParticleFilter", 200, count=8, threads=threads)[1]
            for threads in (1, 4)]
    assert runs[0] == runs[1]
    assert any(s["ess"] < 200 * (1 - 1e-9) for s in runs[0])  # some update kept unequal weights



# ---- two nights of a real geostationary object seen from La Palma -------------------------------------

def test_geo_sightings_end_within_three_sigma_or_report_the_misfit(tmp_path):
    """Thirty sightings of EUTELSAT 5 WEST B over two nights (filter_scenarios.GEO_SIGHTINGS_CHILD,
    python-sgp4 truth), from 10 km off. A cloud whose weighted-mean innovation lies far outside its own
    predicted spread has particles of all but equal likelihood: it used to keep its place, accept every
    sighting and end 1.8 km off with sigmas of 30 to 180 m (position NEES near 5000, weighted RMS 11.9).
    Its spread must now cover its error (within 3 sigma), or the sightings it cannot explain must be
    rejected, as a gated Kalman filter reports them."""
    found = geo_sightings(tmp_path, "ParticleFilter", 300)
    assert found["nees"] <= chi2.ppf(0.9973, 3) or found["rejected"], found
