#!/usr/bin/env python3
"""Records one real Claude Code session as a replay fixture for the fake
`claude` of the application's tests (Tests/Talvomat/FakeClaude/Session.h):
what it wrote to its terminal, the hooks it ran (with their JSON) and the
user and assistant lines it appended to its transcript, in the order seen,
and the keys sent. Run by hand, never in CI.

    scripts/record-claude-fixture.py CLAUDE OUTDIR SCENARIO [title-off] [columns=N]

CLAUDE is Claude Code's native program (npm install @anthropic-ai/claude-code
in a scratch folder gives node_modules/@anthropic-ai/claude-code-linux-x64/
claude). It runs in a 120 x 40 pseudo-terminal (N columns with columns=N),
in a sandbox home, against a
loopback stand-in for the Messages API started here: a prompt holding "wait20"
is answered after 20 s, one holding "first20" at once but with its first word
20 s later, one holding "ask" with an AskUserQuestion call (and a
short text once answered), any other with a short text; every answer counts
1,200 input and 25 output tokens. "title-off" sets
CLAUDE_CODE_DISABLE_TERMINAL_TITLE=1.

Scenarios: esc-first-turn (prompt "hello wait20", Esc two seconds after
Enter), esc-first-word (prompt "hello first20", Esc two seconds after Enter,
while the answer has begun and its first word has not come) and ask-question
(prompt "ask", Enter at the question). Python's standard library only.
"""
import fcntl
import json
import os
import pty
import select
import shutil
import struct
import sys
import tempfile
import termios
import threading
import time
from http.server import ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
from loopback_api import ApiHandler  # noqa: E402

QUESTION = {"questions": [{"question": "Który kolor przycisku wybrać na stronie głównej?", "header": "Kolor",
                           "multiSelect": False,
                           "options": [{"label": "Czerwony", "description": "Wyraźny"},
                                       {"label": "Niebieski", "description": "Spokojny"}]}]}
USAGE = {"input_tokens": 1200, "cache_creation_input_tokens": 0, "cache_read_input_tokens": 0, "output_tokens": 25}
counter = [int(time.time() * 1000)]


def last_user_text(body):
    """The last user message's text, and whether it answers a tool call."""
    for message in reversed(body.get("messages") or []):
        if message.get("role") != "user":
            continue
        content = message.get("content")
        if isinstance(content, str):
            return content, False
        blocks = content or []
        return (" ".join(b.get("text", "") for b in blocks if b.get("type") == "text"),
                any(b.get("type") == "tool_result" for b in blocks))
    return "", False


class Api(ApiHandler):
    def do_POST(self):
        body = self.read_body()
        if "count_tokens" in self.path:
            return self.send_json(200, {"input_tokens": 10})
        text, answered = last_user_text(body)
        counter[0] += 1
        ident, model = f"msg_{counter[0]}", body.get("model", "claude")
        block = ("text", "Gotowe.")
        if body.get("tools"):  # the main loop's request
            if "wait20" in text and not answered:
                time.sleep(20)
            block = ("tool", QUESTION) if "ask" in text and not answered else ("text", "Oto odpowiedź testowa z atrapy.")
        tool = {"type": "tool_use", "id": "toolu_" + ident[4:], "name": "AskUserQuestion"}
        if not body.get("stream"):
            content = [{"type": "text", "text": block[1]} if block[0] == "text" else dict(tool, input=block[1])]
            return self.send_json(200, {"id": ident, "type": "message", "role": "assistant", "model": model,
                                        "content": content, "stop_reason": "end_turn", "stop_sequence": None,
                                        "usage": USAGE})
        self.start_events()
        try:
            self.event("message_start", {"type": "message_start", "message": {
                "id": ident, "type": "message", "role": "assistant", "model": model, "content": [],
                "stop_reason": None, "stop_sequence": None, "usage": dict(USAGE, output_tokens=1)}})
            if body.get("tools") and "first20" in text and not answered:
                time.sleep(20)
            if block[0] == "text":
                self.event("content_block_start", {"type": "content_block_start", "index": 0,
                                                   "content_block": {"type": "text", "text": ""}})
                for word in block[1].split(" "):
                    self.event("content_block_delta", {"type": "content_block_delta", "index": 0,
                                                       "delta": {"type": "text_delta", "text": word + " "}})
                    time.sleep(0.05)
            else:
                self.event("content_block_start", {"type": "content_block_start", "index": 0,
                                                   "content_block": dict(tool, input={})})
                self.event("content_block_delta", {"type": "content_block_delta", "index": 0, "delta": {
                    "type": "input_json_delta", "partial_json": json.dumps(block[1])}})
            self.event("content_block_stop", {"type": "content_block_stop", "index": 0})
            self.event("message_delta", {"type": "message_delta", "usage": {"output_tokens": 25}, "delta": {
                "stop_reason": "end_turn" if block[0] == "text" else "tool_use", "stop_sequence": None}})
            self.event("message_stop", {"type": "message_stop"})
        except (BrokenPipeError, ConnectionResetError):
            pass  # Esc


