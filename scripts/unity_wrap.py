#!/usr/bin/env python3
"""Give each test/benchmark file's anonymous namespaces a per-file named namespace inside them.

With a unity build several source files share one translation unit, so two files' file-local
helpers (same name in `namespace { ... }`) collide or, worse, silently join one overload set.
This rewrites every

    namespace {
    ...
    }  // namespace

of a file `tests/cpp/test_foo.cpp` into

    namespace {
    namespace test_foo {
    ...
    }  // namespace test_foo
    }  // namespace

and, for every macro a file `#define`s without `#undef`-ing it (other than a default under
`#ifndef NAME`), appends `#undef NAME` at the end of the file so the macro does not reach the
next file of the batch. Where code after a top-level anonymous namespace (TESTs at global scope)
uses the names it declares, the named namespace is extended to the end of the file instead.

Usage: unity_wrap.py [--check] FILE_OR_DIR...   (directories: every *.cpp below them)
Idempotent: a namespace already wrapped is left alone. --check reports files that would change
and exits 1 if any would.
"""

import re
import sys
from pathlib import Path

OPEN_RE = re.compile(r"^(\s*)namespace\s*\{\s*(//.*)?$")
DEFINE_RE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)")
UNDEF_RE = re.compile(r"^\s*#\s*undef\s+([A-Za-z_]\w*)")


def brace_deltas(text):
    """Per-line net brace count, skipping comments, string, character and raw string literals."""
    deltas = [0] * (text.count("\n") + 1)
    line = 0
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            line += text.count("\n", i, j)
            i = j
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\\s]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            line += text.count("\n", i, j)
            i = j
        elif c in "\"'":
            # A ' between digits is a digit separator (1'000), not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        else:
            if c == "{":
                deltas[line] += 1
            elif c == "}":
                deltas[line] -= 1
            i += 1
    return deltas


