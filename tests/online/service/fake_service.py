#!/usr/bin/env python3
"""A stand-in of the web service for the tests, bound to 127.0.0.1 only.

It answers every endpoint the client sends with replies carrying the keys the
client and its owners read, keeps its data in a temporary folder, and logs
every request (method, path, ordered fields, files). Routes under /__test/
seed data, reset, return the log and script failures per path.

Each test asks the main server for a session of its own: a second server on
its own port with its own data and log, so tests running in parallel do not
see each other's requests.

    fake_service.py start --state-dir DIR   start in the background; DIR/port and DIR/pid
    fake_service.py stop --state-dir DIR    stop the one started there, by its process id
    fake_service.py serve --port-file FILE  run in the foreground (until SIGTERM or SIGINT)

Standard library only.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit, unquote

from service_data import ROUTES, Endpoints, ServiceData, decode_body
import service_browser  # noqa: F401,E402 (adds the browser's reply keys to ROUTES)
import service_library

service_library.register(ROUTES)
import service_account

HOST = "127.0.0.1"

# ---------------------------------------------------------------------------
# HTTP


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "StandIn/1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    # replies ---------------------------------------------------------

    def send_bytes(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def send_json(self, value, status=200):
        self.send_bytes(status, json.dumps(value).encode("utf-8"))

    # dispatch --------------------------------------------------------

    def handle_any(self, method):
        try:
            split = urlsplit(self.path)
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            path = unquote(split.path).lstrip("/")

            if path.startswith("__test/"):
                route = path[len("__test/"):].strip("/")
                if not service_account.control(self, route, split.query, body):
                    self.control(route, body)
                return

            self.service(method, path, split.query, body)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            self.close_connection = True
        except Exception as error:  # a fault of the stand-in: say so, never drop the request
            self.send_json({"error_message": "stand-in fault: %r" % error}, 500)

    def control(self, route, body):
        data = self.server.data
        request = json.loads(body.decode("utf-8")) if body else {}

        if route == "reset":
            data.reset()
            self.send_json({"ok": True})
        elif route == "seed":
            data.seed(request)
            self.send_json({"ok": True})
        elif route == "script":
            for script in request if isinstance(request, list) else [request]:
                data.add_script(script)
            self.send_json({"ok": True})
        elif route == "log":
            with data.lock:
                self.send_json(data.log)
        elif route == "state":
            self.send_json(data.state())
        elif route == "session/new" and self.server.sessions is not None:
            self.send_json({"port": self.server.sessions.open()})
        elif route == "session/close" and self.server.sessions is not None:
            self.server.sessions.close(int(request.get("port", 0)))
            self.send_json({"ok": True})
        else:
            self.send_json({"error_message": "unknown control route"}, 404)

    def service(self, method, path, query, body):
        data = self.server.data
        encoding, fields, files = decode_body(self.headers.get("Content-Type"), body)
        query_fields = [list(p) for p in parse_qsl(query, keep_blank_values=True)]

        entry = {
            "method": method,
            "path": path,
            "query": query_fields,
            "raw_query": query,
            "encoding": encoding,
            "fields": fields,
            "raw_body": body.decode("utf-8", "replace") if encoding == "form" else "",
            "files": [{k: v for k, v in f.items() if k != "data"} for f in files],
            "content_type": self.headers.get("Content-Type") or "",
            "headers": sorted(k.lower() for k in self.headers.keys()),
        }

        with data.lock:
            entry["index"] = len(data.log)
            data.log.append(entry)

        script = data.take_script(path)

        if script is not None:
            if self.apply_script(script):
                return

        handler = ROUTES.get(path)
        endpoints = Endpoints(data, "http://%s:%d/" % (HOST, self.server.server_address[1]))

        if handler is not None:
            with data.lock:
                reply = handler(endpoints, fields if method == "POST" else query_fields, files)
            if isinstance(reply, tuple):
                self.send_json(reply[1], reply[0])
            elif isinstance(reply, bytes):
                self.send_bytes(200, reply, "application/octet-stream")
            else:
                self.send_json(reply)
            return

        with data.lock:
            content = data.files.get(path, data.fallback_file)

        if content is not None and method == "GET":
            self.send_bytes(200, content, "application/octet-stream")
        else:
            self.send_json({"error_message": "Not found"}, 404)

    def apply_script(self, script):
        """Applies a scripted failure; True when the reply has been dealt with."""
        delay = float(script.get("delay", 0))
        if delay > 0:
            time.sleep(delay)

        if script.get("drop"):
            self.close_connection = True
            return True

        status = int(script.get("status", 200))

        if "location" in script:
            self.send_response(int(script.get("status", 302)))
            self.send_header("Location", script["location"])
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            return True

        if script.get("stall"):
            # Headers and a first part of the body, then nothing for a while.
            body = b"x" * 64
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body) + 1000))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            time.sleep(float(script["stall"]))
            self.close_connection = True
            return True

        if script.get("truncate"):
            body = b'{"truncated": "' + b"x" * 64
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body) + 1000))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True
            return True

        if script.get("bad_json"):
            self.send_bytes(status, b'{"broken": ')
            return True

        if "error_message" in script:
            self.send_json({"error_message": script["error_message"]}, status)
            return True

        if "body" in script:
            value = script["body"]
            raw = value.encode("utf-8") if isinstance(value, str) else json.dumps(value).encode("utf-8")
            self.send_bytes(status, raw)
            return True

        if status != 200:
            self.send_json({"error_message": "scripted status %d" % status}, status)
            return True

        return False


class ServiceServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # A client runs up to 32 downloads at once.
    request_queue_size = 128

    def __init__(self, folder, sessions=None):
        super().__init__((HOST, 0), Handler)
        self.data = ServiceData(folder)
        self.sessions = sessions


class Sessions:
    """The per-test servers made through the main server."""

    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.servers = {}

    def open(self):
        folder = tempfile.mkdtemp(prefix="session-", dir=self.folder)
        server = ServiceServer(folder)
        thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        thread.start()
        port = server.server_address[1]
        with self.lock:
            self.servers[port] = (server, thread)
        return port

    def close(self, port):
        with self.lock:
            entry = self.servers.pop(port, None)
        if entry is not None:
            server, thread = entry
            server.shutdown()
            server.server_close()
            thread.join(5)
            shutil.rmtree(server.data.folder, ignore_errors=True)

    def close_all(self):
        with self.lock:
            ports = list(self.servers)
        for port in ports:
            self.close(port)


# ---------------------------------------------------------------------------
# Process control


def write_file(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, path)


def serve(port_file, pid_file):
    folder = tempfile.mkdtemp(prefix="pixelgrind-service-")
    sessions = Sessions(folder)
    main = ServiceServer(os.path.join(folder, "main"), sessions)
    stop = threading.Event()

    def on_signal(signum, frame):
        stop.set()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    thread = threading.Thread(target=main.serve_forever, daemon=True)
    thread.start()

    if pid_file:
        write_file(pid_file, str(os.getpid()))
    write_file(port_file, str(main.server_address[1]))

    try:
        while not stop.wait(0.5):
            pass
    finally:
        for path in (port_file, pid_file):
            if path and os.path.exists(path):
                os.remove(path)
        sessions.close_all()
        main.shutdown()
        main.server_close()
        shutil.rmtree(folder, ignore_errors=True)


def is_our_process(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"fake_service.py" in f.read()
    except OSError:
        return False


def stop(state_dir):
    pid_file = os.path.join(state_dir, "pid")
    try:
        with open(pid_file) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return 0

    if is_our_process(pid):
        os.kill(pid, signal.SIGTERM)
        deadline = time.time() + 10
        while time.time() < deadline and is_our_process(pid):
            time.sleep(0.05)
        if is_our_process(pid):
            os.kill(pid, signal.SIGKILL)

    for name in ("pid", "port"):
        path = os.path.join(state_dir, name)
        if os.path.exists(path):
            os.remove(path)
    return 0


def start(state_dir):
    os.makedirs(state_dir, exist_ok=True)
    stop(state_dir)
    port_file = os.path.join(state_dir, "port")
    pid_file = os.path.join(state_dir, "pid")

    with open(os.path.join(state_dir, "service.log"), "w") as log:
        child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve",
                                  "--port-file", port_file, "--pid-file", pid_file],
                                 stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                 start_new_session=True)

    deadline = time.time() + 10
    while time.time() < deadline:
        if os.path.exists(port_file):
            print("stand-in listening on %s:%s (pid %d)" % (HOST, open(port_file).read().strip(), child.pid))
            return 0
        if child.poll() is not None:
            break
        time.sleep(0.05)

    print("the stand-in did not start", file=sys.stderr)
    if child.poll() is None:
        child.terminate()
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["start", "stop", "serve"])
    parser.add_argument("--state-dir")
    parser.add_argument("--port-file")
    parser.add_argument("--pid-file")
    args = parser.parse_args()

    if args.command == "serve":
        if not args.port_file:
            parser.error("serve needs --port-file")
        serve(args.port_file, args.pid_file)
        return 0

    if not args.state_dir:
        parser.error(args.command + " needs --state-dir")

    return start(args.state_dir) if args.command == "start" else stop(args.state_dir)


if __name__ == "__main__":
    sys.exit(main())
