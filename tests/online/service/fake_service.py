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
import base64
import hashlib
import json
import math
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from email import policy
from email.parser import BytesParser
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit, unquote

HOST = "127.0.0.1"


# ---------------------------------------------------------------------------
# Data of one session


class ServiceData:
    """Users, presets, packs, clips and files of one session, and its log."""

    def __init__(self, folder):
        self.lock = threading.RLock()
        self.folder = folder
        self.reset()

    def reset(self):
        with self.lock:
            self.users = []
            self.presets = []
            self.packs = []
            self.clips = []
            self.clip_packs = []
            self.news = []
            self.versions = []
            self.files = {}
            self.google_codes = {}
            self.fallback_file = None
            self.uploads = []
            self.page_size = 10
            self.log = []
            self.scripts = {}
            self.next_id = 5000
            shutil.rmtree(self.folder, ignore_errors=True)
            os.makedirs(self.folder, exist_ok=True)

    def new_id(self):
        with self.lock:
            self.next_id += 1
            return self.next_id

    def seed(self, data):
        with self.lock:
            for key in ("users", "presets", "packs", "clips", "clip_packs", "news", "versions"):
                for item in data.get(key, []):
                    getattr(self, key).append(dict(item))
            for path, content in data.get("files", {}).items():
                if isinstance(content, dict) and "base64" in content:
                    self.files[path.lstrip("/")] = base64.b64decode(content["base64"])
                elif isinstance(content, dict):
                    self.files[path.lstrip("/")] = content.get("text", "").encode("utf-8")
                else:
                    self.files[path.lstrip("/")] = str(content).encode("utf-8")
            self.google_codes.update(data.get("google_codes", {}))
            if "fallback_file" in data:
                self.fallback_file = str(data["fallback_file"]).encode("utf-8")
            if "page_size" in data:
                self.page_size = max(1, int(data["page_size"]))

    def add_script(self, script):
        with self.lock:
            self.scripts.setdefault(script.get("path", "").strip("/"), []).append(dict(script))

    def take_script(self, path):
        with self.lock:
            queue = self.scripts.get(path.strip("/"), [])
            if not queue:
                return None
            script = queue[0]
            times = int(script.get("times", 1))
            if times > 0:
                script["times"] = times - 1
                if times - 1 == 0:
                    queue.pop(0)
            return script

    def state(self):
        with self.lock:
            return {
                "users": self.users,
                "presets": [{k: v for k, v in p.items() if k != "content"} for p in self.presets],
                "clips": self.clips,
                "uploads": self.uploads,
            }

    # lookups -----------------------------------------------------------

    def user_by_email(self, email):
        if not email:
            return None
        for u in self.users:
            if u.get("email", "").lower() == email.lower():
                return u
        return None

    def user_by_id(self, user_id):
        for u in self.users:
            if str(u.get("id")) == str(user_id):
                return u
        return None

    def preset_by_id(self, preset_id):
        for p in self.presets:
            if str(p.get("id")) == str(preset_id):
                return p
        return None

    def clip_by_id(self, clip_id):
        for c in self.clips:
            if str(c.get("id")) == str(clip_id):
                return c
        return None


# ---------------------------------------------------------------------------
# Request decoding


