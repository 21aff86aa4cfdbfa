"""Data and endpoints of the web service's stand-in (see fake_service.py).

ServiceData keeps one session's users, presets, packs, clips, files, request
log and scripted failures; Endpoints answers each endpoint of the service with
the reply keys the client and its owners read. Standard library only.
"""

import base64
import hashlib
import math
import os
import shutil
import threading
from email import policy
from email.parser import BytesParser
from urllib.parse import parse_qsl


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
