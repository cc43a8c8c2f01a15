#!/usr/bin/env python3
"""Times a command next to its yardstick, side by side, three times over.

    bench_side_by_side.py [--prepare CMD]... ROW GOAL RUNS QV_COMMAND [LABEL::]YARDSTICK_COMMAND...

A --prepare command runs before each run, untimed; given once per command
(in the same order), each runs before its own command's runs.

Each of the three rounds runs every command RUNS times through hyperfine in
one session (so a noisy neighbour weighs on all of them alike) and takes each
command's median; the round's ratio is qv's median over the yardstick's. The
row prints the median of the three ratios with their min and max, one row per
yardstick:

    ROW|<row> ÷ <yardstick's label, else its command>|<median>|<min>|<max>|<goal>

Lines starting with "ROW|" are what scripts/bench gathers into its table; the
rest is for reading.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

ROUNDS = 3


def main():
    args = sys.argv[1:]
    prepares = []
    while args[0] == "--prepare":
        prepares += ["--prepare", args[1]]
        args = args[2:]
    row, goal, runs, qv, *given = args
    labels = [y.split("::", 1)[0] if "::" in y else y for y in given]
    yardsticks = [y.split("::", 1)[1] if "::" in y else y for y in given]
    commands = [qv, *yardsticks]
    ratios = [[] for _ in yardsticks]
    with tempfile.TemporaryDirectory() as tmp:
        for round_ in range(ROUNDS):
            out = os.path.join(tmp, f"round-{round_}.json")
            line = ["hyperfine", "-N", "--style", "none", "--warmup", str(max(1, int(runs) // 10)), "--runs", runs,
                    "--export-json", out, *prepares]
            for command in commands:
                line += [command]
            subprocess.run(line, check=True, stdout=subprocess.DEVNULL)
            medians = [r["median"] for r in json.load(open(out))["results"]]
            print(f"  round {round_ + 1}: " + ", ".join(f"{c!r} {m * 1000:.2f} ms" for c, m in zip(commands, medians)))
            for i in range(len(yardsticks)):
                ratios[i].append(medians[0] / medians[i + 1])
    for label, values in zip(labels, ratios):
        print(f"ROW|{row} ÷ {label}|{statistics.median(values):.2f}|{min(values):.2f}|{max(values):.2f}|{goal}")


if __name__ == "__main__":
    main()
