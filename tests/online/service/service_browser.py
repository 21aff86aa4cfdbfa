"""What the preset browser reads of the stand-in's replies (see fake_service.py).

Preset records carry a "download_link" to their file and pack records their
"preset_count", as the service's records do. Importing the module wraps the
routes of service_data in place. Standard library only.
"""

from urllib.parse import urlencode

import service_data


def _with_download_link(endpoints, record):
    if "download_link" not in record and record.get("name") and record.get("product_name"):
        query = urlencode({"preset_name": record["name"], "product_name": record["product_name"]})
        record["download_link"] = endpoints.link("presets/download_preset/?" + query)
    return record


def _presets_with_links(original):
    def handler(endpoints, fields, files):
        reply = original(endpoints, fields, files)
        if isinstance(reply, dict):
            for record in reply.get("presets", []):
                _with_download_link(endpoints, record)
        return reply
    return handler


def _packs_with_counts(original):
    def handler(endpoints, fields, files):
        reply = original(endpoints, fields, files)
        if isinstance(reply, dict):
            for pack in reply.get("packs", []):
                if "preset_count" not in pack:
                    pack["preset_count"] = sum(1 for p in endpoints.data.presets
                                               if str(p.get("pack_id")) == str(pack.get("id")))
        return reply
    return handler


def install(routes):
    routes["presets/get_presets/"] = _presets_with_links(routes["presets/get_presets/"])
    routes["presets/search_packs/"] = _packs_with_counts(routes["presets/search_packs/"])


install(service_data.ROUTES)
