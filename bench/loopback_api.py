"""What the loopback stand-ins for the Anthropic Messages API share
(bench/claude-mock.py, scripts/record-claude-fixture.py): a request handler
that reads a JSON body and answers in JSON or as server-sent events. Python's
standard library only."""
import json
from http.server import BaseHTTPRequestHandler


class ApiHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *arguments):
        pass

    def do_GET(self):
        self.send_json(404, {"type": "error", "error": {"type": "not_found_error", "message": "not here"}})

    def read_body(self):
        """The request's JSON object; an empty one when it is not JSON."""
        length = int(self.headers.get("content-length", 0))
        try:
            return json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            return {}

    def start_events(self):
        """The head of a streamed answer; the connection closes after it."""
        self.send_response(200)
        self.send_header("content-type", "text/event-stream")
        self.send_header("cache-control", "no-cache")
        self.send_header("connection", "close")
        self.end_headers()
        self.close_connection = True

    def event(self, kind, data):
        self.wfile.write(f"event: {kind}\ndata: {json.dumps(data)}\n\n".encode())
        self.wfile.flush()

    def send_json(self, status, data):
        payload = json.dumps(data).encode()
        self.send_response(status)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)
