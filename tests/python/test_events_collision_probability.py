"""The probability of collision from Python: Foster's encounter-plane Pc (CloseApproachReport
static methods and PcReport) against the NASA CARA CDM set and a scipy evaluation of the same
integrals, the Monte Carlo estimate against a numpy re-implementation of its random streams at one
and two threads, the covariance-scale sweep against independent evaluations, and the five classes'
conversions, texts and refusals.
"""

import json
import logging
import math
import os
import re
import subprocess
import sys
import zipfile
from pathlib import Path

import numpy as np
import pytest
from carried_vectors import carried_vector
from scipy import integrate, optimize, special, stats

from child_process import run_json_child
from velunor.elements import CartesianState, CartesianVector
from velunor.enums import CovarianceType, HBRShape, PcSampleMotion, ReferenceFrame, TimeSystem
from velunor.estimation import CovarianceMatrix
from velunor.events import (CloseApproachReport, MonteCarloPcResult, MonteCarloPcSettings, PcReport, PcSensitivity,
                            PcSensitivitySettings)
from velunor.time import ModifiedJulianDate, TimeSpan

CARA = Path(__file__).resolve().parents[1] / "data" / "ccsds" / "cdm_cara"
J2000 = CovarianceType.Inertial(ReferenceFrame.J2000)
EPOCH = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
PC = CloseApproachReport.get_probability_of_collision


def state(position, velocity, epoch=EPOCH, frame=ReferenceFrame.J2000):
    return CartesianState(epoch, frame, carried_vector(*position),
                          None if velocity is None else carried_vector(*velocity))


def covariance(position_block, velocity_variance=1e-8, size=6):
    m = np.zeros((size, size))
    m[:3, :3] = position_block
    for i in range(3, size):
        m[i, i] = velocity_variance
    return CovarianceMatrix.from_matrix(m.tolist(), J2000)


# An encounter with Pc near 1.5e-2: 60 m miss, 50-100 m sigmas, 20 m combined radius.
R_A, V_A = (7000.0, 0.0, 0.0), (0.0, 7.5, 0.0)
R_B, V_B = (7000.06, 0.01, 0.0), (0.0, 0.3, 7.4)
P_A = np.array([[4e-3, 1e-3, 0.0], [1e-3, 9e-3, 5e-4], [0.0, 5e-4, 2.5e-3]])
P_B = np.array([[2e-3, 0.0, 4e-4], [0.0, 1e-3, 0.0], [4e-4, 0.0, 3e-3]])
A, B = state(R_A, V_A), state(R_B, V_B)
COV_A, COV_B = covariance(P_A), covariance(P_B)


# ---- an independent Foster in numpy and scipy ------------------------------------------------------

def plane(r, v, c):
    """Miss coordinates and principal sigmas of the projected covariance (floored at 1e-30 km²)."""
    r, v, c = map(np.asarray, (r, v, c))
    u = v / np.linalg.norm(v)
    m = r - (r @ u) * u
    if np.linalg.norm(m) > 1e-12:
        x = m / np.linalg.norm(m)
    else:
        e = np.array([1.0, 0, 0]) if abs(u[0]) < 0.9 else np.array([0, 1.0, 0])
        x = (e - (e @ u) * u) / np.linalg.norm(e - (e @ u) * u)
    y = np.cross(u, x)
    basis = np.array([x, y])
    projected = basis @ ((c + c.T) / 2) @ basis.T
    values, vectors = np.linalg.eigh(projected)
    values, vectors = values[::-1], vectors[:, ::-1]  # major axis first: the φ integral runs along it
    mean = vectors.T @ (basis @ r)
    return mean, np.sqrt(np.maximum(values, 1e-30)), bool((values <= 0).any())


def scipy_pc(r, v, c, radius, shape="circle"):
    mean, sigma, remediated = plane(r, v, c)
    if shape != "circle":
        s = radius if shape == "square" else radius * math.sqrt(math.pi) / 2
        masses = (stats.norm.cdf(s, mu, sd) - stats.norm.cdf(-s, mu, sd) for mu, sd in zip(mean, sigma))
        return math.prod(masses), remediated

    def f(phi):
        half = radius * math.cos(phi)
        return (radius * math.cos(phi) * stats.norm.pdf(radius * math.sin(phi), mean[0], sigma[0]) *
                (stats.norm.cdf(half, mean[1], sigma[1]) - stats.norm.cdf(-half, mean[1], sigma[1])))

    value, _ = integrate.quad(f, -math.pi / 2, math.pi / 2, epsabs=1e-14, epsrel=1e-12, limit=500)
    return value, remediated


def assert_close(actual, expected, relative, absolute):
    assert abs(actual - expected) <= max(relative * abs(expected), absolute), (actual, expected)


ENCOUNTERS = [
    # r [km], v [km/s], C [km²], R [km]
    (np.subtract(R_B, R_A), np.subtract(V_B, V_A), P_A + P_B, 0.02),
    ((0.0, 0.0, 0.0), (0.0, 0.0, 7.0), np.diag([1e-2, 4e-2, 1e-2]), 0.05),  # on the velocity line
    ((0.5, 0.0, 0.0), (0.0, 10.0, 0.0), np.diag([1e-4, 1e-3, 9e-4]), 0.01),  # far tail
    ((0.02, 0.0, 0.01), (0.0, 14.0, 0.0), np.diag([1e-2, 1e-2, 0.0]), 0.015),  # singular in the plane: remediated
    ((0.002, 0.0, 0.0), (0.0, 7.0, 0.0), np.diag([1e-6, 1e-6, 1e-6]), 0.5),  # radius far beyond the spread
]


