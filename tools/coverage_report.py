#!/usr/bin/env python3
"""coverage_report.py: reads gcov's JSON of the library's objects after the harnesses and after
the whole suite (tools/coverage.sh makes both) and reports which refusal lines of src/ each
reached, and which exported functions (each overload and instance) the harnesses entered.

A refusal line is one that raises or returns the library's failure: LM_FAIL, KVELO_THROW,
KveloThrow, Refuse/RefuseIncomplete, Fail(__LINE__), giveUp, NoMemoryFor, a throw, or a return
of a negative constant or EOF. Lines are keyed by file, function and text (with an occurrence
number), so that the list of reasons survives edits elsewhere in a file.
"""
import argparse
import gzip
import json
import os
import re
import subprocess
import sys
from collections import defaultdict

REFUSAL = re.compile(
    r"\bLM_FAIL\(|\bKVELO_THROW(_R)?\(|\bKveloThrow\(|\bRefuse(Incomplete)?\(|\bFail\(__LINE__\)"
    r"|\bgiveUp\(|\bNoMemoryFor\(|\bthrow\b|\breturn\s+-\d+\s*;|\breturn\s+EOF\s*;")
DEFINITION = re.compile(r"^\s*(#\s*define|//|\*)")


def docs(path):
    """The JSON documents of one gcov --stdout run (one per line, or concatenated)."""
    text = open(path, encoding="utf-8", errors="replace").read()
    dec = json.JSONDecoder()
    i = 0
    while i < len(text):
        while i < len(text) and text[i] in " \r\n\t":
            i += 1
        if i >= len(text):
            break
        doc, i = dec.raw_decode(text, i)
        yield doc


def load(path, src_root):
    """Line counts {(file, line): count} of src/ files, and function counts {mangled: count}."""
    lines = defaultdict(int)
    funcs = defaultdict(int)
    line_func = {}
    for d in docs(path):
        cwd = d.get("current_working_directory", "")
        for f in d.get("files", []):
            name = os.path.normpath(os.path.join(cwd, f["file"]))
            rel = os.path.relpath(name, os.path.abspath(src_root))
            public = os.path.relpath(name, os.path.abspath(os.path.join(src_root, "..", "include")))
            if not public.startswith(".."):
                # A public header's inline function, entered in a test program's own copy.
                for fn in f.get("functions", []):
                    funcs[fn["name"]] += fn.get("execution_count", 0)
                continue
            if rel.startswith(".."):
                continue
            spans = []
            for fn in f.get("functions", []):
                funcs[fn["name"]] += fn.get("execution_count", 0)
                spans.append((fn["start_line"], fn["end_line"], fn["name"]))
            for ln in f.get("lines", []):
                key = (rel, ln["line_number"])
                lines[key] += ln.get("count", 0)
                # The innermost function whose lines hold this one (a lambda inside its caller).
                inner = [s for s in spans if s[0] <= ln["line_number"] <= s[1]]
                if inner and key not in line_func:
                    line_func[key] = min(inner, key=lambda s: s[1] - s[0])[2]
    return lines, funcs, line_func


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def held_form(demangled):
    """The name a harness holds for a demangled symbol, as the coverage test forms it: no
    parameter list, template arguments, return type, Kvelo:: namespace or ABI tag."""
    s = demangled.replace("[abi:cxx11]", "")
    depth, cut = 0, len(s)
    for i, c in enumerate(s):
        if c == "<" and not s[max(0, i - 8):i].endswith("operator"):
            depth += 1
        elif c == ">" and depth > 0 and not s[max(0, i - 9):i].endswith("operator-"):
            depth -= 1
        elif c == "(" and depth == 0:
            cut = i + 2 if s.startswith("()(", i) and s[:i].endswith("operator") else i
            break
    head, out, depth = s[:cut], "", 0
    for i, c in enumerate(head):
        if c == "<" and not head[:i].endswith("operator") and not head[:i].endswith("operator<"):
            depth += 1
            continue
        if c == ">" and depth > 0:
            depth -= 1
            continue
        if depth == 0:
            out += c
    op = out.find("operator")
    blank = out.rfind(" ", 0, op if op >= 0 else len(out))
    if blank >= 0:
        out = out[blank + 1:]
    return out[7:] if out.startswith("Kvelo::") else out


def held_names(props_dir):
    """{name: harness} of the KVELO_HOLDS lists of the harnesses, outside comments."""
    held = {}
    for fn in sorted(os.listdir(props_dir)):
        if not (fn.startswith("prop_") and fn.endswith(".cpp")):
            continue
        text = open(os.path.join(props_dir, fn), encoding="utf-8").read()
        text = re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)
        for m in re.finditer(r"\bKVELO_HOLDS(?:_ALL_RUN)?\((.*?)\);", text, flags=re.S):
            for name in re.findall(r'"([^"]*)"', m.group(1)):
                held.setdefault(name, fn)
    return held