def blank_literals(text):
    """The text with comments and string/character literals blanked (same length, same lines)."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text[i] == "R" and text[i + 1:i + 2] == '"' and not (i and (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\\s]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
        elif text[i] in "\"'":
            if text[i] == "'" and i and text[i - 1].isalnum() and text[i + 1:i + 2].isalnum():
                i += 1
                continue
            c, j = text[i], i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            i += 1
            continue
        for k in range(i, min(j, n)):
            if out[k] != "\n":
                out[k] = " "
        i = j
    return "".join(out)


DECL_RE = re.compile(
    r"^(?:namespace\s+(\w+)\s*=|using\s+(\w+)\s*=|using\s+[\w:]+::(\w+)\s*;"
    r"|(?:template\s*<.*>\s*)?(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)"
    r"|[A-Za-z_][^;(){}=\n]*[\s*&>](\w+)\s*(?:\(|\[|=|\{|;))", re.M)


def enclose_rest(text, name, path):
    """When code after a top-level anonymous namespace uses what it declares (TESTs at global
    scope calling the file's helpers), the named namespace has to reach the end of the file: the
    first opening stays, every later close/reopen pair goes, one close pair ends the file."""
    lines = text.split("\n")
    opens = [k for k in range(len(lines) - 1)
             if OPEN_RE.match(lines[k]) and not lines[k].startswith((" ", "\t"))
             and re.match(r"^namespace " + re.escape(name) + r" \{", lines[k + 1])]
    closes = [k for k in range(len(lines) - 1)
              if lines[k] == f"}}  // namespace {name}" and re.match(r"^\}\s*(//.*)?$", lines[k + 1])]
    if not opens or len(opens) != len(closes):
        return text
    plain = blank_literals(text).split("\n")
    inside = "\n".join("\n".join(plain[a + 2:b]) for a, b in zip(opens, closes))
    names = {x for m in DECL_RE.finditer(inside) for x in m.groups() if x} - {name, "operator", "new", "delete"}
    outside = "\n".join(l for k, l in enumerate(plain) if k > opens[0] and not any(a <= k <= b + 1 for a, b in zip(opens, closes)))
    if not any(re.search(r"(?<![\w.:>])" + re.escape(x) + r"\b", outside) for x in names):
        return text
    tail = "\n".join(l for k, l in enumerate(plain) if k > closes[0] and not any(a <= k <= b + 1 for a, b in zip(opens, closes)))
    if re.search(r"^\s*(namespace\b|template\s*<\s*>|extern\s+\"C\")|\boperator\s+(new|delete)\b", tail, re.M):
        print(f"{path}: code after the anonymous namespace may use its names; check it by hand")
        return text
    drop = set()
    for a in opens[1:]:
        drop.update((a, a + 1))
    for b in closes:
        drop.update((b, b + 1))
    out = [l for k, l in enumerate(lines) if k not in drop]
    end = len(out)
    while end and (not out[end - 1].strip() or UNDEF_RE.match(out[end - 1])):
        end -= 1
    while end and not out[end - 1].strip():
        del out[end - 1]
        end -= 1
    out[end:end] = ["", f"}}  // namespace {name}", "}  // namespace"]
    return "\n".join(out)


# Tests and benchmarks sit in sub-folders named after the library's folders, and their file names
# are unique across both trees, so their stem alone names them.
STEM_NAMED_TREES = tuple((Path(__file__).resolve().parent.parent / d) for d in ("tests/cpp", "bench"))


def wrap_name(path, root):
    """test_x.cpp / bench_x.cpp keep their stem, and so does any file of the test and benchmark
    trees (`satellite_test.cpp` -> `satellite_test_local`); any other file takes its path below the
    directory given, plus `_local`, so that two `module.cpp` in different directories and a file
    named like a namespace it uses (`sgp4.cpp`) get distinct, non-clashing names."""
    if path.stem.startswith(("test_", "bench_")):
        name = path.stem
    elif any(path.resolve().is_relative_to(tree) for tree in STEM_NAMED_TREES):
        name = path.stem + "_local"
    else:
        rel = path.relative_to(root).with_suffix("") if root else Path(path.stem)
        name = "_".join(rel.parts) + "_local"
    name = re.sub(r"\W", "_", name)
    return name if not name[0].isdigit() else "f_" + name


def rewrite(path, root=None):
    text = path.read_text()
    lines = text.split("\n")
    deltas = brace_deltas(text)
    name = wrap_name(path, root)
    inserts_after = {}  # line index -> lines to insert after it
    inserts_before = {}  # line index -> lines to insert before it
    for k, line in enumerate(lines):
        m = OPEN_RE.match(line)
        if not m:
            continue
        following = next((l for l in lines[k + 1:] if l.strip()), "")
        if re.match(r"^\s*namespace\s+" + re.escape(name) + r"\s*\{", following):
            continue  # already wrapped
        depth = 0
        close = None
        for j in range(k, len(lines)):
            depth += deltas[j]
            if depth == 0 and j > k or (j == k and depth == 0 and "}" in line):
                close = j
                break
        if close is None or close == k:
            raise SystemExit(f"{path}:{k + 1}: cannot find the end of the anonymous namespace")
        if not re.match(r"^\s*\}", lines[close]):
            raise SystemExit(f"{path}:{close + 1}: the anonymous namespace does not end on its own line")
        indent = m.group(1)
        inserts_after[k] = [f"{indent}namespace {name} {{"]
        inserts_before[close] = [f"{indent}}}  // namespace {name}"]
    defined = []
    undefined = set()
    for line in lines:
        d = DEFINE_RE.match(line)
        if d and d.group(1) not in defined:
            defined.append(d.group(1))
        u = UNDEF_RE.match(line)
        if u:
            undefined.add(u.group(1))
    # A macro #undef'd anywhere after its last #define is already confined to the file. A default
    # under `#ifndef NAME` may stand for a definition from the command line, which later files of
    # the batch still need: it stays.
    leaking = []
    for macro in defined:
        if re.search(r"^\s*#\s*(ifndef\s+" + macro + r"\b|if\s+!\s*defined\s*\(?\s*" + macro + r"\b)", text, re.M):
            continue
        last_define = max(i for i, l in enumerate(lines) if (d := DEFINE_RE.match(l)) and d.group(1) == macro)
        if not any((u := UNDEF_RE.match(l)) and u.group(1) == macro for l in lines[last_define + 1:]):
            leaking.append(macro)
    if not inserts_after and not leaking:
        new_text = enclose_rest(text, name, path)
        return None if new_text == text else new_text
    out = []
    for k, line in enumerate(lines):
        out.extend(inserts_before.get(k, []))
        out.append(line)
        out.extend(inserts_after.get(k, []))
    trailing_newline = out and out[-1] == ""
    if trailing_newline:
        out.pop()
    for macro in leaking:
        out.append(f"#undef {macro}")
    if trailing_newline:
        out.append("")
    return enclose_rest("\n".join(out), name, path)


def main(argv):
    check = "--check" in argv
    paths = []
    for arg in (a for a in argv if a != "--check"):
        p = Path(arg)
        paths.extend((f, p) for f in sorted(p.rglob("*.cpp"))) if p.is_dir() else paths.append((p, None))
    changed = []
    for path, root in paths:
        new_text = rewrite(path, root)
        if new_text is None:
            continue
        changed.append(path)
        if not check:
            path.write_text(new_text)
    for path in changed:
        print(("would change " if check else "changed ") + str(path))
    return 1 if check and changed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