@pytest.mark.parametrize("r, v, c, radius", ENCOUNTERS)
def test_foster_matches_the_scipy_integrals(r, v, c, radius):
    c6 = np.zeros((6, 6))
    c6[:3, :3] = c
    for i in range(3, 6):
        c6[i, i] = 1e-8
    origin = np.array([7000.0, 0.0, 0.0])
    a = state(origin, (0.0, 0.0, 0.0))
    b = state(origin + r, v)
    cov_a = CovarianceMatrix.from_matrix(np.zeros((6, 6)).tolist(), J2000)
    cov_b = CovarianceMatrix.from_matrix(c6.tolist(), J2000)
    hbr = radius * 500.0  # metres each, so the combined radius is `radius` km
    for shape, name in ((HBRShape.Circle, "circle"), (HBRShape.Square, "square"),
                        (HBRShape.SquareEquivalentArea, "equal_area")):
        expected, remediated = scipy_pc(r, v, c, radius, name)
        got = CloseApproachReport.get_probability_of_collision_with_shape(a, b, cov_a, cov_b, hbr, hbr, shape)
        assert_close(got, min(expected, 1.0), 1e-8, 1e-10)
    report = CloseApproachReport.get_probability_of_collision_report(a, b, cov_a, cov_b, hbr, hbr)
    assert report.remediated is remediated
    assert report.probability == PC(a, b, cov_a, cov_b, hbr, hbr)
    assert report.probability == CloseApproachReport.get_probability_of_collision_with_shape(
        a, b, cov_a, cov_b, hbr, hbr, HBRShape.Circle)


# ---- small covariances beside the hard body, and small probabilities -------------------------------

def scipy_disc(mx, my, sx, sy, radius):
    """P(|(x, y)| <= radius) for x ~ N(mx, sx²), y ~ N(my, sy²): scipy's quad over y in standard
    units (cut 40 sigma from the point of the disc nearest the mean, beyond which nothing is left
    relative to the value), the x integral in closed form with scipy.special's tails."""
    lo_edge, hi_edge = (-radius - my) / sy, (radius - my) / sy
    nearest = min(max(0.0, lo_edge), hi_edge)
    lo, hi = max(lo_edge, nearest - 40.0), min(hi_edge, nearest + 40.0)

    def across(t):
        y = my + sy * t
        half = math.sqrt(max(radius * radius - y * y, 0.0))
        a, b = (-half - mx) / sx, (half - mx) / sx
        if a > 0 or b < 0:  # both ends in one tail: difference of logs of that tail
            a, b = (a, b) if a > 0 else (-b, -a)
            la, lb = special.log_ndtr(-a), special.log_ndtr(-b)
            return math.exp(-0.5 * t * t + la + math.log(-math.expm1(lb - la))) / math.sqrt(2 * math.pi)
        return math.exp(-0.5 * t * t) / math.sqrt(2 * math.pi) * (special.ndtr(b) - special.ndtr(a))

    points = [p for p in (nearest, -my / sy) if lo < p < hi]
    value, _ = integrate.quad(across, lo, hi, points=points or None, epsabs=0, epsrel=1e-13, limit=2000)
    return value


def encounter(mx, my, sx, sy):
    """Two states whose encounter plane is x-y (relative velocity along z), the miss (mx, my) km and
    the combined covariance diag(sx², sy², 1) km² on object B."""
    c6 = np.diag([sx * sx, sy * sy, 1.0, 1e-8, 1e-8, 1e-8])
    origin = np.array([7000.0, 0.0, 0.0])
    a = state(origin, (0.0, 7.5, 0.0))
    b = state(origin + (mx, my, 0.0), (0.0, 7.5, 7.0))
    zero = CovarianceMatrix.from_matrix(np.zeros((6, 6)).tolist(), J2000)
    return a, b, zero, CovarianceMatrix.from_matrix(c6.tolist(), J2000)


SIGMAS = [1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1.0, 10.0]  # km: 1 mm to 10 km
MISSES = [0.0, 1e-3, 5e-3, 2e-2, 1e-1, 1.0, 10.0]  # km


@pytest.mark.parametrize("radius_m", [1.0, 20.0, 50.0])
def test_small_covariances_and_small_values_match_scipy(radius_m):
    # Every sigma, miss and radius of the grid, round and 3:1 elongated, the miss off both axes,
    # and the three runs where the quadrature's first samples all missed a narrow Gaussian
    # (exact 1, 0.064, 2.8e-6 at 20 m).
    cases = [(miss * math.cos(0.5), miss * math.sin(0.5), s, s * ratio)
             for s in SIGMAS for miss in MISSES for ratio in (1.0, 1 / 3)]
    if radius_m == 20.0:
        cases += [(5e-3, 0.0, 1e-4, 1e-4), (21.5e-3, 0.0, 1e-3, 1e-3), (29e-3, 0.0, 2e-3, 2e-3)]
    hbr = radius_m / 2  # each; the combined radius is radius_m
    failures = []
    for mx, my, sx, sy in cases:
        a, b, cov_a, cov_b = encounter(mx, my, sx, sy)
        circle = PC(a, b, cov_a, cov_b, hbr, hbr)
        square = CloseApproachReport.get_probability_of_collision_with_shape(a, b, cov_a, cov_b, hbr, hbr,
                                                                             HBRShape.Square)
        # the miss as the states carry it: B's x is rounded at 7000 km, a few 1e-13 km
        expected = min(scipy_disc((7000.0 + mx) - 7000.0, my, sx, sy, radius_m * 1e-3), 1.0)
        if abs(circle - expected) > max(1e-8 * expected, 1e-300) or square < circle:
            failures.append((mx, my, sx, sy, circle, expected, square))
    assert not failures
    # The doc states the tolerance checked here.
    assert "1e-8 relative to the probability" in PC.__doc__ and "absolute tolerance" not in PC.__doc__