class Recording:
    """The session's pieces in the order they were seen."""

    def __init__(self, fd, hooklog, home):
        self.fd, self.hooklog, self.home = fd, hooklog, home
        self.entries, self.pending, self.screen = [], bytearray(), bytearray()
        self.hook_offset = self.transcript_offset = 0
        self.transcript_rest = b""

    def flush(self):
        if self.pending:
            self.entries.append(("pane", bytes(self.pending)))
            self.pending = bytearray()

    def transcript(self):
        root = os.path.join(self.home, ".claude", "projects")
        for folder, _, files in os.walk(root):
            for name in files:
                if name.endswith(".jsonl"):
                    return os.path.join(folder, name)
        return None

    def poll(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if select.select([self.fd], [], [], 0.01)[0]:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    return
                self.pending.extend(data)
                self.screen.extend(data)
            with open(self.hooklog, "rb") as log:
                log.seek(self.hook_offset)
                chunk = log.read()
            while b"\n" in chunk:
                line, chunk = chunk.split(b"\n", 1)
                self.hook_offset += len(line) + 1
                self.flush()
                self.entries.append(("hook", json.loads(line)))
            path = self.transcript()
            if path:
                with open(path, "rb") as file:
                    file.seek(self.transcript_offset)
                    more = file.read()
                self.transcript_offset += len(more)
                self.transcript_rest += more
                while b"\n" in self.transcript_rest:
                    line, self.transcript_rest = self.transcript_rest.split(b"\n", 1)
                    self.flush()
                    self.entries.append(("transcript", line.decode()))

    def until(self, seen, timeout=30):
        end = time.time() + timeout
        while time.time() < end and not seen():
            self.poll(0.05)
        if not seen():
            sys.exit("timed out")

    def hook_seen(self, *events):
        return any(kind == "hook" and value.get("hook_event_name") in events for kind, value in self.entries)

    def type(self, text):
        for character in text:
            os.write(self.fd, character.encode())
            self.poll(0.03)

    def key(self, hexbytes):
        self.flush()
        self.entries.append(("key", hexbytes))
        os.write(self.fd, bytes.fromhex(hexbytes))


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    claude, out, scenario = sys.argv[1], sys.argv[2], sys.argv[3]
    base = tempfile.mkdtemp(prefix="claude-fixture-")
    home, project = os.path.join(base, "home"), os.path.join(base, "proj")
    os.makedirs(os.path.join(home, ".claude"))
    os.makedirs(project)
    key = "sk-ant-api03-" + "x" * 80
    with open(os.path.join(home, ".claude.json"), "w") as config:
        json.dump({"hasCompletedOnboarding": True, "customApiKeyResponses": {"approved": [key[-20:]], "rejected": []},
                   "projects": {project: {"hasTrustDialogAccepted": True, "hasCompletedProjectOnboarding": True}}},
                  config)
    hooklog = os.path.join(base, "hooks.log")
    open(hooklog, "w").close()
    command = "python3 -c 'import sys; open(sys.argv[1], \"a\").write(sys.stdin.read().strip() + chr(10))' " + hooklog
    tools = ("PreToolUse", "PostToolUse", "PostToolUseFailure", "PermissionDenied", "PermissionRequest")
    hooks = {event: [dict({"hooks": [{"type": "command", "command": command, "timeout": 5}]},
                          **({"matcher": "*"} if event in tools else {}))]
             for event in ("SessionStart", "UserPromptSubmit", "Notification", "Stop", "StopFailure") + tools}
    settings = os.path.join(base, "settings.json")
    with open(settings, "w") as file:
        json.dump({"hooks": hooks}, file)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Api)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    environment = {"HOME": home, "PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "LANG": "C.UTF-8",
                   "COLORTERM": "truecolor", "ANTHROPIC_API_KEY": key,
                   "ANTHROPIC_BASE_URL": "http://127.0.0.1:%d" % server.server_address[1],
                   "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1"}
    if "title-off" in sys.argv[4:]:
        environment["CLAUDE_CODE_DISABLE_TERMINAL_TITLE"] = "1"
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(project)
        os.execve(claude, [claude, "--settings", settings], environment)
    columns = next((int(a.split("=", 1)[1]) for a in sys.argv[4:] if a.startswith("columns=")), 120)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, columns, 0, 0))

    session = Recording(fd, hooklog, home)
    session.until(lambda: "\u2500".encode() in session.screen)
    session.poll(2)
    if scenario in ("esc-first-turn", "esc-first-word"):
        session.type("hello wait20" if scenario == "esc-first-turn" else "hello first20")
        session.poll(0.5)
        session.key("0d")
        session.poll(2)
        session.key("1b")
        session.poll(4)
    elif scenario == "ask-question":
        session.type("ask")
        session.poll(0.5)
        session.key("0d")
        session.until(lambda: session.hook_seen("PermissionRequest", "Notification"))
        session.poll(3)
        session.key("0d")
        session.until(lambda: session.hook_seen("Stop"))
        session.poll(3)
    else:
        sys.exit("unknown scenario " + scenario)
    session.poll(1)
    session.flush()
    os.kill(pid, 9)

    conversation = next((value.get("session_id") for kind, value in session.entries if kind == "hook"), "?")
    os.makedirs(out, exist_ok=True)
    lines, pieces = [], 0
    for kind, value in session.entries:
        if kind == "pane":
            pieces += 1
            name = "%02d.bin" % pieces
            with open(os.path.join(out, name), "wb") as file:
                file.write(value)
            lines.append("pane $FIXTURES/" + name)
        elif kind == "key":
            lines.append("key " + value)
        elif kind == "transcript":
            try:
                kept = json.loads(value).get("type") in ("user", "assistant")
            except ValueError:
                kept = False
            if kept:  # the rest (prompts, attachments, snapshots) only makes the fixture large
                lines.append("transcript " + value.replace(conversation, "$ID").replace(project, "$CWD"))
        else:
            rest = {k: v for k, v in value.items()
                    if k not in ("session_id", "transcript_path", "cwd", "hook_event_name")}
            text = json.dumps(rest, ensure_ascii=False, separators=(",", ":"))[1:-1]
            text = text.replace(conversation, "$ID").replace(project, "$CWD")
            lines.append("hook " + value["hook_event_name"] + " " + ("," + text if text else ""))
    with open(os.path.join(out, "script"), "w") as file:
        file.write("\n".join(lines) + "\n")
    shutil.rmtree(base, ignore_errors=True)
    print("recorded", len(lines), "lines into", out)


if __name__ == "__main__":
    main()
