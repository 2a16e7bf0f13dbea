"""One-off: python-sgp4 2.27 states of the Kozai element-set record of the element-set record tests.

The record carries the ISS (ZARYA) set of ../tle/stations_2026-05-30.tle re-expressed as the data
service gives it: epoch 2026-05-30T12:25:10.469Z (the set's epoch rounded to the millisecond),
semi-major axis from the set's mean motion with mu 398600.8 km^3/s^2, angles in degrees, B*.
`Satrec.sgp4init` (WGS-72, mode 'i') runs on the same elements with the Kozai mean motion
recomputed from that semi-major axis; the TEME states at 0, 90 and 720 minutes are written to
peer_tamro_kozai.txt. Rerun it if the record changes.
"""
import math
from datetime import datetime, timezone
from pathlib import Path

from sgp4.api import WGS72, Satrec

HERE = Path(__file__).parent
MU = 398600.8
n_rev_day = 15.49496548
a = (MU / (n_rev_day * 2 * math.pi / 86400) ** 2) ** (1 / 3)
record = dict(semi_major_axis=a, inclination=51.6337, raan=27.5746, eccentricity=0.0007245,
              argument_of_perigee=114.7080, mean_anomaly=245.4664, b_star=0.21767e-3)
epoch = datetime(2026, 5, 30, 12, 25, 10, 469000, tzinfo=timezone.utc)
days_1949 = (epoch - datetime(1949, 12, 31, tzinfo=timezone.utc)).total_seconds() / 86400

sat = Satrec()
deg = math.pi / 180
n_rad_min = math.sqrt(MU / a ** 3) * 60
sat.sgp4init(WGS72, "i", 99999, days_1949, record["b_star"], 0.0, 0.0, record["eccentricity"],
             record["argument_of_perigee"] * deg, record["inclination"] * deg, record["mean_anomaly"] * deg,
             n_rad_min, record["raan"] * deg)
out = [f"# semi_major_axis {a!r}", "# minutes x y z vx vy vz"]
for minutes in (0.0, 90.0, 720.0):
    error, r, v = sat.sgp4_tsince(minutes)
    assert error == 0
    out.append(f"{minutes} " + " ".join(f"{x:.10f}" for x in (*r, *v)))
(HERE / "peer_tamro_kozai.txt").write_text("\n".join(out) + "\n")