def test_cara_pc_circle_cases_across_their_range():
    # CARA's PcCircle takes the whole |r2 - r1| as the miss distance, where this library removes
    # its part along the relative velocity (0.63 m and 0.52 m in the two Omitron cases, whose
    # states are not exactly at closest approach): with that part, case 2 reads 0.1807661 here
    # against 0.1807363. B is therefore placed in the encounter plane at CARA's miss distance.
    # From a 1 km radius up, 50 or more times the 18.6 m minor sigma of the last case, CARA's values
    # leave the exact integral (scipy's agrees with this one to 1e-10) by 1.1e-4 to 2.8e-4.
    cases = json.loads((Path(__file__).resolve().parents[1] / "data" / "pc" / "cara_pc_circle.json").read_text())
    for case in cases["cases"]:
        scale = 1e-3 if case["unit"] == "m" else 1.0
        r1, r2 = np.multiply(case["r1"], scale), np.multiply(case["r2"], scale)
        v1, v2 = np.multiply(case["v1"], scale), np.multiply(case["v2"], scale)
        u = (v2 - v1) / np.linalg.norm(v2 - v1)
        across = (r2 - r1) - ((r2 - r1) @ u) * u
        r2 = r1 + across * (np.linalg.norm(r2 - r1) / np.linalg.norm(across))
        a, b = state(r1, v1), state(r2, v2)
        combined = np.add(case["cov1"], case["cov2"]) * scale * scale
        cov_a, cov_b = (covariance(np.multiply(case[k], scale * scale)) for k in ("cov1", "cov2"))
        p_a, p_b = (np.array([s.position.x, s.position.y, s.position.z]) for s in (a, b))
        mean, sigma, _ = plane(p_b - p_a, v2 - v1, combined)
        for hbr, pc in zip(case["hbr"], case["pc"]):
            radius = hbr * scale
            got = PC(a, b, cov_a, cov_b, radius * 500, radius * 500)  # metres each
            # 1e-7: the last case's minor variance (3.5e-4 km²) is a difference of terms near 1.5e4 km²,
            # which numpy's eigh and the closed form round differently by a few 1e-9.
            assert got == pytest.approx(scipy_disc(mean[0], mean[1], sigma[0], sigma[1], radius), rel=1e-7, abs=0)
            assert got == pytest.approx(pc, rel=1e-6 if radius <= 0.1 else 3e-4, abs=0), (case["name"], hbr)


# ---- the NASA CARA conjunctions --------------------------------------------------------------------

def workbook_rows(path):
    """The first sheet of an xlsx as dicts keyed by the header row (shared strings resolved)."""
    with zipfile.ZipFile(path) as book:
        shared = [''.join(re.findall(r'<t[^>]*>([^<]*)</t>', item))
                  for item in re.findall(r'<si>(.*?)</si>', book.read('xl/sharedStrings.xml').decode(), re.S)]
        sheet = book.read('xl/worksheets/sheet1.xml').decode()
    rows = []
    for row in re.findall(r'<row [^>]*>(.*?)</row>', sheet, re.S):
        cells = {}
        for column, attributes, inner in re.findall(r'<c r="([A-Z]+)\d+"([^>]*?)(?:/>|>(.*?)</c>)', row, re.S):
            value = re.search(r'<v>([^<]*)</v>', inner or '')
            if value:
                cells[column] = shared[int(value[1])] if 't="s"' in attributes else value[1]
        rows.append(cells)
    header = rows[0]
    return [{header[k]: v for k, v in row.items()} for row in rows[1:]]


def cdm_objects(path):
    """The two objects of a CDM KVN: their numeric keywords (units dropped)."""
    objects = []
    for line in path.read_text().splitlines():
        key, _, value = (part.strip() for part in line.partition("="))
        if key == "OBJECT":
            objects.append({})
        elif objects and value:
            try:
                objects[-1][key] = float(value.split()[0])
            except ValueError:
                pass
    return objects


def eci_covariance(obj):
    """The RTN covariance of a CDM object rotated into EME2000, km and km/s."""
    names = ["R", "T", "N", "RDOT", "TDOT", "NDOT"]
    rtn = np.zeros((6, 6))
    for i, row in enumerate(names):
        for j, col in enumerate(names[:i + 1]):
            rtn[i, j] = rtn[j, i] = obj[f"C{row}_{col}"]
    r = np.array([obj[k] for k in "XYZ"])
    v = np.array([obj[k + "_DOT"] for k in "XYZ"])
    radial = r / np.linalg.norm(r)
    normal = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
    rotation = np.column_stack([radial, np.cross(normal, radial), normal])
    block = np.zeros((6, 6))
    block[:3, :3] = block[3:, 3:] = rotation
    return CovarianceMatrix.from_matrix((block @ rtn @ block.T * 1e-6).tolist(), J2000), r, v


def cara_cases():
    rows = {row["Conjunction_ID"]: row for row in workbook_rows(CARA / "CARA_PcMethod_Test_Conjunctions.xlsx")}
    return [(path, rows[path.stem]) for path in sorted(CARA.glob("*.cdm"))]


@pytest.mark.parametrize("path, row", cara_cases(), ids=lambda value: getattr(value, "stem", ""))
def test_cara_conjunctions_match_the_published_2d_pc(path, row):
    first, second = cdm_objects(path)
    cov_a, r_a, v_a = eci_covariance(first)
    cov_b, r_b, v_b = eci_covariance(second)
    hbr = float(row["HBR_m"]) / 2  # the published radius is the combined one
    pc = PC(state(r_a, v_a), state(r_b, v_b), cov_a, cov_b, hbr, hbr)
    assert_close(pc, float(row["Pc2D_NoAdj"]), 1e-4, 1e-12)


# ---- refusals and argument conversion ------------------------------------------------------------

