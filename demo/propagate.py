"""Propagates a real element set over one day and prints its Earth-fixed states.

Reads the first element set of a CelesTrak 3-line file, propagates it with SGP4 at one-minute
steps for one day from its epoch (one call, one Ephemeris), rotates the TEME states to ITRF with
the Earth-orientation data of the data directory, and prints a few rows and the wall time.

    python3 demo/propagate.py [element-set file]
"""

import sys
import time
from pathlib import Path

from velunor.elements import TLE
from velunor.enums import PerformancePriority, ReferenceFrame
from velunor.propagation import SGP4
from velunor.time import TimeSpan

DEFAULT_FILE = Path(__file__).resolve().parent / "data" / "stations.tle"


def first_element_set(path: Path) -> tuple[TLE, tuple[str, str]]:
    lines = [line.rstrip() for line in path.read_text().splitlines() if line.strip()]
    for i, line in enumerate(lines):
        if line.startswith("1 ") and i + 1 < len(lines) and lines[i + 1].startswith("2 "):
            name = lines[i - 1].strip() if i > 0 and not lines[i - 1].startswith(("1 ", "2 ")) else None
            return TLE(line, lines[i + 1], name), (line, lines[i + 1])
    raise SystemExit(f"no two-line element set in {path}")


def main() -> None:
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_FILE
    tle, lines = first_element_set(path)
    print(f"{tle.name or tle.norad_id} (NORAD {tle.norad_id}), epoch {tle.epoch.to_iso()}")
    print(f"  {lines[0]}\n  {lines[1]}")

    started = time.perf_counter()
    epochs = [tle.epoch + TimeSpan.from_minutes(m) for m in range(24 * 60 + 1)]
    ephemeris = SGP4(tle).get_states_at_epochs(epochs)
    propagated = time.perf_counter()
    itrf = [state.to_reference_frame(ReferenceFrame.ITRF, PerformancePriority.Precision) for state in ephemeris.get_states()]
    rotated = time.perf_counter()

    print(f"\n{ephemeris.number_of_states} states over one day; ITRF position [km] and velocity [km/s]:")
    print(f"{'epoch (UTC)':<32}{'x':>12}{'y':>12}{'z':>12}{'vx':>10}{'vy':>10}{'vz':>10}")
    for state in itrf[::180]:
        p, v = state.position, state.velocity
        print(f"{state.epoch.to_iso():<32}{p.x:12.3f}{p.y:12.3f}{p.z:12.3f}{v.x:10.5f}{v.y:10.5f}{v.z:10.5f}")
    print(
        f"\nwall time: {(propagated - started) * 1e3:.2f} ms to propagate {len(epochs)} epochs, "
        f"{(rotated - propagated) * 1e3:.2f} ms to rotate them to ITRF"
    )


if __name__ == "__main__":
    main()