def decode_body(content_type, body):
    """Returns (encoding, fields, files) of a request body."""
    content_type = content_type or ""
    if content_type.startswith("multipart/form-data"):
        message = BytesParser(policy=policy.HTTP).parsebytes(
            b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
        fields, files = [], []
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            filename = part.get_param("filename", header="content-disposition")
            payload = part.get_payload(decode=True) or b""
            if filename is None:
                fields.append([name, payload.decode("utf-8", "replace")])
            else:
                entry = {
                    "name": name,
                    "filename": filename,
                    # As sent: the parser would make a malformed type "text/plain".
                    "content_type": str(part.get("Content-Type", "")),
                    "size": len(payload),
                    "sha256": hashlib.sha256(payload).hexdigest(),
                    "base64": base64.b64encode(payload).decode("ascii") if len(payload) <= 65536 else "",
                    "data": payload,
                }
                files.append(entry)
        return "multipart", fields, files
    if body:
        text = body.decode("utf-8", "replace")
        return "form", [list(p) for p in parse_qsl(text, keep_blank_values=True)], []
    return "none", [], []


def field(fields, name, default=None):
    for key, value in fields:
        if key == name:
            return value
    return default


def page_of(items, page, page_size):
    pages = max(1, math.ceil(len(items) / page_size))
    page = max(1, page)
    start = (page - 1) * page_size
    return items[start:start + page_size], {"page": page, "pages": pages, "total": len(items)}


def to_int(text, default=0):
    try:
        return int(float(text))
    except (TypeError, ValueError):
        return default


def number(value):
    """A whole number as an integer, so replies carry 20 rather than 20.0."""
    return int(value) if float(value).is_integer() else float(value)


def to_float(text, default=0.0):
    try:
        return float(text)
    except (TypeError, ValueError):
        return default


# ---------------------------------------------------------------------------
# Endpoints


class Endpoints:
    """Replies of the service's endpoints, as JSON values (or bytes for files)."""

    def __init__(self, data, base):
        self.data = data
        self.base = base

    def link(self, path):
        return self.base + path.lstrip("/") if path else ""

    def public_user(self, user):
        hidden = ("password", "owned_presets", "owned_clips")
        result = {k: v for k, v in user.items() if k not in hidden}
        result["userId"] = user.get("id")
        return result

    def preset_record(self, preset, user):
        record = {k: v for k, v in preset.items() if k != "content"}
        record["owned"] = bool(user and preset.get("id") in user.get("owned_presets", [])) \
            or float(preset.get("price", 0)) == 0
        return record

    def clip_record(self, clip, user, ask_owned=False):
        record = {k: v for k, v in clip.items() if k not in ("preview_path", "download_path")}
        owned = bool(user and clip.get("id") in user.get("owned_clips", [])) or float(clip.get("price", 0)) == 0
        record["owned"] = owned
        record["preview_link"] = self.link(clip.get("preview_path", ""))
        if owned:
            record["download_link"] = self.link(clip.get("download_path", ""))
        return record

    # account ---------------------------------------------------------

    def customer_register(self, f, files):
        email = field(f, "email", "")
        if not email or self.data.user_by_email(email):
            return {"error_message": "Email already registered" if email else "Email missing"}
        user = {"id": self.data.new_id(), "email": email, "password": field(f, "password", ""),
                "user_name": field(f, "user_name", ""), "balance": 0}
        self.data.users.append(user)
        return self.public_user(user)

    def customer_login(self, f, files):
        user = self.data.user_by_email(field(f, "email", ""))
        if user is None or user.get("password") != field(f, "password", ""):
            return {"error_message": "Invalid email or password"}
        return self.public_user(user)

    def customer_google_login(self, f, files):
        email = self.data.google_codes.get(field(f, "code", ""))
        user = self.data.user_by_email(email)
        if user is None:
            return {"error_message": "Invalid code"}
        return self.public_user(user)

    def registration_get_user_info(self, f, files):
        user = None
        if field(f, "user_id") is not None:
            user = self.data.user_by_id(field(f, "user_id"))
        elif field(f, "user_email") is not None:
            user = self.data.user_by_email(field(f, "user_email"))
        if user is None:
            return {"error_message": "User not found"}
        return self.public_user(user)

    def registration_set_user_info(self, f, files):
        user = self.data.user_by_email(field(f, "user_email", ""))
        if user is None:
            return {"error_message": "User not found"}
        for key, value in f:
            if key not in ("user_email", "id", "email", "password", "balance"):
                user[key] = value
        return {"success": True}

    def registration_upload_profile_image(self, f, files):
        user = self.data.user_by_email(field(f, "user_email", ""))
        if user is None:
            return {"errorMessage": "User not found"}
        path = "API/Media/profiles/%s.jpeg" % user["id"]
        if files:
            self.data.files[path] = files[0]["data"]
        user["profile_image"] = self.link(path)
        return {"profile_image": user["profile_image"]}

    def send_error_email(self, f, files):
        return {"success": True}

    # presets ---------------------------------------------------------

    def presets_get_preset(self, f, files):
        user = self.data.user_by_email(field(f, "user_email", ""))
        preset = None
        if field(f, "preset_id") is not None:
            preset = self.data.preset_by_id(field(f, "preset_id"))
        else:
            name = field(f, "preset_name", "").lower()
            product = field(f, "product_name", "")
            for p in self.data.presets:
                if p.get("name", "").lower() == name and p.get("product_name") == product:
                    preset = p
                    break
        if preset is None:
            return {"error_message": "Preset not found"}
        return {"preset": self.preset_record(preset, user)}

    def presets_get_presets(self, f, files):
        user = self.data.user_by_email(field(f, "user_email", ""))
        product = field(f, "product_name")
        pack_id = field(f, "pack_id")
        search = (field(f, "search", "") or "").lower()
        owned_only = field(f, "owned_only") == "1"
        found = []
        for p in self.data.presets:
            if product is not None and p.get("product_name") != product:
                continue
            if pack_id is not None and str(p.get("pack_id")) != pack_id:
                continue
            if search and search not in p.get("name", "").lower():
                continue
            record = self.preset_record(p, user)
            if owned_only and not record["owned"]:
                continue
            found.append(record)
        items, pagination = page_of(found, to_int(field(f, "page", "1"), 1), self.data.page_size)
        return {"presets": items, "pagination": pagination}

    def presets_search_packs(self, f, files):
        product = field(f, "product_name")
        search = (field(f, "search", "") or "").lower()
        found = [dict(p) for p in self.data.packs
                 if (product is None or p.get("product_name") == product)
                 and (not search or search in p.get("name", "").lower())]
        items, pagination = page_of(found, to_int(field(f, "page", "1"), 1), self.data.page_size)
        return {"packs": items, "pagination": pagination}

    def presets_get_pack(self, f, files):
        pack = None
        if field(f, "id") is not None:
            pack = next((p for p in self.data.packs if str(p.get("id")) == field(f, "id")), None)
        else:
            name = field(f, "pack_name", "").lower()
            product = field(f, "product_name", "")
            pack = next((p for p in self.data.packs
                         if p.get("name", "").lower() == name and p.get("product_name") == product), None)
        if pack is None:
            return {"error_message": "Pack not found"}
        reply = dict(pack)
        reply["presets"] = [p.get("name") for p in self.data.presets if str(p.get("pack_id")) == str(pack.get("id"))
                            or (p.get("pack") == pack.get("name") and p.get("product_name") == pack.get("product_name"))]
        return reply

    def presets_download_preset(self, f, files):
        name = field(f, "preset_name", "").lower()
        product = field(f, "product_name", "")
        for p in self.data.presets:
            if p.get("name", "").lower() == name and p.get("product_name") == product:
                return p.get("content", "").encode("utf-8")
        return 404, {"error_message": "Preset not found"}

    def presets_upload_preset(self, f, files):
        user = self.data.user_by_email(field(f, "user_email", ""))
        if user is None:
            return {"error_message": "Not logged in"}
        preset = {k: v for k, v in f if k != "user_email"}
        preset["id"] = self.data.new_id()
        preset["userId"] = user.get("id")
        if files:
            preset["content"] = files[0]["data"].decode("utf-8", "replace")
        self.data.presets.append(preset)
        return {"preset": {k: v for k, v in preset.items() if k != "content"}}

    def presets_purchase(self, f, files):
        user = self.data.user_by_id(field(f, "user_id"))
        preset = self.data.preset_by_id(field(f, "preset_id"))
        if user is None or preset is None:
            return {"error_message": "Unknown user or preset"}
        owned = user.setdefault("owned_presets", [])
        if preset["id"] in owned:
            return {"error_message": "Already Owned"}
        price = float(preset.get("price", 0))
        if float(user.get("balance", 0)) < price:
            return {"error_message": "Insufficient Balance"}
        user["balance"] = number(float(user.get("balance", 0)) - price)
        owned.append(preset["id"])
        return {"preset_id": preset["id"], "owned": True, "balance": user["balance"]}

    def presets_pack_update(self, f, files):
        return self.pack_update(f, files)

    # clips -----------------------------------------------------------

    def clip_purchase(self, f, files):
        user = self.data.user_by_id(field(f, "user_id"))
        clip = self.data.clip_by_id(field(f, "clip_id"))
        if user is None or clip is None:
            return {"error_message": "Unknown user or clip"}
        owned = user.setdefault("owned_clips", [])
        if clip["id"] in owned:
            return {"error_message": "Already Owned"}
        price = float(clip.get("price", 0))
        if float(user.get("balance", 0)) < price:
            return {"error_message": "Insufficient Balance"}
        user["balance"] = number(float(user.get("balance", 0)) - price)
        owned.append(clip["id"])
        return {"clip_id": clip["id"], "owned": True, "balance": user["balance"]}

    def clip_get_audio_info(self, f, files):
        user = self.data.user_by_email(field(f, "email", ""))
        clip = None
        if field(f, "id") is not None:
            clip = self.data.clip_by_id(field(f, "id"))
        elif field(f, "filename") is not None:
            wanted = field(f, "filename").lower()
            clip = next((c for c in self.data.clips if c.get("filename", "").lower() == wanted), None)
        if clip is None:
            return {"error_message": "Clip not found"}
        return self.clip_record(clip, user)

    def clip_get_pack_info(self, f, files):
        pack = None
        if field(f, "id") is not None:
            pack = next((p for p in self.data.clip_packs if str(p.get("id")) == field(f, "id")), None)
        else:
            wanted = field(f, "name", "").lower()
            pack = next((p for p in self.data.clip_packs if p.get("name", "").lower() == wanted), None)
        if pack is None:
            return {"error_message": "Pack not found"}
        reply = dict(pack)
        reply["clips"] = [self.clip_record(c, None) for c in self.data.clips
                          if str(c.get("pack_id")) == str(pack.get("id"))]
        return reply

    def clip_search_packs(self, f, files):
        search = (field(f, "search", "") or "").lower()
        found = [dict(p) for p in self.data.clip_packs if not search or search in p.get("name", "").lower()]
        items, pagination = page_of(found, to_int(field(f, "page", "1"), 1), self.data.page_size)
        return {"packs": items, "pagination": pagination}

    def audioclip_search_audio(self, f, files):
        user = self.data.user_by_email(field(f, "email", ""))
        search = (field(f, "search", "") or "").lower()
        pack_id = field(f, "pack_id", field(f, "pack"))
        low = to_float(field(f, "bpm_low"), 0.0)
        high = to_float(field(f, "bpm_high"), 0.0)
        found = []
        for c in self.data.clips:
            if search and search not in c.get("name", "").lower():
                continue
            if pack_id is not None and str(c.get("pack_id")) != pack_id:
                continue
            bpm = float(c.get("bpm", 0))
            if low and bpm < low or high and bpm > high:
                continue
            found.append(self.clip_record(c, user))
        items, pagination = page_of(found, to_int(field(f, "page", "1"), 1), self.data.page_size)
        return {"clips": items, "pagination": pagination}

    def clips_pack_update(self, f, files):
        return self.pack_update(f, files)

    def pack_update(self, f, files):
        if files:
            self.data.uploads.append({"id": field(f, "id"), "name": files[0]["name"], "size": files[0]["size"]})
        return {"success": True}

    # news, versions, reports -----------------------------------------

    def updates_get_all_current_versions(self, f, files):
        return list(self.data.versions)

    def marketing_get_news(self, f, files):
        return list(self.data.news)

    def usage_start_session(self, f, files):
        return {"success": True}

    def crashlogs_report_crash(self, f, files):
        if files:
            self.data.uploads.append({"name": files[0]["name"], "size": files[0]["size"]})
        return {"success": True}


ROUTES = {path: getattr(Endpoints, path.rstrip("/").replace("/", "_")) for path in (
    "customer/register/", "customer/login/", "customer/google_login/",
    "registration/get_user_info/", "registration/set_user_info/", "registration/upload_profile_image/",
    "send_error_email/",
    "presets/get_preset/", "presets/get_presets/", "presets/search_packs/", "presets/get_pack/",
    "presets/download_preset/", "presets/upload_preset/", "presets/purchase/", "presets/pack/update/",
    "clip/purchase/", "clip/get_audio_info/", "clip/get_pack_info/", "clip/search_packs/",
    "audioclip/search_audio/", "clips/pack/update/",
    "updates/get_all_current_versions/", "marketing/get_news/",
    "usage/start_session/", "crashlogs/report_crash/")}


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
                self.control(path[len("__test/"):].strip("/"), body)
                return

            self.service(method, path, split.query, body)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            self.close_connection = True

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
