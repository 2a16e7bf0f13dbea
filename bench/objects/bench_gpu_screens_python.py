"""Many-against-many close-approach screening on the GPU beside the CPU screen, from Python:
Constellation.get_ca_report_vs_many over the first 5,000 sets of the 2013-10-23 Space-Track catalog
(every regime) cached at 300 s in TEME over six hours, within 10 km, with DevicePreference.CPU and
DevicePreference.GPU in the same run; both reports must list the same pairs.

Run from the repository root (lavapipe, Mesa's software Vulkan, needs the two variables):
    VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json VELUNOR_GPU_ALLOW_SOFTWARE=1 \\
    PYTHONPATH=build/python python3 bench/objects/bench_gpu_screens_python.py

Measured 2026-12-15 on lavapipe (Mesa's CPU rasteriser, no GPU) beside the CPU screen on 8 workers
of a shared machine (load average 18-20): 5,000 members, 12,497,500 pairs, 813 approaches within
10 km, the same pairs on both; CPU 1.21 s, GPU 1.27 s (ratio 0.95). A software device runs the
kernel on the same cores the CPU screen uses, so only a real adapter can show the kernel's gain.
"""

import time
from pathlib import Path

from velunor.bodies import Constellation, Satellite
from velunor.elements import TLE
from velunor.enums import DevicePreference, TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

CATALOG = Path("/work/shared/data/tle/celestrak_spacetrack_2013-10-23/spaceTrackTLEs_23_10_2013.txt")
MEMBERS = 5000
THRESHOLD = 10.0
DAY = 56588  # 2013-10-23
HOURS = 6


def utc(seconds):
    return ModifiedJulianDate(DAY, round(seconds * 1e9), TimeSystem.UTC)


def catalog():
    lines = CATALOG.read_text().splitlines()
    c = Constellation()
    for first, second in zip(lines[0::2], lines[1::2]):
        if len(c) >= MEMBERS:
            break
        try:
            c.add_satellite(first[2:7], Satellite.from_tle(TLE(first[:69], second[:69])).with_id(first[2:7]))
        except Exception:
            pass
    c.cache_ephemeris(utc(0.0), utc(HOURS * 3600.0), TimeSpan.from_seconds(300.0))
    return c


def timed(c, device):
    start = time.perf_counter()
    report = c.get_ca_report_vs_many(utc(0.0), utc(HOURS * 3600.0), THRESHOLD, device=device)
    return time.perf_counter() - start, sorted((a.primary_id, a.secondary_id) for a in report.close_approaches)


def main():
    c = catalog()
    timed(c, DevicePreference.GPU)  # builds the device context and the pipeline
    cpu_seconds, cpu_pairs = timed(c, DevicePreference.CPU)
    gpu_seconds, gpu_pairs = timed(c, DevicePreference.GPU)
    n = len(c)
    print(f"{n} members, {n * (n - 1) // 2} pairs, {len(cpu_pairs)} close approaches within {THRESHOLD} km")
    print(f"CPU {cpu_seconds:.3f} s, GPU {gpu_seconds:.3f} s, ratio {cpu_seconds / gpu_seconds:.2f}")
    print("same pairs" if cpu_pairs == gpu_pairs else f"pairs differ: {set(cpu_pairs) ^ set(gpu_pairs)}")


if __name__ == "__main__":
    main()
