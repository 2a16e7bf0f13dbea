#!/usr/bin/env python3
"""Generates the SGP4-XP coefficient tables (build-time only; run by hand, output committed).

  resonance:  src/propagation/xp/resonance_tables_data.cpp
      Kaula's inclination functions F(l,m,p)(i) and their derivatives dF/di as polynomials in
      sin i and cos i (Kaula 1966, eq. 3.61), and Kaula's eccentricity functions G(l,p,q)(e) =
      X_{l-2p+q}^{-(l+1), l-2p}(e) (Hansen coefficients) with dG/de as exact power series kept
      through e^27, for the terms of the four resonance classes.
  density:    src/propagation/xp/density_table_data.cpp
      The static density table: 29 exospheric temperatures (600..2000 K) x 111 altitudes, log10 of
      the density in g/cm^3; U.S. Standard Atmosphere 1976 below 90 km (PyPI `fluids`), the
      library's static Jacchia diffusion profile from 90 km up (computed by the helper program
      scripts/xp_density_profile.cpp, built by CMake in BUILD_DIR).

Usage:  python3 scripts/gen_xp_tables.py resonance|density|all [BUILD_DIR (default: build)]
Needs:  sympy and numpy (resonance), fluids and a configured CMake build directory (density).
"""

import math
import sys
from fractions import Fraction
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
XP = ROOT / "src" / "propagation" / "xp"
EMAX = 27


def wrapped(items, indent, close, width=120):
    """Comma-separated items in lines of at most `width` columns, `close` after the last one."""
    lines, line = [], indent
    for k, item in enumerate(items):
        piece = item + (close if k == len(items) - 1 else ",")
        if len(line) + len(piece) + (0 if line == indent else 1) > width:
            lines.append(line)
            line = indent
        line += ("" if line == indent else " ") + piece
    lines.append(line)
    return lines


# ---------------------------------------------------------------------------------------------
# Resonance terms (l, m, [(p, q), ...]) per class, in the order the runtime sums them.
CLASS_TERMS = {
    1: [(2, 2, [(0, 0), (1, 2), (2, 4)]), (3, 1, [(0, -2), (1, 0), (2, 2), (3, 4)]),
        (3, 2, [(0, -1), (1, 1), (2, 3)]), (3, 3, [(0, 0), (1, 2), (2, 4)]),
        (4, 1, [(1, -1), (2, 1), (0, -3), (3, 3)]), (4, 2, [(0, -2), (1, 0), (2, 2), (3, 4)]),
        (4, 3, [(0, -1), (1, 1), (2, 3)]), (4, 4, [(0, 0), (1, 2), (2, 4)])],
    2: [(2, 2, [(0, -1), (1, 1), (2, 3)]), (3, 2, [(0, -2), (1, 0), (2, 2), (3, 4)]),
        (4, 2, [(0, -3), (1, -1), (2, 1), (3, 3), (4, 5)]), (4, 4, [(0, -2), (1, 0), (2, 2), (3, 4), (4, 6)]),
        (5, 2, [(0, -4), (1, -2), (2, 0), (3, 2), (4, 4)]),
        (5, 4, [(0, -3), (1, -1), (2, 1), (3, 3), (4, 5), (5, 7)])],
    3: [(3, 3, [(0, -2), (1, 0), (2, 2), (3, 4)]), (4, 3, [(0, -3), (1, -1), (2, 1), (3, 3), (4, 5)]),
        (5, 3, [(0, -4), (1, -2), (2, 0), (3, 2), (4, 4)]), (6, 3, [(1, -3), (2, -1), (3, 1), (4, 3), (5, 5)])],
    4: [(3, 3, [(0, -1), (1, 1), (2, 3), (3, 5)]), (4, 3, [(0, -2), (1, 0), (2, 2), (3, 4), (4, 6)]),
        (5, 3, [(0, -3), (1, -1), (2, 1), (3, 3), (4, 5)]),
        (6, 3, [(0, -4), (1, -2), (2, 0), (3, 2), (4, 4), (5, 6)])],
}
# Entries the tables also hold although no term reads them.
EXTRA_F = {1: [(4, 2, 4)], 2: [(5, 2, 5)], 3: [(6, 3, 0)], 4: []}
EXTRA_G = {1: [], 2: [(5, 5, 6)], 3: [], 4: []}
K_OF_CLASS = {1: Fraction(1), 2: Fraction(2), 3: Fraction(3), 4: Fraction(3, 2)}


