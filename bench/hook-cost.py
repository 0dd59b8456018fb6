#!/usr/bin/env python3
"""What hook messages cost the running application, measured from outside it
with nothing but the standard library and /proc.

The real Talvomat with a 20-session workspace; real talvomat-hook processes at
50 a second for a stretch of about 12 s (whole turns of every talking
session), ten of the sessions in turn, each going through a turn's hook
events and status lines with Claude Code's JSON on standard input, and the
lines Claude Code writes to the session's transcript appended before each
(one session's hooks one after the other, the sessions' side by side, as
Claude Code in the panes runs them). The plan (inputs, transcripts, lines)
is the one `bench_app_shell --paced` follows. The application's user and
system time from /proc/<pid>/stat (all its threads) over the stretch and the
second after it, less the same for a stretch in which the same processes send to a socket
nobody listens on, per message. Stretches in turns, nobody listening first.

    bench/hook-cost.py <Talvomat> <talvomat-hook> <bench_app_shell> [seconds = 12] [pairs = 3]
    bench/hook-cost.py <Talvomat> <talvomat-hook> <bench_app_shell> --memory [minutes = 15]

With --memory the same traffic runs without a pause for that many minutes
(BENCH_TALKING=12 gives twelve talking sessions) and the application's
resident memory (VmRSS, and RssAnon, the part no file backs) is printed each
half minute, then its growth over the last five minutes by a line fitted
through those samples, in kB a minute (goal: under 10). The transcripts grow
all the while, as a day's conversations do.

bench_app_shell only writes the home (`--write-home`: the workspace, the
`claude` the panes run, the transcripts, the hook inputs) and prints the
plan. Needs a display and a session bus: hook-pace.sh starts Xvfb, openbox and a bus and runs this beside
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


def memory_kb(pid):
    """Resident memory of the process and its anonymous part, in kB."""
    values = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "RssAnon"):
                values[key] = int(rest.split()[0])
    return values["VmRSS"], values["RssAnon"]


def slope_per_minute(samples):
    """kB a minute by least squares through (seconds, kB) samples."""
    n = len(samples)
    mean_t = sum(t for t, _ in samples) / n
    mean_v = sum(v for _, v in samples) / n
    spread = sum((t - mean_t) ** 2 for t, _ in samples)
    return 60 * sum((t - mean_t) * (v - mean_v) for t, v in samples) / spread if spread else 0.0


def main():
    app, hook, bench = sys.argv[1:4]
    minutes = None
    if len(sys.argv) > 4 and sys.argv[4] == "--memory":
        minutes = float(sys.argv[5]) if len(sys.argv) > 5 else 15
    seconds = int(sys.argv[4]) if len(sys.argv) > 4 and minutes is None else 12
    pairs = int(sys.argv[5]) if len(sys.argv) > 5 and minutes is None else 3
    home = tempfile.mkdtemp()
    application = None
    try:
        plan = subprocess.run([bench, "--write-home", home], check=True, capture_output=True,
                              text=True).stdout.splitlines()
        sessions = []  # (application session, transcript, [(mode, input, lines to append)])
        for line in plan:
            words = line.split()
            if words[0] == "session":
                sessions.append((words[1], words[2], []))
            elif words[0] == "step":
                lines = "" if words[4] == "-" else open(words[4]).read()
                sessions[int(words[1])][2].append((words[2], words[3], lines))
        steps = len(sessions[0][2])
        turn_of_all = len(sessions) * steps
        hooks = (seconds * RATE + turn_of_all - 1) // turn_of_all * turn_of_all
        written = 1_000_000_000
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
        # At least 5 s, and until a second passes with the application all
        # but idle (a large workspace makes its sidebar and panes for a while
        # after its frame).
        time.sleep(5)
        for _ in range(120):
            before = cpu_seconds(application.pid)
            time.sleep(1)
            if cpu_seconds(application.pid) - before < 0.03:
                break

        count = 0

        def stretch(target, length=hooks, settle=1):
            """The application's CPU seconds over the stretch and the second
            after it, and the seconds the hooks took."""
            nonlocal count, written
            before = cpu_seconds(application.pid)
            start = time.monotonic()
            running = [0] * len(sessions)
            for i in range(length):
                delay = start + i / RATE - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                s = count % len(sessions)
                session, transcript, turn = sessions[s]
                mode, source, lines = turn[count // len(sessions) % steps]
                if running[s]:
                    os.waitpid(running[s], 0)
                if lines:
                    if "@N@" in lines:
                        written += 1
                        lines = lines.replace("@N@", str(written))
                    with open(transcript, "a") as out:
                        out.write(lines)
                env = dict(environment, TALVOMAT_SESSION=session, TALVOMAT_SOCKET=target)
                running[s] = os.posix_spawn(hook, ["talvomat-hook", mode], env, file_actions=[
                    (os.POSIX_SPAWN_OPEN, 0, source, os.O_RDONLY, 0),
                    # The status line's text, which Claude Code shows.
                    (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)])
                count += 1
            for pid in running:
                if pid:
                    os.waitpid(pid, 0)
            took = time.monotonic() - start
            time.sleep(settle)
            return cpu_seconds(application.pid) - before, took

        if minutes is not None:
            # Half a minute of whole turns at a time, memory read after each.
            chunk = (30 * RATE + turn_of_all - 1) // turn_of_all * turn_of_all
            samples = []
            began = time.monotonic()
            print(f"memory under hook traffic: {len(sessions)} talking sessions, {RATE} hooks a second, "
                  f"{minutes:g} minutes, load {' '.join(open('/proc/loadavg').read().split()[:3])}", flush=True)
            rss, anon = memory_kb(application.pid)
            print(f"  0.0 min: VmRSS {rss} kB, RssAnon {anon} kB (before the traffic)", flush=True)
            while time.monotonic() - began < minutes * 60:
                stretch(socket, chunk, 0)
                at = time.monotonic() - began
                rss, anon = memory_kb(application.pid)
                samples.append((at, rss, anon))
                print(f"{at / 60:5.1f} min: VmRSS {rss} kB, RssAnon {anon} kB, {count} hooks, "
                      f"load {open('/proc/loadavg').read().split()[0]}", flush=True)
            last = [s for s in samples if s[0] >= samples[-1][0] - 300]
            print(f"memory: {count} hooks; over the last {(last[-1][0] - last[0][0]) / 60:.1f} minutes VmRSS "
                  f"{slope_per_minute([(t, r) for t, r, _ in last]):+.1f} kB a minute, RssAnon "
                  f"{slope_per_minute([(t, a) for t, _, a in last]):+.1f} kB a minute "
                  f"({samples[0][1]} -> {samples[-1][1]} kB from the first sample to the last)", flush=True)
            return

        results = []
        for pair in range(1, pairs + 1):
            load = " ".join(open("/proc/loadavg").read().split()[:2])
            deaf, deaf_took = stretch(f"{home}/nobody.sock")
            busy, busy_took = stretch(socket)
            ms = (busy - deaf) / hooks * 1000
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
