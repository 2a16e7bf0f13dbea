#!/usr/bin/env python3
"""Checks that every Python package the scripts install is pinned in scripts/pins.txt.

    check_pins.py [--root DIR]               the pin file, the install lines, the build requirements
    check_pins.py --installed [--root DIR]   also what this interpreter has installed

The pin file holds one `name==version` a line (comments and blank lines aside). An install line is
a `pip install` in a shell script of scripts/ or in .ci/run (continued lines joined). One that names
packages must install through the pin file (`-c` naming pins.txt) and from wheels only
(`--only-binary :all:`), and every package it names must be in the pin file; an install of the
project itself (`.`) names no package. The [build-system] requirements of pyproject.toml must be the
pin file's exact pins, so that `pip install .` with build isolation builds with the same tools.
With --installed, every distribution installed for the running interpreter must be pinned at the
version installed: a package pulled in by another, but missing from the pin file, would otherwise
float with the registry.

Each fault is printed as FILE:LINE: message; the exit status is 1 if there is any.
Only the standard library is used: the test command runs this before anything is installed.
"""

import argparse
import re
import shlex
import sys
from pathlib import Path

PIN_FILE = "scripts/pins.txt"
# A requirement: its name, then extras, a version specifier or an environment marker.
NAME_RE = re.compile(r"^([A-Za-z0-9][A-Za-z0-9._-]*)")
PIN_RE = re.compile(r"^([A-Za-z0-9][A-Za-z0-9._-]*)==([A-Za-z0-9.+!_-]+)$")
# pip options that take a value in the next token.
VALUE_OPTIONS = {
    "-c", "--constraint", "-r", "--requirement", "-e", "--editable", "-t", "--target", "--prefix",
    "--root", "-i", "--index-url", "--extra-index-url", "-f", "--find-links", "--only-binary",
    "--no-binary", "--config-settings", "-C", "--platform", "--python-version", "--implementation",
    "--abi", "--progress-bar", "--log", "--cache-dir", "--src", "--upgrade-strategy", "--timeout",
    "--retries", "--trusted-host", "--cert", "--client-cert", "--proxy", "--exists-action",
    "--global-option", "--report", "--python",
}
# Installed with every virtual environment by the interpreter's own ensurepip (3.11 and older),
# at the version the interpreter bundles: not taken from the registry.
BUNDLED = {"setuptools"}


def normalize(name):
    return re.sub(r"[-_.]+", "-", name).lower()


