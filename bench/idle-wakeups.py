#!/usr/bin/env python3
"""How often the idle application's GUI thread wakes, and what that costs,
measured from outside it with /proc.

The real Talvomat with a workspace of 20 idle Claude sessions (4 projects of
5; `projects` = 20 gives 100), written by `bench_app_shell --write-home`,
left alone for a while to settle; then over `seconds`: the GUI thread's
wake-ups (its context switches, /proc/<pid>/task/<pid>/status), its run time
(schedstat, nanoseconds) and the whole process's user and system time.

    bench/idle-wakeups.py <Talvomat> <bench_app_shell> [seconds = 60] [projects = 4] [settle = 20]

Needs a display and a session bus (as hook-cost.py: under hook-pace.sh's
Xvfb and openbox, or HOOK_PACE_DISPLAY=keep with one of your own).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def switches(pid):
    total = 0
    with open(f"/proc/{pid}/task/{pid}/status") as status:
        for line in status:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def run_ns(pid):
    with open(f"/proc/{pid}/task/{pid}/schedstat") as stat:
        return int(stat.read().split()[0])


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    app, bench = sys.argv[1:3]
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    projects = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    settle = int(sys.argv[5]) if len(sys.argv) > 5 else 20
    home = tempfile.mkdtemp()
    application = None
    try:
        environment = {k: v for k, v in os.environ.items() if not k.startswith("TALVOMAT_")}
        subprocess.run([bench, "--write-home", home], check=True, capture_output=True,
                       env=dict(environment, BENCH_PROJECTS=str(projects)))
        environment.update(HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                           PATH=f"{home}/bin:{os.environ['PATH']}")
        with open(f"{home}/talvomat.log", "w") as log:
            application = subprocess.Popen([app], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                           env=environment)
        time.sleep(settle)
        pid = application.pid
        load = " ".join(open("/proc/loadavg").read().split()[:2])
        before = (switches(pid), run_ns(pid), cpu_seconds(pid))
        time.sleep(seconds)
        after = (switches(pid), run_ns(pid), cpu_seconds(pid))
        wakes = after[0] - before[0]
        gui_ms = (after[1] - before[1]) / 1e6
        cpu = after[2] - before[2]
        print(f"idle {projects * 5} sessions, {seconds} s (load {load}): GUI thread {wakes * 60 / seconds:.1f} "
              f"wake-ups a minute, {gui_ms:.1f} ms run ({gui_ms / wakes if wakes else 0:.2f} ms a wake-up); "
              f"process {cpu * 1000:.0f} ms, {cpu / seconds * 100:.3f} % of a core")
    finally:
        if application and application.poll() is None:
            application.send_signal(signal.SIGTERM)
            application.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
