#!/usr/bin/env python3
"""Checks the include lines of core/, app/ and platform/ against the layers:

- core/ includes neither app/ nor platform/;
- only start-up (app/startup) picks the Linux layers: no other module includes platform/
  except the layers themselves;
- nothing includes app/startup but start-up itself and app/main.cpp;
- app/state, the records every app module shares, includes no other app module;
- no two modules include each other, directly or round a longer loop.

A module is a path's first two parts (core/ocr, app/capture, platform/x11); a file
right under app/ (app/main.cpp) is a module of its own. Prints one line per
violation and exits 1 when there is any.
"""
import os
import re
import sys

LAYERS = ("core", "app", "platform")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def module_of(path):
    parts = path.split("/")
    if len(parts) > 2:
        return "/".join(parts[:2])
    return os.path.splitext(path)[0]


def project_includes(root):
    """(file, line number, included path) for every include of a project header."""
    for top in LAYERS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".c", ".cc", ".cpp")):
                    continue
                full = os.path.join(folder, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1).split("/")[0] in LAYERS:
                            yield rel, number, m.group(1)


def rule_broken(src_file, src, dst):
    """The rule an include from module src to module dst breaks, or None."""
    src_top, dst_top = src.split("/")[0], dst.split("/")[0]
    if src_top == "core" and dst_top in ("app", "platform"):
        return "core/ includes " + dst_top + "/"
    if dst == "app/startup" and src != "app/startup" and src_file != "app/main.cpp":
        return "only start-up and app/main.cpp include app/startup"
    if dst_top == "platform" and src_top != "platform" and src != "app/startup":
        return "only start-up picks a Linux layer (platform/)"
    if src == "app/state" and dst_top == "app" and dst != "app/state":
        return "app/state includes no other app module"
    return None


def module_loops(edges):
    """Strongly connected sets of two or more modules (Tarjan, iterative)."""
    index, low, on_stack, stack, loops = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    loops.append(sorted(group))
    return loops


def check(root):
    problems = []
    edges = {}
    example = {}
    for rel, number, target in project_includes(root):
        src, dst = module_of(rel), module_of(target)
        if src == dst:
            continue
        rule = rule_broken(rel, src, dst)
        if rule:
            problems.append(f"{rel}:{number}: {rule}: #include \"{target}\"")
        edges.setdefault(src, set()).add(dst)
        example.setdefault((src, dst), f"{rel}:{number}")
    for group in module_loops(edges):
        members = set(group)
        arrows = sorted(f"{s} -> {d} ({example[(s, d)]})"
                        for s in group for d in edges.get(s, ()) if d in members)
        problems.append("module loop " + " ".join(group) + ": " + "; ".join(arrows))
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
