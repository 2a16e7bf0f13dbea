#!/usr/bin/env python3
"""Checks that the folders under src/ form the stack that src/LAYERS lists, bottom first.

A file may include headers of its own folder and of the folders listed before it; an include of a
folder listed after it fails, naming the file and line. Files directly in src/ belong to the entry
`.`, and a folder missing from the list fails too. The folder graph of the includes is also
searched for cycles (strongly connected components of more than one folder), which it cannot
hold while every include points down, but which `--graph` shows on any tree.

    python3 scripts/check_layers.py            # the check: exit status 1 on any fault
    python3 scripts/check_layers.py --graph    # also print every folder-to-folder edge with its count
"""

import argparse
import collections
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".inc"}


def read_stack(path):
    """The folder names of LAYERS in order: the first word of each line, '#' starting a comment."""
    stack = []
    for line in path.read_text(encoding="utf-8").splitlines():
        word = line.split("#", 1)[0].strip()
        if word:
            stack.append(word.split()[0])
    return stack


def folder_of(relative):
    """The top folder of a path relative to src/, or '.' for a file directly in src/."""
    parts = relative.parts
    return parts[0] if len(parts) > 1 else "."


def includes(src):
    """(including file relative to src/, line number, include text, included file relative to src/)
    for every quoted include that names a file of the tree: from src/ as the build's include
    folder, or else beside the including file."""
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(src)
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            text = match.group(1)
            for candidate in (src / text, path.parent / text):
                resolved = candidate.resolve()
                if resolved.is_file() and src.resolve() in resolved.parents:
                    yield relative, number, text, resolved.relative_to(src.resolve())
                    break


def cycles(edges):
    """The strongly connected components of more than one folder (Tarjan), each sorted."""
    graph = collections.defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    index, low, on_stack, stack, found = {}, {}, set(), [], []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(set(graph) | {b for targets in graph.values() for b in targets}):
        if node not in index:
            visit(node)
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", type=pathlib.Path, default=ROOT, help="repository root (default: this checkout)")
    parser.add_argument("--graph", action="store_true", help="print the folder graph of the includes")
    args = parser.parse_args()
    src = args.root / "src"
    stack = read_stack(src / "LAYERS")
    level = {name: position for position, name in enumerate(stack)}

    faults = []
    edges = collections.Counter()
    unlisted = set()
    checked = 0
    for relative, number, text, target in includes(src):
        checked += 1
        own, other = folder_of(relative), folder_of(target)
        for name in (own, other):
            if name not in level and name not in unlisted:
                unlisted.add(name)
                faults.append(f"src/LAYERS: folder '{name}' is not listed (first seen in src/{relative})")
        if own == other:
            continue
        edges[own, other] += 1
        if own in level and other in level and level[other] > level[own]:
            faults.append(f"src/{relative}:{number}: includes \"{text}\" of '{other}', which sits above '{own}'")

    found = cycles(edges)
    if args.graph:
        for (a, b), count in sorted(edges.items(), key=lambda item: (level.get(item[0][0], -1), item[0][1])):
            print(f"{a:>14} -> {b:<14} {count}")
    for fault in faults:
        print(fault)
    for component in found:
        print("cycle of folders: " + " <-> ".join(component))
    upward = sum(1 for fault in faults if not fault.startswith("src/LAYERS"))
    print(f"layers: {len(stack)} folders, {checked} includes checked, {upward} upward, "
          f"{len(unlisted)} unlisted, {len(found)} cycles")
    return 1 if faults or found else 0


if __name__ == "__main__":
    sys.exit(main())
