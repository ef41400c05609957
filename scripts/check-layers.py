#!/usr/bin/env python3
"""Checks that the code keeps its layers.

The driver is one library per folder. Its table (written by CMake from the qn_driver_library
calls: "target folder dep,dep,...") says which libraries each one links; a file may include the
headers of its own folder and of every folder its library reaches through those links, the
platform's kernel and kernel-streaming headers (not their host or client sides) and shared/.
The board model and shared/ never include the driver, and nothing below tools/ and tests/ includes
them. The table itself must be free of cycles.

Usage: check-layers.py --table build/<preset>/driver-layers.txt --root <source dir>
Prints one line per wrong include and exits 1 when there is any.
"""

import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
PLATFORM_HEADER = re.compile(r"^platform/(kernel|ks)/[^/]+$")


def read_table(path):
    libraries = {}
    for line in pathlib.Path(path).read_text().splitlines():
        if not line.strip():
            continue
        parts = line.split(" ")
        target, folder = parts[0], parts[1]
        deps = [d for d in (parts[2].split(",") if len(parts) > 2 else []) if d]
        libraries[target] = (folder, deps)
    return libraries


def find_cycle(libraries):
    state = {}

    def visit(target, trail):
        state[target] = "open"
        for dep in libraries.get(target, ("", []))[1]:
            if dep not in libraries:
                continue
            if state.get(dep) == "open":
                return trail + [target, dep]
            if dep not in state:
                found = visit(dep, trail + [target])
                if found:
                    return found
        state[target] = "done"
        return None

    for target in libraries:
        if target not in state:
            found = visit(target, [])
            if found:
                return found
    return None


def reachable_folders(libraries):
    """Folder -> set of driver folders its files may include."""
    result = {}
    for target, (folder, _) in libraries.items():
        seen, stack = set(), [target]
        while stack:
            current = stack.pop()
            if current in seen or current not in libraries:
                continue
            seen.add(current)
            stack.extend(libraries[current][1])
        result[folder] = {libraries[t][0] for t in seen}
    return result


def folder_of_include(include, driver_folders):
    """The deepest declared driver folder that holds the included header."""
    parent = include.rsplit("/", 1)[0]
    return parent if parent in driver_folders else None


def check(root, libraries):
    problems = []
    allowed = reachable_folders(libraries)
    driver_folders = set(allowed)
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or "build" in path.relative_to(root).parts[:1]:
            continue
        relative = path.relative_to(root).as_posix()
        top = relative.split("/", 1)[0]
        if top not in ("driver", "shared", "sim"):
            continue
        own_folder = relative.rsplit("/", 1)[0]
        for number, include in enumerated_includes(path):
            where = f"{relative}:{number}"
            if "/" not in include:
                continue  # beside the including file
            if top == "driver":
                if own_folder not in driver_folders:
                    problems.append(f"{where}: folder {own_folder} has no driver library")
                    break
                if include.startswith("driver/"):
                    target_folder = folder_of_include(include, driver_folders)
                    if target_folder is None:
                        problems.append(f"{where}: {include} is in no driver library")
                    elif target_folder not in allowed[own_folder]:
                        problems.append(
                            f"{where}: {own_folder} may not include {include} "
                            f"({target_folder} is not below it)")
                elif not (PLATFORM_HEADER.match(include) or include.startswith("shared/")):
                    problems.append(f"{where}: the driver may not include {include}")
            elif top == "shared":
                if include.startswith(("driver/", "sim/", "ui/", "tools/", "tests/")):
                    problems.append(f"{where}: shared code may not include {include}")
            elif top == "sim":
                if include.startswith(("driver/", "ui/", "tools/", "tests/")):
                    problems.append(f"{where}: the board model may not include {include}")
    return problems


def enumerated_includes(path):
    text = path.read_text(errors="replace")
    for match in INCLUDE.finditer(text):
        yield text.count("\n", 0, match.start()) + 1, match.group(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    libraries = read_table(args.table)
    cycle = find_cycle(libraries)
    problems = []
    if cycle:
        problems.append("driver libraries link in a circle: " + " -> ".join(cycle))
    problems += check(pathlib.Path(args.root), libraries)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