def read_pins(root, faults):
    path = root / PIN_FILE
    pins = {}
    try:
        lines = path.read_text().splitlines()
    except OSError as error:
        faults.append(f"{PIN_FILE}: cannot read the pin file ({error.strerror})")
        return pins
    for number, raw in enumerate(lines, 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        match = PIN_RE.match(line)
        if not match:
            faults.append(f"{PIN_FILE}:{number}: '{line}' is not pinned to an exact version (name==version)")
            continue
        name = normalize(match.group(1))
        if name in pins:
            faults.append(f"{PIN_FILE}:{number}: {match.group(1)} is pinned twice")
        pins[name] = match.group(2)
    return pins


def install_lines(path):
    """(first line number, the command's tokens) of every `pip install` in a shell script."""
    lines = path.read_text().splitlines()
    number = 0
    while number < len(lines):
        start = number
        text = lines[number]
        while text.endswith("\\") and number + 1 < len(lines):
            number += 1
            text = text[:-1] + " " + lines[number]
        number += 1
        code = text.split(" #", 1)[0] if not text.lstrip().startswith("#") else ""
        if not re.search(r"\bpip3?\s+install\b", code):
            continue
        try:
            tokens = shlex.split(code, comments=True)
        except ValueError:
            tokens = code.split()
        yield start + 1, tokens


def check_install_line(rel, number, tokens, pins, faults):
    at = next(i for i in range(len(tokens) - 1) if re.fullmatch(r"(\S*/)?pip3?", tokens[i]) and tokens[i + 1] == "install")
    args = tokens[at + 2:]
    # The command ends at a shell operator.
    for i, token in enumerate(args):
        if token in {"&&", "||", ";", "|", ">", "2>&1", ">/dev/null"} or token.startswith((">", "2>")):
            args = args[:i]
            break
    names, constrained, binary_only = [], False, False
    i = 0
    while i < len(args):
        token = args[i]
        option, _, inline = token.partition("=")
        if token.startswith("-"):
            value = inline if inline else (args[i + 1] if option in VALUE_OPTIONS and i + 1 < len(args) else "")
            if option in {"-c", "--constraint"} and value == PIN_FILE:
                constrained = True
            if option == "--only-binary" and value == ":all:":
                binary_only = True
            if option in {"-r", "--requirement", "-e", "--editable"}:
                faults.append(f"{rel}:{number}: installs from {value or 'a file'}; name the packages and install them through {PIN_FILE}")
            i += 1 if inline or option not in VALUE_OPTIONS else 2
            continue
        i += 1
        if token == "." or (token.startswith(("./", "/", "$")) and "/" in token):
            continue  # the project itself, or a built wheel
        match = NAME_RE.match(token)
        if match:
            names.append((match.group(1), token))
    if not names:
        return
    if not constrained:
        faults.append(f"{rel}:{number}: installs {', '.join(n for n, _ in names)} without -c {PIN_FILE}")
    if not binary_only:
        faults.append(f"{rel}:{number}: installs {', '.join(n for n, _ in names)} without --only-binary :all:")
    for name, token in names:
        if normalize(name) not in pins:
            faults.append(f"{rel}:{number}: {name} is not pinned in {PIN_FILE}")
        elif re.search(r"[=<>~!]", token.split(";", 1)[0]):
            faults.append(f"{rel}:{number}: '{token}' carries its own version; the pin file holds it")


def build_requirements(root):
    """(line number, requirement) of [build-system] requires in pyproject.toml."""
    path = root / "pyproject.toml"
    lines = path.read_text().splitlines()
    in_section, collecting = False, False
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        if stripped.startswith("[") and not collecting:
            in_section = stripped == "[build-system]"
        if in_section and stripped.startswith("requires"):
            collecting = True
        if collecting:
            for requirement in re.findall(r"\"([^\"]*)\"|'([^']*)'", line):
                yield number, requirement[0] or requirement[1]
            if "]" in line.split("=", 1)[-1]:
                collecting = False


def check(root, installed):
    faults = []
    pins = read_pins(root, faults)
    scripts = sorted((root / "scripts").glob("*.sh")) + [root / ".ci" / "run"]
    for path in scripts:
        if not path.is_file():
            continue
        rel = path.relative_to(root).as_posix()
        for number, tokens in install_lines(path):
            check_install_line(rel, number, tokens, pins, faults)
    for number, requirement in build_requirements(root):
        match = PIN_RE.match(requirement.replace(" ", ""))
        if not match:
            faults.append(f"pyproject.toml:{number}: build requirement '{requirement}' is not pinned to an exact version")
        elif normalize(match.group(1)) not in pins:
            faults.append(f"pyproject.toml:{number}: build requirement {match.group(1)} is not pinned in {PIN_FILE}")
        elif pins[normalize(match.group(1))] != match.group(2):
            faults.append(f"pyproject.toml:{number}: build requirement {requirement} differs from "
                          f"{PIN_FILE} ({match.group(1)}=={pins[normalize(match.group(1))]})")
    if installed:
        from importlib import metadata

        for dist in sorted(metadata.distributions(), key=lambda d: normalize(d.metadata["Name"] or "")):
            name = normalize(dist.metadata["Name"] or "")
            if not name or name == "velunor" or name in BUNDLED:
                continue
            if name not in pins:
                faults.append(f"{PIN_FILE}: {dist.metadata['Name']} {dist.version} is installed in "
                              f"{sys.prefix} but not pinned: add it to {PIN_FILE} (or uninstall it)")
            elif pins[name] != dist.version:
                faults.append(f"{PIN_FILE}: {dist.metadata['Name']} {dist.version} is installed in "
                              f"{sys.prefix}, the pin is {pins[name]}")
    return faults


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--installed", action="store_true", help="also check this interpreter's installed packages")
    args = parser.parse_args(argv)
    faults = check(args.root, args.installed)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
