"""A client of the program's page bridge: operations are POSTed to /api/call/<Operation> with
their arguments as a JSON array and the page's token in a header; events stream from
/api/events."""
import http.client
import json
import threading
from dataclasses import dataclass

TOKEN_HEADER = "X-Brindlemoor-Token"


@dataclass(frozen=True)
class Reply:
    status: int
    body: bytes

    def json(self):
        return json.loads(self.body)


class BridgeError(AssertionError):
    """An operation answered with something other than 200."""


class Bridge:
    def __init__(self, page):
        self.page = page

    def _request(self, method, path, body=None, headers=None, seconds=60):
        connection = http.client.HTTPConnection("127.0.0.1", self.page.port, timeout=seconds)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return Reply(response.status, response.read())
        finally:
            connection.close()

    def get(self, path, seconds=10):
        return self._request("GET", path, seconds=seconds)

    def post(self, operation, arguments, *, with_token=True, seconds=60):
        """The raw reply of an operation; without the token when with_token is false."""
        headers = {"Content-Type": "application/json"}
        if with_token:
            headers[TOKEN_HEADER] = self.page.token
        return self._request("POST", f"/api/call/{operation}", json.dumps(arguments).encode(),
                             headers, seconds)

    def call(self, operation, *arguments, seconds=60):
        """The decoded answer of an operation that must succeed."""
        reply = self.post(operation, list(arguments), seconds=seconds)
        if reply.status != 200:
            raise BridgeError(f"{operation} answered {reply.status}: {reply.body[:300]!r}")
        return reply.json()

    def events(self):
        """Subscribes to the event stream; returns it once its headers are in."""
        return EventStream(self.page)


class EventStream:
    """The events the program sends while subscribed, collected by a reader thread as
    {"name": ..., "payload": ...} objects. The stream ends when the program does."""

    def __init__(self, page, seconds=30):
        self._connection = http.client.HTTPConnection("127.0.0.1", page.port, timeout=seconds)
        self._connection.request("GET", "/api/events", headers={TOKEN_HEADER: page.token})
        response = self._connection.getresponse()
        if response.status != 200:
            raise BridgeError(f"the event stream answered {response.status}")
        # The reader waits for as long as the stream lasts: it ends with the program, or with
        # close(), never on a quiet spell between events.
        self._connection.sock.settimeout(None)
        self._response = response
        self._lock = threading.Lock()
        self._events = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        try:
            for line in self._response:
                if line.startswith(b"data: "):
                    event = json.loads(line[len(b"data: "):])
                    with self._lock:
                        self._events.append(event)
        except (OSError, http.client.HTTPException, ValueError):
            pass  # the program ended or was killed

    def named(self, name):
        with self._lock:
            return [e["payload"] for e in self._events if e.get("name") == name]

    def close(self):
        self._connection.close()