def f_pos(l, m, p): return 139 + l + 5 * m + 35 * p
def df_pos(l, m, p): return 559 + l + 5 * m + 35 * p
def g_pos(l, p, q): return 979 + l + 5 * p + 35 * q
def dg_pos(l, p, q): return 1399 + l + 5 * p + 35 * q


def kaula_f(l, m, p, s, c):
    """Kaula's unnormalised inclination function as a polynomial in s = sin i, c = cos i."""
    import sympy as sp
    k = (l - m) // 2
    total = 0
    for t in range(0, min(p, k) + 1):
        lead = Fraction(math.factorial(2 * l - 2 * t),
                        math.factorial(t) * math.factorial(l - t) * math.factorial(l - m - 2 * t)
                        * 2 ** (2 * l - 2 * t))
        inner = 0
        for s_ in range(0, m + 1):
            acc = 0
            for cc in range(0, l - m - 2 * t + s_ + 1):
                r = p - t - cc
                if r < 0 or r > m - s_:
                    continue
                acc += math.comb(l - m - 2 * t + s_, cc) * math.comb(m - s_, r) * (-1) ** (cc - k)
            inner += math.comb(m, s_) * c ** s_ * acc
        total += sp.Rational(lead.numerator, lead.denominator) * s ** (l - m - 2 * t) * inner
    return sp.expand(total)


# Truncated double series: {(e power, z power): Fraction}.
def smul(a, b, zkeep=None):
    out = {}
    for (ea, za), va in a.items():
        for (eb, zb), vb in b.items():
            e = ea + eb
            if e > EMAX:
                continue
            z = za + zb
            if zkeep is not None and z != zkeep:
                continue
            out[(e, z)] = out.get((e, z), 0) + va * vb
    return {k: v for k, v in out.items() if v != 0}