def bad_inputs():
    later = ModifiedJulianDate(60000, 2_000_000, TimeSystem.UTC)
    return [
        ((state(R_A, V_A, frame=ReferenceFrame.TEME), B, COV_A, COV_B, 10, 10),
         "states must share a reference frame; got TEME and J2000"),
        ((A, state(R_B, V_B, epoch=later), COV_A, COV_B, 10, 10),
         "states must be at the same epoch; differ by 2e-3 seconds"),
        ((A, B, CovarianceMatrix.from_matrix(np.eye(3).tolist(), J2000), COV_B, 10, 10),
         "covariance matrices must be at least 6x6; got 3x3 and 6x6"),
        ((A, B, COV_A, CovarianceMatrix.from_matrix(np.eye(6).tolist(), CovarianceType.Relative), 10, 10),
         "covariance matrices must be CovarianceType::Inertial"),
        ((A, B, CovarianceMatrix.from_matrix(COV_A.matrix, CovarianceType.Inertial(ReferenceFrame.ITRF)), COV_B, 10,
          10), "cov_a is in ITRF but the states are in J2000; express the covariances in the states' frame"),
        ((A, B, COV_A, CovarianceMatrix.from_matrix(COV_B.matrix, CovarianceType.Inertial(ReferenceFrame.TEME)), 10,
          10), "cov_b is in TEME but the states are in J2000; express the covariances in the states' frame"),
        ((A, B, COV_A, COV_B, 0, 10), "hard-body radii must be positive finite numbers (meters)"),
        ((A, B, COV_A, COV_B, 10, math.nan), "hard-body radii must be positive finite numbers (meters)"),
        ((state(R_A, None), B, COV_A, COV_B, 10, 10), "state_a must have a velocity"),
        ((A, state(R_B, None), COV_A, COV_B, 10, 10), "state_b must have a velocity"),
        ((A, B, COV_A, COV_B, 1e308, 1e308), "hard-body radius must be a positive finite number"),
        ((A, state(R_B, V_A), COV_A, COV_B, 10, 10),
         "relative velocity magnitude is zero \u2014 encounter plane undefined"),
    ]


