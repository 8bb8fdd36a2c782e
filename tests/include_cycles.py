#!/usr/bin/env python3
"""Fails when the folders of the tree include each other in a cycle, and prints the graph.

Usage: include_cycles.py TOP

A folder is a top-level folder (include, touch, hidclass, panel, devices, sim) or a service of
platform/ (platform/kernel, platform/gwes, ...). An edge A -> B is a quoted #include in a source
of A (tests and benchmarks left out) that names a file of B, by a path from platform/ ("gwes/x.h"),
from the top ("platform/api/x.h" is never written: api is reached by <...>), or by a bare name of
a file that A itself does not have but B's include folder does (include/ for the deliverables).
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path, top):
    parts = path.relative_to(top).parts
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    return parts[0]


def main(argv):
    top = pathlib.Path(argv[1]).resolve()
    services = {p.name for p in (top / "platform").iterdir() if p.is_dir()}
    tops = {"include", "touch", "hidclass", "panel", "devices", "sim"}
    edges = {}
    for source in top.rglob("*"):
        if source.suffix not in (".h", ".cpp") or "build" in source.relative_to(top).parts[:1]:
            continue
        rel = source.relative_to(top).parts
        if any(p in ("tests", "bench", "fuzz") for p in rel) or rel[0] not in tops | {"platform"}:
            continue
        here = folder_of(source, top)
        for name in INCLUDE.findall(source.read_text(errors="replace")):
            first = name.split("/")[0]
            if "/" in name and first in services and "platform/" + first != here:
                target = "platform/" + first
            elif "/" not in name and not (source.parent / name).exists() and (top / "include" / name).exists():
                target = "include"
            else:
                continue
            edges.setdefault(here, set()).add(target)
    for a in sorted(edges):
        print(f"{a} -> {', '.join(sorted(edges[a]))}")
    # Depth-first search for a cycle.
    state, stack = {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            cycle = visit(node)
            if cycle:
                print("include cycle: " + " -> ".join(cycle))
                return 1
    print("no include cycle between folders")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
