#!/usr/bin/env python3
"""The README's sample outputs, played and compared: a doc test, so that they cannot go stale.

A sample is an indented code block of the README whose lines begin with "$ ":
    $ cat example.txt          the lines up to the next "$ " are written to that file first
    $ krsim example.txt        the command runs (bash, in a folder of its own holding those files,
    <what it prints>           with sim/ and platform/ of the source tree beside them), and what it
                               prints must be the lines that follow
A line "..." stands for any number of lines; a line ending in " ..." for any line that begins with
what comes before it. Only samples of krsim and hid_decode are played (the build's own programs);
blocks of other commands (scripts that build) are listed as not played.

Usage: readme_samples.py --krsim PATH --hid-decode PATH README.md
Exit status 0 when every sample printed what the README says, 1 otherwise.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def blocks(text):
    """Every indented code block, as its lines without the indent, with its first line's number."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith("    ") and (i == 0 or lines[i - 1].strip() == ""):
            start = i
            block = []
            while i < len(lines) and (lines[i].startswith("    ") or lines[i].strip() == ""):
                block.append(lines[i][4:])
                i += 1
            while block and block[-1].strip() == "":
                block.pop()
            yield start + 1, block
        else:
            i += 1


def steps(block):
    """The block's commands, each with the lines after it."""
    out = []
    for line in block:
        if line.startswith("$ "):
            out.append([line[2:], []])
        elif out:
            out[-1][1].append(line)
    return out


def matches(expected, actual):
    """Whether the output lines match the expected ones, "..." standing for any lines."""
    def match(e, a):
        if e == len(expected):
            return a == len(actual)
        line = expected[e]
        if line.strip() == "...":
            return any(match(e + 1, k) for k in range(a, len(actual) + 1))
        if a == len(actual):
            return False
        if line.endswith(" ..."):
            ok = actual[a].startswith(line[:-4])
        else:
            ok = actual[a] == line
        return ok and match(e + 1, a + 1)
    return match(0, 0)


def play(source, tools, start, block):
    """None when the sample printed what it says, else what differs."""
    with tempfile.TemporaryDirectory(prefix="readme_sample.") as folder:
        bin_dir = os.path.join(folder, ".bin")
        os.mkdir(bin_dir)
        for name, path in tools.items():
            os.symlink(path, os.path.join(bin_dir, name))
        for part in ("sim", "platform", "config"):
            os.symlink(os.path.join(source, part), os.path.join(folder, part))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        env.pop("KR_SEED", None)
        for command, lines in steps(block):
            cat = re.fullmatch(r"cat (\S+)", command)
            if cat:
                with open(os.path.join(folder, cat.group(1)), "w") as f:
                    f.write("\n".join(lines) + "\n")
                continue
            run = subprocess.run(["bash", "-c", command], cwd=folder, env=env, capture_output=True, text=True)
            actual = run.stdout.rstrip("\n").split("\n") if run.stdout else []
            if not matches(lines, actual):
                return "line %d: $ %s\n  expected:\n%s\n  printed:\n%s" % (
                    start, command, "\n".join("    " + l for l in lines), "\n".join("    " + l for l in actual))
    return None


def main():
    parser = argparse.ArgumentParser(description="plays the README's sample outputs")
    parser.add_argument("--krsim", required=True)
    parser.add_argument("--hid-decode", required=True)
    parser.add_argument("readme")
    args = parser.parse_args()
    source = os.path.dirname(os.path.abspath(args.readme))
    tools = {"krsim": os.path.abspath(args.krsim), "hid_decode": os.path.abspath(args.hid_decode)}
    with open(args.readme) as f:
        text = f.read()
    played, failed = 0, 0
    for start, block in blocks(text):
        commands = [c for c, _ in steps(block)]
        if not commands:
            continue
        if not any(re.match(r"(krsim|hid_decode)\b", c) for c in commands):
            print("README line %d: not played ($ %s: it needs a build of its own)" % (start, commands[0]))
            continue
        played += 1
        problem = play(source, tools, start, block)
        if problem:
            failed += 1
            print("README " + problem)
        else:
            print("README line %d: $ %s: as the README says" % (start, commands[-1]))
    print("%d passed, %d failed" % (played - failed, failed))
    return 1 if failed or played == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