@pytest.mark.parametrize("arguments, message", bad_inputs())
def test_foster_refusals_in_order(arguments, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        PC(*arguments)
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        CloseApproachReport.get_probability_of_collision_report(*arguments)


@pytest.mark.parametrize("arguments, name", [
    ((None, B, COV_A, COV_B, 10, 10), "state_a"),
    ((A, B, COV_A, "cov", 10, 10), "cov_b"),
    ((A, B, COV_A, COV_B, "10", 10), "hbr_a"),
    ((A, B, COV_A, COV_B, 10, None), "hbr_b"),
])
def test_arguments_are_converted_first_and_named(arguments, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        PC(*arguments)
    # The shape is converted too, after the six others.
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        CloseApproachReport.get_probability_of_collision_with_shape(*arguments, 0)
    with pytest.raises(TypeError, match="^argument 'shape': "):
        CloseApproachReport.get_probability_of_collision_with_shape(A, B, COV_A, COV_B, 10, 10, 0)


@pytest.mark.parametrize("cls", [PcReport, MonteCarloPcResult, PcSensitivity])
def test_result_classes_are_made_by_the_library_only(cls):
    with pytest.raises(TypeError, match=rf"^cannot create 'velunor.events.{cls.__name__}' instances$"):
        cls()


def test_report_reprs_and_read_only_fields():
    report = CloseApproachReport.get_probability_of_collision_report(A, B, COV_A, COV_B, 10, 10)
    assert repr(report) == f"PcReport(probability={exponent(report.probability)}, remediated=false)"
    with pytest.raises(AttributeError):
        report.probability = 0.5


def exponent(value):
    """The shortest round-trip mantissa, 'e', the exponent: 1.25e-4."""
    mantissa, power = np.format_float_scientific(value, unique=True, trim="-").split("e")
    return f"{mantissa}e{int(power)}"


# ---- settings classes ---------------------------------------------------------------------------

def test_settings_defaults_reprs_and_setters():
    settings = MonteCarloPcSettings()
    assert repr(settings) == ("MonteCarloPcSettings(samples=1000000, seed=6840345914353885461, motion=LinearRelative, "
                              "half_window_s=900, confidence_level=0.95)")
    settings.samples, settings.seed = 65_537, 2**64 - 1
    settings.motion, settings.half_window = PcSampleMotion.TwoBody, TimeSpan.from_seconds(1.5)
    settings.confidence_level = 0.5
    assert repr(settings) == ("MonteCarloPcSettings(samples=65537, seed=18446744073709551615, motion=TwoBody, "
                              "half_window_s=1.5, confidence_level=0.5)")
    assert repr(PcSensitivitySettings()) == "PcSensitivitySettings(scale_min=0.1, scale_max=10, samples_per_decade=40)"
    sweep = PcSensitivitySettings(samples_per_decade=4, scale_max=2.5)
    assert (sweep.scale_min, sweep.scale_max, sweep.samples_per_decade) == (0.1, 2.5, 4)


@pytest.mark.parametrize("call, error, message", [
    (lambda: MonteCarloPcSettings(samples=-1), ValueError, "^samples must be a non-negative integer, got -1$"),
    (lambda: MonteCarloPcSettings(seed=2**64), ValueError,
     "^seed must be at most 18446744073709551615, got 18446744073709551616$"),
    (lambda: MonteCarloPcSettings(samples=1.5), TypeError, "^argument 'samples': "),
    (lambda: MonteCarloPcSettings(motion=1), TypeError, "^argument 'motion': "),
    (lambda: MonteCarloPcSettings(half_window=900), TypeError, "^argument 'half_window': "),
    (lambda: MonteCarloPcSettings(confidence_level=None), TypeError, "^argument 'confidence_level': "),
    (lambda: PcSensitivitySettings(samples_per_decade=-4), ValueError,
     "^samples_per_decade must be a non-negative integer, got -4$"),
    (lambda: setattr(MonteCarloPcSettings(), "motion", None), TypeError, "^argument 'value': "),
    (lambda: setattr(MonteCarloPcSettings(), "half_window", None), TypeError, "^argument 'value': "),
    (lambda: delattr(MonteCarloPcSettings(), "seed"), AttributeError, "^can't delete attribute$"),
    (lambda: delattr(PcSensitivitySettings(), "scale_min"), AttributeError, "^can't delete attribute$"),
])
def test_settings_conversion_failures(call, error, message):
    with pytest.raises(error, match=message):
        call()


# ---- Monte Carlo ----------------------------------------------------------------------------------

GAMMA = np.uint64(0x9E3779B97F4A7C15)


def mix(z):
    z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
    z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
    return z ^ (z >> np.uint64(31))


def numpy_linear_relative_hits(r, v, c, radius, samples, seed):
    """The documented streams: chunks of 65,536 samples, chunk k seeded by the (k + 1)-th SplitMix64
    output of the seed, three Box-Muller normals (cosine branch) per sample."""
    lower = np.linalg.cholesky(c)
    speed2 = float(v @ v)
    hits = 0
    with np.errstate(over="ignore"):
        for k in range((samples + 65535) // 65536):
            count = min(65536, samples - k * 65536)
            chunk = mix(np.uint64(seed) + np.uint64(k + 1) * GAMMA)
            draws = mix(chunk + np.arange(1, 6 * count + 1, dtype=np.uint64) * GAMMA)
            u = (draws >> np.uint64(11)).astype(np.float64) * 2.0**-53
            assert (u[0::2] > 1e-300).all()  # no pair is redrawn in these streams
            normals = (np.sqrt(-2 * np.log(u[0::2])) * np.cos(2 * np.pi * u[1::2])).reshape(count, 3)
            rho = r + normals @ lower.T
            d2 = np.maximum((rho * rho).sum(1) - (rho @ v) ** 2 / speed2, 0.0)
            hits += int((d2 <= radius * radius).sum())
    return hits


CHILD = """
import json, sys
import numpy as np
import velunor
velunor.set_thread_count(int(sys.argv[1]))
from velunor.elements import CartesianState, CartesianVector
from velunor.enums import CovarianceType, ReferenceFrame, TimeSystem
from velunor.estimation import CovarianceMatrix
from velunor.events import CloseApproachReport, MonteCarloPcSettings
from velunor.time import ModifiedJulianDate
data = json.loads(sys.argv[2])
epoch = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
states = [CartesianState(epoch, ReferenceFrame.J2000, CartesianVector(*r), CartesianVector(*v))
          for r, v in data["states"]]
covs = [CovarianceMatrix.from_matrix(m, CovarianceType.Inertial(ReferenceFrame.J2000)) for m in data["covs"]]
result = CloseApproachReport.get_monte_carlo_probability_of_collision(
    *states, *covs, 10.0, 10.0, MonteCarloPcSettings(samples=data["samples"], seed=data["seed"]))
print(json.dumps({"hits": result.hits, "probability": result.probability,
                  "interval": list(result.confidence_interval)}))
"""


def test_monte_carlo_streams_do_not_depend_on_the_thread_count(tmp_path):
    samples, seed = 1_000_003, 12345
    data = {"states": [[R_A, V_A], [R_B, V_B]],
            "covs": [np.pad(P_A, ((0, 3), (0, 3))).tolist(), np.pad(P_B, ((0, 3), (0, 3))).tolist()],
            "samples": samples, "seed": seed}
    for m in data["covs"]:
        for i in range(3, 6):
            m[i][i] = 1e-8
    runs = [run_json_child(CHILD, tmp_path, threads, json.dumps(data)) for threads in (1, 2)]
    assert runs[0] == runs[1]
    expected = numpy_linear_relative_hits(np.subtract(R_B, R_A), np.subtract(V_B, V_A), P_A + P_B, 0.02, samples,
                                          seed)
    assert abs(runs[0]["hits"] - expected) <= 2
    assert runs[0]["probability"] == runs[0]["hits"] / samples
    # Wilson bounds from the exact normal quantile.
    z = stats.norm.ppf(0.975)
    p, n = runs[0]["hits"] / samples, samples
    centre = (p + z * z / (2 * n)) / (1 + z * z / n)
    half = z / (1 + z * z / n) * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n))
    assert runs[0]["interval"] == pytest.approx([centre - half, centre + half], abs=1e-8)


def test_two_body_sampling_agrees_with_foster(caplog):
    foster = PC(A, B, COV_A, COV_B, 10, 10)
    settings = MonteCarloPcSettings(samples=20_000, motion=PcSampleMotion.TwoBody,
                                    half_window=TimeSpan.from_seconds(60))
    with caplog.at_level(logging.WARNING, logger="velunor"):
        result = CloseApproachReport.get_monte_carlo_probability_of_collision(A, B, COV_A, COV_B, 10, 10, settings)
    # Metre-scale sigmas: the draws stay on their orbits, and nothing is said.
    assert not [r for r in caplog.records if "does not apply" in r.getMessage()]
    assert result.motion == PcSampleMotion.TwoBody and result.samples == 20_000
    assert abs(result.probability - foster) <= 5 * math.sqrt(foster * (1 - foster) / 20_000)
    low, high = result.confidence_interval
    assert repr(result) == (f"MonteCarloPcResult(probability={exponent(result.probability)}, hits={result.hits}, "
                            f"samples=20000, confidence_interval=({exponent(low)}, {exponent(high)}), motion=TwoBody)")


def test_monte_carlo_clips_a_rounding_negative_eigenvalue_and_says_so_once(caplog):
    # Alfano's case 6: each object's 6x6 covariance rotated into EME2000 has a smallest eigenvalue
    # of about -6e-14 beside 1.6 (km², km²/s²); the sampler of full states clips it (one warning per
    # covariance, whatever the number of chunks) instead of refusing the conjunction.
    first, second = cdm_objects(Path(__file__).resolve().parents[1] / "data" / "pc" / "AlfanoTestCase06.cdm")
    cov_a, r_a, v_a = eci_covariance(first)
    cov_b, r_b, v_b = eci_covariance(second)
    a, b = state(r_a, v_a), state(r_b, v_b)
    foster = PC(a, b, cov_a, cov_b, 5, 5)
    assert foster == pytest.approx(4.335455e-3, rel=1e-3)  # CARA's Pc2D, at CARA's tolerance
    settings = MonteCarloPcSettings(samples=20_000, motion=PcSampleMotion.TwoBody, half_window=TimeSpan(0, 10**10))
    with caplog.at_level(logging.WARNING, logger="velunor"):
        result = CloseApproachReport.get_monte_carlo_probability_of_collision(a, b, cov_a, cov_b, 5, 5, settings)
    clipped = [r.getMessage() for r in caplog.records if "clipped" in r.getMessage()]
    assert [m.split(" is not")[0] for m in clipped] == ["object A 6x6 covariance", "object B 6x6 covariance"]
    assert abs(result.probability - foster) <= 5 * math.sqrt(foster / 20_000)


@pytest.mark.parametrize("settings, message", [
    (MonteCarloPcSettings(samples=999), "Monte Carlo Pc requires at least 1000 samples; got 999"),
    # The bounds that keep a run within minutes; 10**12 samples would run for most of a day.
    (MonteCarloPcSettings(samples=2**31 + 1), "Monte Carlo Pc accepts at most 2147483648 samples (settings.samples) "
                                              "with the LinearRelative motion model; got 2147483649"),
    (MonteCarloPcSettings(samples=10**12), "Monte Carlo Pc accepts at most 2147483648 samples (settings.samples) "
                                           "with the LinearRelative motion model; got 1000000000000"),
    (MonteCarloPcSettings(samples=2**64 - 1), "Monte Carlo Pc accepts at most 2147483648 samples (settings.samples) "
                                              "with the LinearRelative motion model; got 18446744073709551615"),
    (MonteCarloPcSettings(samples=2**24 + 1, motion=PcSampleMotion.TwoBody),
     "Monte Carlo Pc accepts at most 16777216 samples (settings.samples) with the TwoBody motion model; got 16777217"),
    (MonteCarloPcSettings(motion=PcSampleMotion.TwoBody, half_window=TimeSpan(0, 0)),
     "half_window must be positive for the TwoBody motion model"),
])
def test_monte_carlo_refusals(settings, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        CloseApproachReport.get_monte_carlo_probability_of_collision(A, B, COV_A, COV_B, 10, 10, settings)


STATE_TEXT = "relative state contains non-finite components"


# Each input with the refusal of the analytic method, Monte Carlo LinearRelative and TwoBody (None:
# accepted). A covariance with a non-finite entry cannot be built (test_estimation_covariance.py).
@pytest.mark.parametrize("arguments, texts", [
    ((state((math.nan, 0.0, 0.0), V_A), B, COV_A, COV_B), (STATE_TEXT,) * 3),
    ((A, state(R_B, (0.0, math.inf, 7.4)), COV_A, COV_B), (STATE_TEXT,) * 3),
])
def test_monte_carlo_refuses_non_finite_values_as_the_analytic_method_does(arguments, texts):
    calls = [lambda: PC(*arguments, 10, 10)] + [
        lambda motion=motion: CloseApproachReport.get_monte_carlo_probability_of_collision(
            *arguments, 10, 10, MonteCarloPcSettings(samples=1000, motion=motion))
        for motion in (PcSampleMotion.LinearRelative, PcSampleMotion.TwoBody)]
    for call, text in zip(calls, texts):
        if text is None:
            call()
        else:
            with pytest.raises(ValueError, match=f"^{re.escape(text)}$"):
                call()


# ---- covariances that are not covariances -----------------------------------------------------------

def with_entries(diagonal, entries):
    """A J2000 covariance of the given diagonal with symmetric off-diagonal entries {(i, j): value}."""
    m = np.diag(np.asarray(diagonal, dtype=float))
    for (i, j), value in entries.items():
        m[i, j] = m[j, i] = value
    return CovarianceMatrix.from_matrix(m.tolist(), J2000)


# Sigmas 0.5, 1, 2 km and 0.25 km/s, so that the correlations below are exact.
DIAGONAL = [0.25, 1.0, 4.0, 0.0625, 0.0625, 0.0625]


# Variances 1e-3 km² with correlations 0.9, 0.9 and -0.9: eigenvalues 1.9e-3 (twice) and -8e-4 km².
INDEFINITE = 1e-3 * np.array([[1.0, 0.9, 0.9], [0.9, 1.0, -0.9], [0.9, -0.9, 1.0]])
INDEFINITE_TEXT = "{} is not a covariance: its position block has a negative eigenvalue (-8e-4 km^2)"


def pc_calls(cov_a, cov_b):
    """The six Pc methods on A and B: Foster (three faces), the sweep, Monte Carlo (both motions)."""
    args = (A, B, cov_a, cov_b, 10, 10)
    return [
        lambda: PC(*args),
        lambda: CloseApproachReport.get_probability_of_collision_report(*args),
        lambda: CloseApproachReport.get_probability_of_collision_with_shape(*args, HBRShape.Square),
        lambda: CloseApproachReport.get_probability_of_collision_sensitivity(
            *args, PcSensitivitySettings(samples_per_decade=4)),
    ] + [lambda motion=motion: CloseApproachReport.get_monte_carlo_probability_of_collision(
        *args, MonteCarloPcSettings(samples=1000, motion=motion))
        for motion in (PcSampleMotion.LinearRelative, PcSampleMotion.TwoBody)]


# (cov_a, cov_b, the refusal of each of the six calls; None: accepted). Every method judges the
# blocks it uses: the position blocks, and the whole 6x6 for TwoBody.
@pytest.mark.parametrize("cov_a, cov_b, texts", [
    # A correlation of 2 used to give a confident Pc of 0.
    (with_entries(DIAGONAL, {(0, 1): 1.0}), COV_B,
     ("cov_a is not a covariance: the correlation of x and y is 2.0, beyond ±1",) * 6),
    (COV_A, with_entries(DIAGONAL, {(2, 1): -2.5}), ("cov_b is not a covariance: the correlation of y and z is -1.25, "
                                                     "beyond ±1",) * 6),
    # Between position and velocity, as in Orekit's CDMExample1 (-1.436): only TwoBody samples it.
    (COV_A, with_entries(DIAGONAL, {(3, 0): -0.1875}),
     (None,) * 5 + ("cov_b is not a covariance: the correlation of x and vx is -1.5, beyond ±1",)),
    # Rounding-size excess (a correlation of 1 written with seven digits): no refusal by name; the
    # sampler of full states finds the matrix indefinite and says whose.
    (with_entries(DIAGONAL, {(0, 1): 0.5 * (1 + 1e-7)}), COV_B,
     (None,) * 5 + ("object A 6x6 covariance must be positive-definite",)),
    # Every correlation within ±1 (±0.9) but the three together impossible: the position block's
    # smallest eigenvalue is -8e-4 km². It used to give a Pc of 0, and the sampler, factoring the
    # sum with cov_b, a Pc of 0.025.
    (covariance(INDEFINITE), COV_B, (INDEFINITE_TEXT.format("cov_a"),) * 6),
    (COV_A, covariance(INDEFINITE), (INDEFINITE_TEXT.format("cov_b"),) * 6),
])
def test_pc_methods_refuse_a_covariance_with_a_correlation_beyond_one(cov_a, cov_b, texts):
    for call, text in zip(pc_calls(cov_a, cov_b), texts):
        if text is None:
            call()
        else:
            with pytest.raises(ValueError, match=f"^{re.escape(text)}$"):
                call()


@pytest.mark.parametrize("correlation", [0.45, 0.4999])
def test_a_semidefinite_neighbour_of_the_refused_block_gives_the_scipy_pc(correlation):
    # Correlations ±0.9 make INDEFINITE; halved (smallest eigenvalue 1e-4 km²) or just short of
    # singular (1e-7 km²) the block is a covariance and the Pc is scipy's integral over it.
    block = 1e-3 * np.array([[1.0, correlation, correlation], [correlation, 1.0, -correlation],
                             [correlation, -correlation, 1.0]])
    assert np.linalg.eigvalsh(block).min() > 0
    expected, _ = scipy_pc(np.subtract(R_B, R_A), np.subtract(V_B, V_A), block + P_B, 0.02)
    assert_close(PC(A, B, covariance(block), COV_B, 10, 10), expected, 1e-8, 1e-12)


def test_a_real_cdm_with_a_correlation_beyond_one_is_read_and_used_or_refused_by_name():
    # Orekit's CDMExample1: OBJECT1's CRDOT_T has a correlation of -1.436 with its variances. The
    # message reads and writes back; its position blocks give the analytic Pc; the sampler of full
    # states refuses object A by name rather than sampling a matrix that is no covariance.
    from velunor.schemas import CDM
    cdm = CDM.from_file(str(Path(__file__).resolve().parents[1] / "data" / "ccsds" / "CDMExample1.txt"))
    rtn = np.array(cdm.object1.covariance.matrix)
    assert rtn[3, 1] / math.sqrt(rtn[1, 1] * rtn[3, 3]) == pytest.approx(-1.4356171207118846, rel=1e-12)
    states = [cdm.object1.state, cdm.object2.state]
    covs = [o.covariance.to_type(J2000, s) for o, s in zip((cdm.object1, cdm.object2), states)]
    pc = PC(*states, *covs, 10, 10)
    assert 0.0 <= pc <= 1.0
    settings = MonteCarloPcSettings(samples=1000, motion=PcSampleMotion.TwoBody)
    with pytest.raises(ValueError, match="^(cov_a is not a covariance: .*beyond ±1|"
                                         "object A 6x6 covariance must be positive-definite)$"):
        CloseApproachReport.get_monte_carlo_probability_of_collision(*states, *covs, 10, 10, settings)


# ---- covariance-scale sweep -------------------------------------------------------------------------

def test_sweep_points_and_maximum_match_independent_evaluations():
    sweep = CloseApproachReport.get_probability_of_collision_sensitivity(
        A, B, COV_A, COV_B, 10, 10, PcSensitivitySettings(samples_per_decade=8))
    scales, probabilities = sweep.scales, sweep.probabilities
    assert len(scales) == len(probabilities) == 17 and scales[8] == 1.0
    r, v, c = np.subtract(R_B, R_A), np.subtract(V_B, V_A), P_A + P_B
    for k, p in zip(scales, probabilities):
        assert_close(p, scipy_pc(r, v, k * c, 0.02)[0], 1e-8, 1e-10)
    assert sweep.nominal_probability == PC(A, B, COV_A, COV_B, 10, 10)
    best = optimize.minimize_scalar(lambda k: -scipy_pc(r, v, k * c, 0.02)[0], bounds=(0.1, 10.0), method="bounded",
                                    options={"xatol": 1e-10})
    assert sweep.max_probability == pytest.approx(-best.fun, rel=1e-6)
    assert sweep.dilution is (sweep.max_probability_scale < 1.0)
    assert repr(sweep) == (f"PcSensitivity(nominal={exponent(sweep.nominal_probability)}, "
                           f"max={exponent(sweep.max_probability)} at scale={sweep.max_probability_scale!r}, "
                           f"dilution={'true' if sweep.dilution else 'false'})")


@pytest.mark.parametrize("settings, message", [
    (PcSensitivitySettings(scale_min=1, scale_max=1), "scale_max (1) must exceed scale_min (1)"),
    (PcSensitivitySettings(samples_per_decade=3), "samples_per_decade must be at least 4; got 3"),
    (PcSensitivitySettings(scale_min=2), "scale range [2, 10] must include 1.0 "
                                         "(the dilution flag is defined relative to nominal)"),
    # A count that saturates must not wrap to a two-point sweep.
    (PcSensitivitySettings(samples_per_decade=2**64 - 1), "scale grid of 36893488147419103000 points exceeds the "
                                                          "limit of 1000000 (lower samples_per_decade or narrow the "
                                                          "scale range)"),
])
def test_sweep_refusals(settings, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        CloseApproachReport.get_probability_of_collision_sensitivity(A, B, COV_A, COV_B, 10, 10, settings)
    # The states are checked before the settings.
    with pytest.raises(ValueError, match="^states must share a reference frame"):
        CloseApproachReport.get_probability_of_collision_sensitivity(
            state(R_A, V_A, frame=ReferenceFrame.TEME), B, COV_A, COV_B, 10, 10, settings)


EXIT_DURING_ESTIMATES = """
import threading
import numpy as np
from velunor.elements import CartesianState, CartesianVector
from velunor.enums import CovarianceType, ReferenceFrame, TimeSystem
from velunor.estimation import CovarianceMatrix
from velunor.events import CloseApproachReport, MonteCarloPcSettings
from velunor.time import ModifiedJulianDate

epoch = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
a = CartesianState(epoch, ReferenceFrame.J2000, CartesianVector(7000, 0, 0), CartesianVector(0, 7.5, 0))
b = CartesianState(epoch, ReferenceFrame.J2000, CartesianVector(7000.05, 0, 0), CartesianVector(0, 0, 7.5))
cov = CovarianceMatrix.from_matrix((np.eye(6) * 1e-3).tolist(), CovarianceType.Inertial(ReferenceFrame.J2000))
settings = MonteCarloPcSettings(samples=2_000_000)
started = threading.Barrier(5)

def estimate():
    started.wait()
    while True:
        CloseApproachReport.get_monte_carlo_probability_of_collision(a, b, cov, cov, 10, 10, settings)

for _ in range(4):
    threading.Thread(target=estimate, daemon=True).start()
started.wait()
"""


def test_interpreter_exit_during_estimates_ends_quietly(tmp_path):
    # Estimates run without the interpreter lock; the threads that come back after the interpreter
    # began to shut down must not abort the process.
    for _ in range(3):
        env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(tmp_path), VELUNOR_DATA_AUTO_UPDATE="false")
        result = subprocess.run([sys.executable, "-c", EXIT_DURING_ESTIMATES], capture_output=True, text=True,
                                env=env, timeout=120)
        assert (result.returncode, result.stderr) == (0, "")


@pytest.mark.parametrize("miss, variance, dilution", [
    (0.5, 1e-3, False),   # miss far beyond the spread: Pc grows with the covariance over the whole range
    (0.001, 1e-2, True),  # miss well inside the spread: Pc falls as the covariance grows
])
def test_sweep_dilution_flag(miss, variance, dilution):
    b = state((R_A[0] + miss, 0.0, 0.0), (0.0, 0.0, 7.5))
    cov = covariance(np.eye(3) * variance)
    sweep = CloseApproachReport.get_probability_of_collision_sensitivity(A, b, cov, cov, 10, 10,
                                                                         PcSensitivitySettings())
    assert sweep.dilution is dilution
    assert sweep.max_probability >= sweep.nominal_probability
    if dilution:
        assert sweep.max_probability_scale < 1.0 and sweep.probabilities == sorted(sweep.probabilities, reverse=True)
    else:
        assert sweep.max_probability_scale == pytest.approx(10.0, rel=1e-3)
        assert sweep.probabilities == sorted(sweep.probabilities)


CARA_CDMS = Path(__file__).resolve().parents[1] / "data" / "ccsds" / "cdm_cara"


@pytest.mark.parametrize("pair, sigma_km, offset_km", [
    ("000025994_conj_000026980", 16.062, 0.164),
    ("000027424_conj_000041740", 61.58, 2.41),
    ("000032060_conj_000035644", 151.3, 15.0),
    ("000032060_conj_000049574", 238.1, 37.1),
    ("000032060_conj_000050346", 371.2, 90.4),
])
def test_two_body_monte_carlo_says_it_does_not_apply_to_km_scale_along_track_sigmas(pair, sigma_km, offset_km,
                                                                                    caplog):
    # NASA CARA's messages with km-scale secondary covariances, 4.5-17 km misses and ~15 km/s: the
    # encounter-plane Pc agrees with the message's own (CARA's 2D), and so does LinearRelative;
    # TwoBody drew Cartesian states at TCA off the curved orbits and found 0 hits in 10^6 against
    # 1.08e-4 (25994/26980). It now warns with the measure: object B's sigma, radius and offset.
    from velunor.schemas import CDM
    cdm = CDM.from_file(str(next(CARA_CDMS.glob(pair + "_*.cdm"))))
    hbr = next(float(c.split("=")[1].split("[")[0]) for c in cdm.object1.comments if c.startswith("HBR"))
    states = [cdm.object1.state, cdm.object2.state]
    covs = [o.covariance.to_type(CovarianceType.Inertial(o.reference_frame), o.state)
            for o in (cdm.object1, cdm.object2)]
    foster = PC(*states, *covs, hbr / 2, hbr / 2)
    assert foster == pytest.approx(cdm.relative_metadata.collision_probability, rel=0.02)
    linear = CloseApproachReport.get_monte_carlo_probability_of_collision(
        *states, *covs, hbr / 2, hbr / 2, MonteCarloPcSettings(samples=1_000_000))
    assert abs(linear.probability - foster) <= 5 * math.sqrt(foster / 1_000_000)
    settings = MonteCarloPcSettings(samples=4_000, motion=PcSampleMotion.TwoBody)
    with caplog.at_level(logging.WARNING, logger="velunor"):
        CloseApproachReport.get_monte_carlo_probability_of_collision(*states, *covs, hbr / 2, hbr / 2, settings)
    said = [r.getMessage() for r in caplog.records
            if r.getMessage().startswith("TwoBody Monte Carlo does not apply: object B's largest position sigma ")]
    assert len(said) == 1, [r.getMessage() for r in caplog.records]
    numbers = [float(x) for x in re.findall(r"([-+\d.e]+) km", said[0])]
    assert numbers[0] == pytest.approx(sigma_km, rel=2e-3) and numbers[2] == pytest.approx(offset_km, rel=1e-2)
    assert numbers[3] == pytest.approx(hbr / 1000.0)
