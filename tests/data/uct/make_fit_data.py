"""Writes fit_data/: a data directory covering 2026-05-20..2026-06-10 for tests that run batch
least-squares fits of the 2026-05-30 geostationary tracklets (geo_pairs.txt), sliced from the
shared reference data without changing a line. A one-off run; rerun it if a source changes.

  finals.1980   eop/finals.all: the rows of MJD 61178..61203 (the tables' epochs, converted from TDB,
  finals.2000   eop/finals2000A.all: the rows of MJD 61178..61203  must fall inside them)
  tai-utc.dat   leap_seconds/tai-utc.dat: the whole file
  sun.441       sun_moon/sun.441: the header through $$SOE, the daily records of JD 2461180.5..
  moon.441      2461201.5 (2026-05-20..2026-06-10 TDB), then $$EOE and the trailer (likewise moon.441)
"""
import os
from pathlib import Path

HERE = Path(__file__).parent
SHARED = Path(os.environ.get("VELUNOR_SHARED_DATA", "/work/shared/data"))
OUT = HERE / "fit_data"
FIRST, LAST = 61180, 61201


def read(path):
    return path.read_bytes().decode("ascii").splitlines(keepends=True)


def finals(source, target):
    rows = [line for line in read(source) if line[7:15].strip() and FIRST - 2 <= float(line[7:15]) <= LAST + 2]
    assert len(rows) == LAST - FIRST + 5
    (OUT / target).write_text("".join(rows), newline="")


def table(source, target):
    lines = read(source)
    soe = next(i for i, line in enumerate(lines) if line.startswith("$$SOE"))
    eoe = next(i for i, line in enumerate(lines) if line.startswith("$$EOE"))
    kept = lines[: soe + 1]
    i = soe + 1
    while i < eoe:
        jd = float(lines[i].split()[0])
        step = 1
        while i + step < eoe and not lines[i + step].split()[0].replace(".", "").isdigit():
            step += 1
        if FIRST + 2400000.5 <= jd <= LAST + 2400000.5:
            kept.extend(lines[i : i + step])
        i += step
    kept.extend(lines[eoe:])
    (OUT / target).write_text("".join(kept), newline="")


def main():
    OUT.mkdir(exist_ok=True)
    finals(SHARED / "eop" / "finals.all", "finals.1980")
    finals(SHARED / "eop" / "finals2000A.all", "finals.2000")
    (OUT / "tai-utc.dat").write_bytes((SHARED / "leap_seconds" / "tai-utc.dat").read_bytes())
    table(SHARED / "sun_moon" / "sun.441", "sun.441")
    table(SHARED / "sun_moon" / "moon.441", "moon.441")


if __name__ == "__main__":
    main()
