#!/usr/bin/env python3
"""What hook messages cost the running application, measured from outside it
with nothing but the standard library and /proc.

The real Talvomat with a 20-session workspace; real talvomat-hook processes at
50 a second for a stretch of 12 s, the sessions in turn, each going through a
turn's events with Claude Code's JSON for the event on standard input (one
session's hooks one after the other, the sessions' side by side, as Claude
Code in 20 panes runs them). The application's user and system time from
/proc/<pid>/stat (all its threads) over the stretch and the second after it,
less the same for a stretch in which the same processes send to a socket
nobody listens on, per message. Stretches in turns, nobody listening first.

    bench/hook-cost.py <Talvomat> <talvomat-hook> <bench_app_shell> [seconds = 12] [pairs = 3]

bench_app_shell only writes the home (`--write-home`: the workspace, the
`claude` the panes run, the hook inputs). Needs a display and a session bus:
hook-pace.sh starts Xvfb, openbox and a bus and runs this beside
`bench_app_shell --paced`.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RATE = 50


def cpu_seconds(pid):
    """User and system time of the process, all its threads, in seconds."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # fields[0] is the state (field 3): utime and stime are fields 14 and 15.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    app, hook, bench = sys.argv[1:4]
    seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 12
    pairs = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    home = tempfile.mkdtemp()
    application = None
    try:
        sessions = subprocess.run([bench, "--write-home", home], check=True, capture_output=True,
                                  text=True).stdout.split()
        inputs = [os.path.join(home, f"hook-{i}.json") for i in range(5)]
        environment = {k: v for k, v in os.environ.items() if not k.startswith("TALVOMAT_")}
        environment.update(HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                           PATH=f"{home}/bin:{os.environ['PATH']}")
        socket = f"{home}/data/Talvomat/bridge.sock"
        with open(f"{home}/talvomat.log", "w") as log:
            application = subprocess.Popen([app], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                           env=environment)
        for _ in range(300):
            if os.path.exists(socket) or application.poll() is not None:
                break
            time.sleep(0.1)
        if not os.path.exists(socket):
            sys.exit("Talvomat did not start listening: " + open(f"{home}/talvomat.log").read())
        time.sleep(5)

        count = 0

        def stretch(target):
            """The application's CPU seconds over the stretch and the second
            after it, and the seconds the hooks took."""
            nonlocal count
            before = cpu_seconds(application.pid)
            start = time.monotonic()
            running = [0] * len(sessions)
            for i in range(seconds * RATE):
                delay = start + i / RATE - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                s = count % len(sessions)
                if running[s]:
                    os.waitpid(running[s], 0)
                env = dict(environment, TALVOMAT_SESSION=sessions[s], TALVOMAT_SOCKET=target)
                running[s] = os.posix_spawn(hook, ["talvomat-hook", "event"], env, file_actions=[
                    (os.POSIX_SPAWN_OPEN, 0, inputs[count // len(sessions) % 5], os.O_RDONLY, 0)])
                count += 1
            for pid in running:
                if pid:
                    os.waitpid(pid, 0)
            took = time.monotonic() - start
            time.sleep(1)
            return cpu_seconds(application.pid) - before, took

        results = []
        for pair in range(1, pairs + 1):
            load = " ".join(open("/proc/loadavg").read().split()[:2])
            deaf, deaf_took = stretch(f"{home}/nobody.sock")
            busy, busy_took = stretch(socket)
            ms = (busy - deaf) / (seconds * RATE) * 1000
            results.append(ms)
            print(f"outside pair {pair} (load {load}): Talvomat CPU {busy:.2f} s listening, {deaf:.2f} s nobody "
                  f"listening (stretches of {busy_took:.1f} and {deaf_took:.1f} s); {ms:.3f} ms per message",
                  flush=True)
        results.sort()
        print(f"outside: CPU per message min {results[0]:.3f} / median {results[len(results) // 2]:.3f} / "
              f"max {results[-1]:.3f} ms")
    finally:
        if application and application.poll() is None:
            application.send_signal(signal.SIGTERM)
            application.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