def refusal_lines(src_root):
    """[(rel path, line number, text)] of every refusal line in src/."""
    found = []
    for root, _, files in os.walk(src_root):
        for fn in sorted(files):
            if not fn.endswith((".cpp", ".c", ".h")):
                continue
            path = os.path.join(root, fn)
            rel = os.path.relpath(path, src_root)
            with open(path, encoding="utf-8", errors="replace") as fh:
                for no, text in enumerate(fh, 1):
                    if REFUSAL.search(text) and not DEFINITION.match(text):
                        found.append((rel, no, text.strip()))
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", required=True)
    ap.add_argument("--harness", required=True)
    ap.add_argument("--suite", required=True)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--held", required=True)
    ap.add_argument("--reasons", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()

    h_lines, h_funcs, line_func = load(a.harness, a.src)
    s_lines, _, more = load(a.suite, a.src)
    line_func.update({k: v for k, v in more.items() if k not in line_func})
    names = demangle(sorted(set(line_func.values())))

    rows = []
    seen = defaultdict(int)
    for rel, no, text in refusal_lines(a.src):
        key = (rel, no)
        if key not in s_lines and key not in h_lines:
            continue  # no code: a declaration, a macro's continuation, dead preprocessor text
        # The function as a harness names it: no namespace of the library's, no template
        # arguments (which instance gcov lists first is arbitrary), no lambda of its own.
        func = names.get(line_func.get(key, ""), line_func.get(key, "?"))
        func = held_form(func.replace("(anonymous namespace)::", "").replace("kvelo_internal::", ""))
        ident = f"{rel} | {func} | {text}"
        seen[ident] += 1
        if seen[ident] > 1:
            ident += f" #{seen[ident]}"
        rows.append((ident, rel, no, h_lines.get(key, 0), s_lines.get(key, 0)))

    with open(os.path.join(a.out, "refusals.tsv"), "w") as fh:
        fh.write("line\tharnesses\tsuite\tkey\n")
        for ident, rel, no, h, s in rows:
            fh.write(f"{rel}:{no}\t{h}\t{s}\t{ident}\n")

    reasons = {}
    if os.path.exists(a.reasons):
        for line in open(a.reasons, encoding="utf-8"):
            if not line.strip() or line.startswith("#"):
                continue
            key, _, why = line.rstrip("\n").partition(" => ")
            reasons[key.strip()] = why.strip()

    total = len(rows)
    not_harness = [r for r in rows if r[3] == 0]
    not_suite = [r for r in rows if r[4] == 0]
    unexplained = [r for r in not_suite if r[0] not in reasons]
    stale = sorted(set(reasons) - {r[0] for r in not_suite})
    with open(os.path.join(a.out, "unreached.txt"), "w") as fh:
        fh.write("# refusal lines the harnesses and corpora do not reach (H) and the suite does not reach (S)\n")
        for ident, rel, no, h, s in rows:
            if h == 0:
                fh.write(f"{'S' if s == 0 else 'H'} {rel}:{no} {ident}\n")

    # Exported functions, each overload and instance: entered by the harnesses?
    exported = subprocess.run(["nm", "-D", "--defined-only", a.lib], capture_output=True, text=True).stdout
    syms = [l.split()[-1] for l in exported.splitlines() if len(l.split()) == 3 and l.split()[1] in "TWi"]
    dem = demangle(syms)
    not_entered = sorted({dem[s] for s in syms} - {dem[s] for s in syms if h_funcs.get(s, 0) > 0})
    with open(os.path.join(a.out, "functions_not_entered.txt"), "w") as fh:
        fh.write("\n".join(not_entered) + "\n")
    # One source function may be emitted as several symbols (a constructor's or destructor's
    # variants): an overload is entered when any of its symbols is.
    entered = {dem[s] for s in syms if h_funcs.get(s, 0) > 0}
    held = held_names(a.held)
    held_syms = sorted({dem[s] for s in syms if held_form(dem[s]) in held})
    held_not_entered = [f"{d}  (held by {held[held_form(d)]})" for d in held_syms if d not in entered]
    with open(os.path.join(a.out, "held_not_entered.txt"), "w") as fh:
        fh.write("\n".join(held_not_entered) + "\n")

    print(f"refusal lines: {total}; not reached by the harnesses and corpora: {len(not_harness)}; "
          f"by nothing in the suite: {len(not_suite)}")
    print(f"exported functions (each overload and instance): {len(set(dem.values()))}; not entered by the harnesses: "
          f"{len(not_entered)}")
    print(f"overloads and instances of held names: {len(held_syms)}; not entered by the harnesses: "
          f"{len(held_not_entered)} (held_not_entered.txt)")
    print(f"unreached by the suite and named with a reason: {len(not_suite) - len(unexplained)}; without: "
          f"{len(unexplained)}")
    for r in unexplained:
        print(f"  no reason: {r[1]}:{r[2]}  {r[0]}")
    for k in stale:
        print(f"  listed but reached or gone: {k}")
    return 1 if unexplained or stale else 0


if __name__ == "__main__":
    sys.exit(main())
