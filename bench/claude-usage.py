#!/usr/bin/env python3
"""Processor time and memory of a terminal and, apart, of the processes it
started, over a stretch, from /proc only.

    bench/claude-usage.py <seconds> <pid>... [-- <other pid>...]

The pids before "--" are the terminal (Talvomat's one process, or every
alacritty window's): their user and system time over the stretch (all
threads) as a share of one core, and their resident memory at its end.
Their descendants (the `claude` processes and what those run) are counted
apart: the processes alive at both ends of the stretch, their time and their
resident memory summed. Pids after "--" (the X server) are reported one by
one. Prints one line of name=value pairs.
"""
import os
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def stat(pid):
    """(parent pid, CPU seconds) of the process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            fields = file.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    # fields[0] is the state (field 3); the parent is field 4, utime and
    # stime fields 14 and 15.
    return int(fields[1]), (int(fields[11]) + int(fields[12])) / TICK


def resident(pid):
    """Resident memory in bytes, or 0 once the process is gone."""
    try:
        with open(f"/proc/{pid}/statm") as file:
            return int(file.read().split()[1]) * PAGE
    except (FileNotFoundError, ProcessLookupError):
        return 0


def descendants(roots):
    """Every process below the given ones, with its CPU seconds."""
    parents, times = {}, {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            found = stat(int(entry))
            if found:
                parents[int(entry)], times[int(entry)] = found
    below = {}
    for pid in parents:
        walk, seen = parents[pid], 0
        while walk > 1 and walk not in roots and seen < 64:
            walk, seen = parents.get(walk, 0), seen + 1
        if walk in roots and pid not in roots:
            below[pid] = times[pid]
    return below


def main():
    arguments = sys.argv[1:]
    seconds = float(arguments.pop(0))
    others = []
    if "--" in arguments:
        others = [int(p) for p in arguments[arguments.index("--") + 1:]]
        arguments = arguments[:arguments.index("--")]
    terminal = [int(p) for p in arguments]
    roots = set(terminal)

    def cpu(pids):
        return sum((stat(p) or (0, 0))[1] for p in pids)

    start = time.monotonic()
    terminal_before, others_before = cpu(terminal), [cpu([p]) for p in others]
    children_before = descendants(roots)
    time.sleep(seconds)
    terminal_after, others_after = cpu(terminal), [cpu([p]) for p in others]
    children_after = descendants(roots)
    took = time.monotonic() - start
    both = set(children_before) & set(children_after)
    children_cpu = sum(children_after[p] - children_before[p] for p in both)
    fields = {
        "seconds": f"{took:.1f}",
        "cpu_percent": f"{100 * (terminal_after - terminal_before) / took:.1f}",
        "rss_mib": f"{sum(resident(p) for p in terminal) / 2**20:.1f}",
        "children": str(len(both)),
        "children_cpu_percent": f"{100 * children_cpu / took:.1f}",
        "children_rss_mib": f"{sum(resident(p) for p in both) / 2**20:.0f}",
    }
    for i, pid in enumerate(others):
        fields[f"other{i}_cpu_percent"] = f"{100 * (others_after[i] - others_before[i]) / took:.1f}"
    print(" ".join(f"{k}={v}" for k, v in fields.items()))


if __name__ == "__main__":
    main()
