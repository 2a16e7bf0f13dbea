"""Prints the peer values that test_uct_clouds.cpp and test_uct_grouping_config.cpp hold as
constants: rows of scipy.stats.qmc.Halton(d=2, scramble=False) (scipy 1.17.1) and numpy.polyfit
(numpy 2.4.6) quadratics of a folded sample set. A one-off run; rerun it and paste the output if
a peer version or the sample set changes.
"""
import numpy as np
from scipy.stats import qmc

ROWS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 26, 27, 100, 255, 256, 1000, 4096, 49999, 50000]

points = qmc.Halton(d=2, scramble=False).random(50001)
print("// row, h2, h3")
for i in ROWS:
    print(f"    {{{i}, {float(points[i][0])!r}, {float(points[i][1])!r}}},")

# A folded sample set: (time [s], ra [rad], dec [rad]), times unsorted on purpose are sorted by the
# code first; the fit runs on x = (t - centre) / half span.
t = np.array([-40.0, -20.0, 0.0, 10.0, 20.0, 40.0, 55.0])
ra = np.array([1.2001, 1.20035, 1.20061, 1.20072, 1.20090, 1.20118, 1.20139])
dec = np.array([-0.3012, -0.30105, -0.30087, -0.30081, -0.30070, -0.30049, -0.30036])
centre = (t.min() + t.max()) / 2
half = (t.max() - t.min()) / 2
x = (t - centre) / half
print("// centre, half span:", repr(float(centre)), repr(float(half)))
print("// ra a2 a1 a0:", ", ".join(repr(float(c)) for c in np.polyfit(x, ra, 2)))
print("// dec d2 d1 d0:", ", ".join(repr(float(c)) for c in np.polyfit(x, dec, 2)))
