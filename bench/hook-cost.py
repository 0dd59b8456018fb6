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


def main():
    app, hook, bench = sys.argv[1:4]
    seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 12
    pairs = int(sys.argv[5]) if len(sys.argv) > 5 else 3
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
        time.sleep(5)

        count = 0

        def stretch(target):
            """The application's CPU seconds over the stretch and the second
            after it, and the seconds the hooks took."""
            nonlocal count, written
            before = cpu_seconds(application.pid)
            start = time.monotonic()
            running = [0] * len(sessions)
            for i in range(hooks):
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
            time.sleep(1)
            return cpu_seconds(application.pid) - before, took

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
