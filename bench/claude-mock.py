#!/usr/bin/env python3
"""A loopback stand-in for the Anthropic Messages API, enough for the real
Claude Code to hold a conversation: every streamed request of the main loop
(one that offers tools) is answered with a long text sent word by word, every
other request (titles, topics, token counts) at once with a short one.

    bench/claude-mock.py [words = 3000] [ms per word = 50] [lifetime s = 1800]

Listens on 127.0.0.1 on a free port and prints that port on its first line;
ends by itself after the lifetime. MOCK_LOG=<file> appends one line per
request (path, model, whether streamed, whether it offered tools) and one
line at the end of each long answer. FIRST_WORD_MS=<ms> holds each long
answer's first word back that long after the answer has begun (Esc before
Claude's first word).
Python's standard library only.
"""
import json
import os
import sys
import threading
import time
from http.server import ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loopback_api import ApiHandler  # noqa: E402

WORDS = int(sys.argv[1]) if len(sys.argv) > 1 else 3000
DELAY = (int(sys.argv[2]) if len(sys.argv) > 2 else 50) / 1000
LIFETIME = int(sys.argv[3]) if len(sys.argv) > 3 else 1800
LOG = os.environ.get("MOCK_LOG")
FIRST_WORD = int(os.environ.get("FIRST_WORD_MS", "0")) / 1000

# Short lines with a blank line between them, as a reply of numbered points
# looks: the screen fills after a few seconds and the finished lines leave
# the part Claude Code redraws, as in a long answer.
VOCABULARY = ("Zmieniłem funkcję parseConfig w pliku src/config.ts, żeby zwracała błąd zamiast "
              "rzucać wyjątek; testy przechodzą. The renderer rewrites only the cells that changed "
              "since the last frame, so streamed text arrives in pieces: npm test passed, 42 files "
              "checked, 3 warnings left.").split()
PER_LINE = 9


def long_answer():
    """The answer as the pieces streamed, one word (and its separator) each."""
    pieces = []
    for i in range(WORDS):
        word = VOCABULARY[i % len(VOCABULARY)]
        if i % PER_LINE == 0:
            pieces.append(f"{i // PER_LINE + 1}. {word}")
        else:
            pieces.append(" " + word)
        if i % PER_LINE == PER_LINE - 1:
            pieces.append("\n\n")
    return pieces


LONG = long_answer()
SHORT = ["Gotowe."]


class Handler(ApiHandler):
    def do_POST(self):
        body = self.read_body()
        main = bool(body.get("tools"))
        if LOG:
            with open(LOG, "a") as log:
                log.write(f"{time.time():.3f} {self.path} {body.get('model')} stream={bool(body.get('stream'))} "
                          f"tools={main}\n")
        if "count_tokens" in self.path:
            return self.send_json(200, {"input_tokens": 10})
        pieces = LONG if main and body.get("stream") else SHORT
        model = body.get("model", "claude")
        if not body.get("stream"):
            return self.send_json(200, {
                "id": "msg_mock", "type": "message", "role": "assistant", "model": model,
                "content": [{"type": "text", "text": "".join(pieces)}], "stop_reason": "end_turn",
                "stop_sequence": None, "usage": {"input_tokens": 10, "output_tokens": len(pieces)}})
        self.start_events()
        try:
            self.event("message_start", {"type": "message_start", "message": {
                "id": "msg_mock", "type": "message", "role": "assistant", "model": model, "content": [],
                "stop_reason": None, "stop_sequence": None, "usage": {"input_tokens": 10, "output_tokens": 1}}})
            self.event("content_block_start", {"type": "content_block_start", "index": 0,
                                               "content_block": {"type": "text", "text": ""}})
            if len(pieces) > 1 and FIRST_WORD:
                time.sleep(FIRST_WORD)
            for piece in pieces:
                self.event("content_block_delta", {"type": "content_block_delta", "index": 0,
                                                   "delta": {"type": "text_delta", "text": piece}})
                if len(pieces) > 1 and piece != "\n\n":
                    time.sleep(DELAY)
            self.event("content_block_stop", {"type": "content_block_stop", "index": 0})
            self.event("message_delta", {"type": "message_delta", "delta": {"stop_reason": "end_turn",
                                                                            "stop_sequence": None},
                                         "usage": {"output_tokens": len(pieces)}})
            self.event("message_stop", {"type": "message_stop"})
            if LOG and len(pieces) > 1:
                with open(LOG, "a") as log:
                    log.write(f"{time.time():.3f} end of a long answer\n")
        except (BrokenPipeError, ConnectionResetError):
            pass  # the user pressed Esc, or the benchmark ended



def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Timer(LIFETIME, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
