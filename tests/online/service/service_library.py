"""Pack contents of the web service's stand-in, as the library reads them.

A pack record seeded with "product_name" answers presets/get_pack/ with
"plugin" (the product it belongs to), "preset_count" and, for a seeded
"image_path", "image_link" (the picture's address on this service); pictures,
clips and archives themselves are seeded files served by path. Registered by
fake_service.py with register(ROUTES). Standard library only.
"""

from service_data import Endpoints


def presets_get_pack(endpoints, f, files):
    reply = Endpoints.presets_get_pack(endpoints, f, files)
    if "error_message" in reply:
        return reply
    reply.setdefault("plugin", reply.get("product_name", ""))
    reply["preset_count"] = len(reply.get("presets", []))
    if reply.get("image_path") and not reply.get("image_link"):
        reply["image_link"] = endpoints.link(reply["image_path"])
    reply.pop("image_path", None)
    return reply


def register(routes):
    routes["presets/get_pack/"] = presets_get_pack
