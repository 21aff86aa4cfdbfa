"""The identity provider's side of the login, for the tests (127.0.0.1 only).

/__test/idp/authorize plays the provider's authorisation page: it checks
that the redirect address is a loopback one and answers at once with the
redirect a browser would follow, carrying the code and the state back.
/__test/idp/configure (POST {"code": ..., "extra": "k=v&..."}) sets the code
it hands out and extra fields it adds before the code; /__test/idp/requests
lists the authorisation requests it saw.
"""

import json
from urllib.parse import parse_qsl, quote, urlsplit


def _state(data):
    with data.lock:
        if not hasattr(data, "idp"):
            data.idp = {"code": "test-code", "extra": "", "requests": []}
        return data.idp


def control(handler, route, query, body):
    """Answers the routes under /__test/idp/; False for other routes."""
    if not route.startswith("idp/"):
        return False

    idp = _state(handler.server.data)

    if route == "idp/configure":
        request = json.loads(body.decode("utf-8")) if body else {}
        with handler.server.data.lock:
            idp["code"] = str(request.get("code", idp["code"]))
            idp["extra"] = str(request.get("extra", idp["extra"]))
        handler.send_json({"ok": True})
    elif route == "idp/requests":
        with handler.server.data.lock:
            handler.send_json(list(idp["requests"]))
    elif route == "idp/authorize":
        fields = dict(parse_qsl(query, keep_blank_values=True))
        with handler.server.data.lock:
            idp["requests"].append(fields)
        redirect = fields.get("redirect_uri", "")
        host = urlsplit(redirect).hostname if redirect else None
        if host != "127.0.0.1" or fields.get("response_type") != "code" or not fields.get("client_id"):
            handler.send_json({"error": "invalid_request"}, 400)
            return True
        parts = [idp["extra"]] if idp["extra"] else []
        parts.append("code=" + quote(idp["code"], safe=""))
        parts.append("state=" + quote(fields.get("state", ""), safe=""))
        parts.append("scope=" + quote(fields.get("scope", ""), safe=""))
        location = redirect.rstrip("/") + "/?" + "&".join(parts)
        handler.send_response(302)
        handler.send_header("Location", location)
        handler.send_header("Content-Length", "0")
        handler.send_header("Connection", "close")
        handler.end_headers()
        handler.close_connection = True
    else:
        handler.send_json({"error_message": "unknown control route"}, 404)
    return True
