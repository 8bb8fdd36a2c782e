#!/usr/bin/env python3
"""Runs the module check on a fixture's manifest and passes when the check fails with the fault
expected. Usage: expect_refusal.py MANIFEST EXPECTED_TEXT"""

import pathlib
import subprocess
import sys

manifest, expected = sys.argv[1], sys.argv[2]
checker = pathlib.Path(__file__).resolve().parent.parent / "check_modules.py"
run = subprocess.run([sys.executable, str(checker), manifest], capture_output=True, text=True)
print(run.stdout, run.stderr, sep="")
if run.returncode != 1:
    sys.exit(f"FAIL: the check exited with {run.returncode}, not 1, for {manifest}")
if expected not in run.stdout:
    sys.exit(f"FAIL: the check did not report \"{expected}\" for {manifest}")
print(f"ok: refused with \"{expected}\"")
