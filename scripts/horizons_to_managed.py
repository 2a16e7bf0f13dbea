#!/usr/bin/env python3
"""Converts a labelled JPL Horizons VECTORS table in au and au/day (the "X = ... Y = ..." layout of
the Horizons web and batch output) into the layout of the managed sun.441 and moon.441 files: the
same records between $$SOE and $$EOE, three lines each, without labels, in km and km/day.

    horizons_to_managed.py SOURCE OUTPUT --first-jd JD --last-jd JD [--negate] --note TEXT

--negate flips every vector: the geocentric Sun is minus the heliocentric Earth. Each record's
first line (the TDB Julian date and calendar text) is copied unchanged; the numbers are
multiplied by 1 au = 149597870.7 km and written with 17 significant digits, so that reading them
back gives the double the multiplication produced. Only records with first-jd <= JD <= last-jd
are written. A free-form header naming the source and the conversion goes before $$SOE.
"""

import argparse
import re
import sys

AU_KM = 149597870.7
NUMBER = r"[-+]?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?"
LABELLED = re.compile(r"^\s*(\w+)\s*=\s*(" + NUMBER + r")")


def labelled_values(line):
    """The numbers of a line like " X =-2.5E-03 Y =-4.2E-04 Z =-2.9E-04", in order."""
    values = []
    rest = line
    while rest.strip():
        match = LABELLED.match(rest)
        if match is None:
            raise ValueError(f"not a labelled vector line: {line!r}")
        values.append(float(match.group(2)))
        rest = rest[match.end():]
    if len(values) != 3:
        raise ValueError(f"expected three components: {line!r}")
    return values


def records(text):
    """(date line, position, velocity) of every record between $$SOE and $$EOE."""
    body = text.split("$$SOE", 1)[1].split("$$EOE", 1)[0]
    lines = [line for line in body.splitlines() if line.strip()]
    if len(lines) % 3:
        raise ValueError("the data section does not hold whole three-line records")
    for i in range(0, len(lines), 3):
        yield lines[i], labelled_values(lines[i + 1]), labelled_values(lines[i + 2])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("output")
    parser.add_argument("--first-jd", type=float, required=True)
    parser.add_argument("--last-jd", type=float, required=True)
    parser.add_argument("--negate", action="store_true")
    parser.add_argument("--note", required=True, help="the header's description of the table")
    args = parser.parse_args()

    with open(args.source, encoding="utf-8-sig") as f:
        text = f.read()
    sign = -1.0 if args.negate else 1.0
    out = [
        "*" * 79,
        f" {args.note}",
        " Converted by scripts/horizons_to_managed.py from the JPL Horizons table",
        f" {args.source.split('/shared/data/')[-1]}: au and au/day multiplied by",
        f" 1 au = 149597870.7 km{', every vector negated' if args.negate else ''}; component labels dropped.",
        " Units: km and km/day. Axes: ICRF. Epochs: Julian dates in TDB.",
        "*" * 79,
        "$$SOE",
    ]
    count = 0
    for date_line, position, velocity in records(text):
        jd = float(date_line.split()[0])
        if not args.first_jd <= jd <= args.last_jd:
            continue
        out.append(date_line)
        out.append("".join(f" {sign * v * AU_KM:.16E}" for v in position))
        out.append("".join(f" {sign * v * AU_KM:.16E}" for v in velocity))
        count += 1
    out.append("$$EOE")
    with open(args.output, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(out) + "\n")
    print(f"{args.output}: {count} records", file=sys.stderr)


if __name__ == "__main__":
    main()