def beta_series():
    """sqrt(1 - e^2) as {e power: Fraction}."""
    out = {}
    for j in range(0, EMAX // 2 + 1):
        coef = Fraction(1)
        # binomial(1/2, j) (-1)^j
        num = Fraction(1)
        for r in range(j):
            num *= Fraction(1, 2) - r
        coef = num / math.factorial(j) * (-1) ** j
        out[2 * j] = coef
    return out


_AB_CACHE = {}


def hansen_ab(l, m):
    """(1 - e cos E)^-(l+|m|) (cos E - e ± i beta sin E)^|m| as a double series in e and z = exp(iE)."""
    key = (l, m)
    if key in _AB_CACHE:
        return _AB_CACHE[key]
    N = l + abs(m)
    a = {}
    for r in range(0, EMAX + 1):
        binom = math.comb(N + r - 1, r)
        for s_ in range(0, r + 1):
            z = r - 2 * s_
            a[(r, z)] = a.get((r, z), 0) + Fraction(binom * math.comb(r, s_), 2 ** r)
    beta = beta_series()
    plus = {}   # coefficient of z^+1: (1 + beta)/2 for m >= 0, (1 - beta)/2 for m < 0
    minus = {}
    for e_, v in beta.items():
        sgn = 1 if m >= 0 else -1
        plus[(e_, 1)] = plus.get((e_, 1), 0) + sgn * v / 2
        minus[(e_, -1)] = minus.get((e_, -1), 0) - sgn * v / 2
    plus[(0, 1)] += Fraction(1, 2)
    minus[(0, -1)] += Fraction(1, 2)
    base = dict(plus)
    base.update(minus)
    base[(1, 0)] = Fraction(-1)
    b = {(0, 0): Fraction(1)}
    for _ in range(abs(m)):
        b = smul(b, base)
    ab = smul(a, b)
    _AB_CACHE[key] = ab
    return ab


def hansen(n_minus, m, k):
    """X_k^{-(l+1), m}(e) as {e power: Fraction}, l = n_minus."""
    l = n_minus
    ab = hansen_ab(l, m)
    # exp(i k M) with M = E - e sin E: exp(-ikM) exp(ikE) -> factor exp(k e (z - 1/z)/2)
    c = {}
    for j in range(0, EMAX + 1):
        coef = Fraction(k) ** j / math.factorial(j) / 2 ** j
        for s_ in range(0, j + 1):
            z = j - 2 * s_
            c[(j, z)] = c.get((j, z), 0) + coef * math.comb(j, s_) * (-1) ** s_
    prod = smul(ab, c, zkeep=k)
    out = [Fraction(0)] * (EMAX + 1)
    for (e_, z), v in prod.items():
        out[e_] += v
    return out


def hansen_numeric(l, m, k, e, n=4096):
    """Independent check: X_k^{-(l+1),m}(e) by quadrature over the mean anomaly."""
    import numpy as np
    M = np.arange(n) * 2 * np.pi / n
    E = M.copy()
    for _ in range(50):
        E = E - (E - e * np.sin(E) - M) / (1 - e * np.cos(E))
    r = 1 - e * np.cos(E)
    f = 2 * np.arctan2(np.sqrt(1 + e) * np.sin(E / 2), np.sqrt(1 - e) * np.cos(E / 2))
    return float(np.mean(r ** (-(l + 1)) * np.cos(m * f - k * M)))


def gen_resonance():
    import sympy as sp
    s, c = sp.symbols("s c")
    lines = []
    inc_terms = []
    classes = {}
    checks = {}
    for cls in (1, 2, 3, 4):
        fs, gs = [], []
        for l, m, pq in CLASS_TERMS[cls]:
            kk = K_OF_CLASS[cls]
            for p, q in pq:
                assert (l - 2 * p + q) * kk == m, (cls, l, m, p, q)
                if (l, m, p) not in fs:
                    fs.append((l, m, p))
                if (l, p, q) not in gs:
                    gs.append((l, p, q))
        fs += [x for x in EXTRA_F[cls] if x not in fs]
        gs += [x for x in EXTRA_G[cls] if x not in gs]
        inc = []
        for l, m, p in fs:
            F = kaula_f(l, m, p, s, c)
            dF = sp.expand(sp.diff(F, s) * c - sp.diff(F, c) * s)
            checks[(l, m, p)] = F
            for pos, expr in ((f_pos(l, m, p), F), (df_pos(l, m, p), dF)):
                first = len(inc_terms)
                poly = sp.Poly(expr, s, c)
                for (ps, pc), coef in sorted(poly.terms()):
                    inc_terms.append((float(coef), ps, pc))
                inc.append((pos, first, len(inc_terms) - first))
            # The resonance rates divide F by sin i where l - 2p != m: F must vanish with sin i there.
            if l - 2 * p != m:
                lim = sp.limit((F / s).subs({s: sp.sin(sp.Symbol("x")), c: sp.cos(sp.Symbol("x"))}),
                               sp.Symbol("x"), 0)
                assert lim.is_finite, (l, m, p)
        ecc = []
        for l, p, q in gs:
            series = hansen(l, l - 2 * p, l - 2 * p + q)
            # independent quadrature check at e = 0.3
            num = hansen_numeric(l, l - 2 * p, l - 2 * p + q, 0.3)
            val = sum(float(v) * 0.3 ** j for j, v in enumerate(series))
            assert abs(val - num) < 1e-9 * max(1.0, abs(num)), (l, p, q, val, num)
            deriv = [Fraction(j) * series[j] for j in range(1, EMAX + 1)] + [Fraction(0)]
            ecc.append((g_pos(l, p, q), [float(v) for v in series]))
            ecc.append((dg_pos(l, p, q), [float(v) for v in deriv]))
            checks[("G", l, p, q)] = series
        classes[cls] = (inc, ecc)

    # Telling entries.
    x = sp.Symbol("x")
    def fval(key, i): return float(checks[key].subs({s: math.sin(i), c: math.cos(i)}))
    for i in (0.0, 0.3, 1.1):
        si, ci = math.sin(i), math.cos(i)
        assert abs(fval((2, 2, 0), i) - 0.75 * (1 + ci) ** 2) < 1e-14
        assert abs(fval((2, 2, 1), i) - 1.5 * si ** 2) < 1e-14
        assert abs(fval((2, 2, 2), i) - 0.75 * (1 - ci) ** 2) < 1e-14
        assert abs(fval((3, 2, 0), i) - 1.875 * si * (1 + ci) ** 2) < 1e-14
        assert abs(fval((4, 2, 0), i) + 3.28125 * si ** 2 * (1 + ci) ** 2) < 1e-13
        assert abs(fval((4, 4, 0), i) - 6.5625 * (1 + ci) ** 4) < 1e-12
    g200 = checks[("G", 2, 0, 0)] if ("G", 2, 0, 0) in checks else hansen(2, 2, 2)
    assert g200[:7] == [1, 0, Fraction(-5, 2), 0, Fraction(13, 16), 0, Fraction(-35, 288)], g200[:7]
    g300 = hansen(3, 3, 3)
    assert g300[:7] == [1, 0, -6, 0, Fraction(423, 64), 0, Fraction(-125, 64)], g300[:7]
    g310 = hansen(3, 1, 1)
    d310 = [j * g310[j] for j in range(1, 9)]
    assert d310[0] == 0 and d310[1] == 4 and d310[3] == Fraction(239, 16), d310
    assert abs(float(d310[5]) - 34.6145833333333) < 1e-12 and abs(float(d310[7]) - 64.7728407118056) < 1e-12

    out = [
        "// Generated by scripts/gen_xp_tables.py (resonance); do not edit.",
        "// Kaula's inclination functions F(l,m,p)(i), dF/di (Kaula 1966, eq. 3.61) and eccentricity",
        "// functions G(l,p,q)(e) = X_{l-2p+q}^{-(l+1),l-2p}(e), dG/de as exact series through e^27.",
        '#include "propagation/xp/resonance_tables.hpp"',
        "",
        "namespace velunor::propagation::xp::resonance_data {",
        "",
        "namespace {",
        "",
        "// clang-format off",
        "constexpr IncTerm kTerms[] = {",
    ]
    for coef, ps, pc in inc_terms:
        out.append(f"    {{{coef!r}, {ps}, {pc}}},")
    out.append("};")
    for cls in (1, 2, 3, 4):
        inc, ecc = classes[cls]
        out.append("")
        out.append(f"constexpr IncFunction kInc{cls}[] = {{")
        for pos, first, count in inc:
            out.append(f"    {{{pos}, {first}, {count}}},")
        out.append("};")
        out.append(f"constexpr EccFunction kEcc{cls}[] = {{")
        for pos, coefs in ecc:
            out.append(f"    {{{pos}, {{")
            out += wrapped([repr(v) for v in coefs], " " * 8, "}},")
        out.append("};")
    out.append("")
    out.append("const ClassTables kClasses[4] = {")
    for cls in (1, 2, 3, 4):
        out.append(f"    {{kInc{cls}, kTerms, kEcc{cls}}},")
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const ClassTables& class_tables(std::uint32_t resonance_class) noexcept {")
    out.append("    return kClasses[(resonance_class - 1) & 3u];")
    out.append("}")
    out.append("")
    out.append("}  // namespace velunor::propagation::xp::resonance_data")
    (XP / "resonance_tables_data.cpp").write_text("\n".join(out) + "\n")
    print("resonance tables written;", len(inc_terms), "inclination monomials")


# ---------------------------------------------------------------------------------------------
# Static density table.
#
# Below 90 km: U.S. Standard Atmosphere 1976 (fluids.atmosphere.ATMOSPHERE_1976), the same for
# every exospheric temperature. From 90 km: the library's static Jacchia diffusion profile
# (bodies/atmosphere/jacchia, `jb2008_species_profile`: boundary 90 km, 183 K, 3.46e-9 g/cm^3,
# mixing to 105 km, diffusive equilibrium of N2, O2, O, Ar, He above, hydrogen from 500 km) at
# the column's exospheric temperature, summed to a mass density with the model's molecular
# weights; no seasonal, semiannual or high-altitude term. The values are computed by the C++
# helper scripts/xp_density_profile.cpp, which CMake builds on request from a configured build
# directory. Every telling value must then hold within 0.01 in log10 without any correction.
TELLING = {110: (-10.014, -10.015, -10.015, -10.016), 200: (-12.904, -12.524, -12.421, -12.338),
           400: (-15.662, -14.488, -14.088, -13.639), 1000: (-17.859, -17.496, -16.962, -15.813),
           2500: (-18.797, -19.347, -18.722, -17.922)}
TELLING_T = (600, 1000, 1300, 2000)


def altitude_grid():
    g = list(range(10, 91, 5)) + list(range(92, 111, 2)) + list(range(115, 161, 5)) + list(range(170, 401, 10))
    g += list(range(420, 1001, 20)) + list(range(1050, 1501, 50)) + list(range(1600, 2501, 100))
    assert len(g) == 111
    return g


def jacchia_static(build_dir, pairs):
    """{(T, h): log10 g/cm^3} from the library's static profile, through the helper program."""
    import subprocess
    subprocess.run(["cmake", "--build", str(build_dir), "--target", "xp_density_profile", "--parallel", "3"],
                   check=True)
    exe = Path(build_dir) / "xp_density_profile"
    args = [f"{v}" for t, h in pairs for v in (t, h)]
    out = subprocess.run([str(exe), *args], check=True, capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        t, h, v = (float(x) for x in line.split())
        values[(t, h)] = v
    assert len(values) == len(set(pairs)), "helper output incomplete"
    return values


def gen_density(build_dir):
    from fluids.atmosphere import ATMOSPHERE_1976
    grid = altitude_grid()
    temps = [600 + 50 * j for j in range(29)]
    high = [a for a in grid if a >= 90]
    static = jacchia_static(build_dir, [(float(t), float(a)) for t in temps for a in high])
    low = [math.log10(ATMOSPHERE_1976(a * 1000.0).rho / 1000.0) for a in grid if a < 90]
    columns = [low + [static[(float(t), float(a))] for a in high] for t in temps]
    # Checks: the common lower rows and every telling value, reported as residuals.
    assert abs(columns[0][0] + 3.3835) < 0.001 and abs(columns[0][15] + 8.0851) < 0.001
    assert abs(columns[0][16] + 8.461) < 0.001
    print("telling values, table - telling (log10):")
    worst = 0.0
    for j, t in enumerate(TELLING_T):
        col = columns[temps.index(t)]
        res = [col[grid.index(a)] - TELLING[a][j] for a in sorted(TELLING)]
        worst = max(worst, max(abs(r) for r in res))
        print(f"  {t:4d} K: " + "  ".join(f"{a} km {r:+.4f}" for a, r in zip(sorted(TELLING), res)))
    print(f"largest telling residual: {worst:.4f}")
    assert worst < 0.01, worst

    out = [
        "// Generated by scripts/gen_xp_tables.py (density); do not edit.",
        "// log10 density (g/cm^3): U.S. Standard Atmosphere 1976 below 90 km; from 90 km the static",
        "// Jacchia diffusion profile of bodies/atmosphere/jacchia at the exospheric temperatures",
        "// 600..2000 K (no correction applied; see the generator).",
        '#include "propagation/xp/drag.hpp"',
        "",
        "namespace velunor::propagation::xp {",
        "",
        "namespace {",
        "",
        "// clang-format off",
        "constexpr std::array<DensityColumn, 30> kDensityTable = {{",
        "    {0.0,",
    ]
    out += wrapped([f"{a}.0" for a in grid], " " * 8, "},")
    for t, col in zip(temps, columns):
        out.append(f"    {{{t}.0,")
        out += wrapped([f"{v:.4f}" for v in col], " " * 8, "},")
    out += ["}};", "// clang-format on", "", "}  // namespace", "",
            "const std::array<DensityColumn, 30>& density_table() noexcept { return kDensityTable; }", "",
            "}  // namespace velunor::propagation::xp"]
    (XP / "density_table_data.cpp").write_text("\n".join(out) + "\n")
    print("density table written")


if __name__ == "__main__":
    what = sys.argv[1] if len(sys.argv) > 1 else "all"
    build = Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT / "build"
    if what not in ("resonance", "density", "all"):
        sys.exit(__doc__)
    if what in ("resonance", "all"):
        gen_resonance()
    if what in ("density", "all"):
        gen_density(build)
