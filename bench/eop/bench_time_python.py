"""Python-level cost of epochs, in ns per call, beside a peer call in the same run: the standard
library's datetime, or for UT1 the table-free conversion to TT. Goals: ModifiedJulianDate(...) and
.to_system(TT) no slower than datetime.datetime(...) and datetime + timedelta; from_iso within 2.2x
of datetime.fromisoformat; .to_system(UT1), which interpolates UT1-UTC, within 1.2x of .to_system(TT).

Run from the repository root after installing the package:  python3 bench/eop/bench_time_python.py
"""

import datetime
import os
import timeit
from pathlib import Path

os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(Path(__file__).resolve().parents[2] / "tests" / "data" / "eop"))

from velunor.enums import TimeSystem  # noqa: E402
from velunor.time import ModifiedJulianDate, TimeSpan  # noqa: E402

UTC, TT, TAI, UT1 = TimeSystem.UTC, TimeSystem.TT, TimeSystem.TAI, TimeSystem.UT1
epoch = ModifiedJulianDate(57760, 3_600_000_000_000, UTC)
epoch.to_system(TT)  # load the tables outside the timing
epoch.to_system(UT1)
span = TimeSpan.from_seconds(60.0)
moment = datetime.datetime(2017, 1, 7, 1, 0, 0, tzinfo=datetime.timezone.utc)
minute = datetime.timedelta(seconds=60)
utc = datetime.timezone.utc

CASES = [
    ("ModifiedJulianDate(...)", lambda: ModifiedJulianDate(57760, 3_600_000_000_000, UTC),
     "datetime(...)", lambda: datetime.datetime(2017, 1, 7, 1, 0, 0, tzinfo=utc)),
    ("epoch.to_system(TT)", lambda: epoch.to_system(TT),
     "datetime + timedelta", lambda: moment + minute),
    ("epoch + TimeSpan", lambda: epoch + span,
     "datetime + timedelta", lambda: moment + minute),
    ("ModifiedJulianDate.from_iso", lambda: ModifiedJulianDate.from_iso("2017-01-07T01:00:00.123456Z"),
     "datetime.fromisoformat", lambda: datetime.datetime.fromisoformat("2017-01-07T01:00:00.123456+00:00")),
    ("epoch.to_system(UT1)", lambda: epoch.to_system(UT1),
     "epoch.to_system(TT)", lambda: epoch.to_system(TT)),
]


def ns_per_call(fn, number=500_000, repeat=7):
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number * 1e9


def main():
    print(f"{'library call':<28}{'ns':>8}   {'peer call':<22}{'ns':>8}{'ratio':>8}")
    for name, ours, peer_name, peer in CASES:
        a, b = ns_per_call(ours), ns_per_call(peer)
        print(f"{name:<28}{a:>8.1f}   {peer_name:<22}{b:>8.1f}{a / b:>8.2f}")


if __name__ == "__main__":
    main()
