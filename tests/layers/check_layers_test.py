#!/usr/bin/env python3
"""The layer checker against small trees: a clean one passes, each planted fault is reported."""

import pathlib
import subprocess
import sys
import tempfile

CHECKER = sys.argv[1]

TABLE = "low driver/low \nhigh driver/high low\n"

CASES = [
    # (file, content, expected fragment of the report or None for a clean tree)
    ("driver/high/a.cpp", '#include "driver/low/b.h"\n#include "platform/kernel/types.h"\n', None),
    ("driver/low/b.cpp", '#include "driver/high/a.h"\n', "driver/low may not include driver/high/a.h"),
    ("driver/low/b.cpp", '#include "sim/video/board_memory.h"\n', "the driver may not include sim/"),
    ("driver/low/b.cpp", '#include "platform/ks/client/client.h"\n', "the driver may not include"),
    ("driver/other/c.cpp", '#include "driver/low/b.h"\n', "folder driver/other has no driver library"),
    ("sim/x.cpp", '#include "driver/low/b.h"\n', "the board model may not include"),
    ("shared/y.h", '#include "driver/low/b.h"\n', "shared code may not include"),
]


def run(tree_files, table=TABLE):
    with tempfile.TemporaryDirectory() as root:
        base = pathlib.Path(root)
        for name, content in tree_files.items():
            (base / name).parent.mkdir(parents=True, exist_ok=True)
            (base / name).write_text(content)
        (base / "table.txt").write_text(table)
        done = subprocess.run([sys.executable, CHECKER, "--table", str(base / "table.txt"),
                               "--root", root], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    failures = 0
    clean = {"driver/low/b.h": "", "driver/high/a.h": ""}
    for name, content, expected in CASES:
        code, report = run({**clean, name: content})
        ok = (code == 0 and report == "") if expected is None else (code == 1 and expected in report)
        if not ok:
            failures += 1
            print(f"FAIL {name}: expected {expected!r}, got exit {code}: {report!r}")
    code, report = run(clean, table="low driver/low high\nhigh driver/high low\n")
    if code != 1 or "circle" not in report:
        failures += 1
        print(f"FAIL cycle: got exit {code}: {report!r}")
    print(f"{len(CASES) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
