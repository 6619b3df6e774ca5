# Runs one Control Rig script from Halvern inside the editor. The bridge fills
# in the paths, the target, the signature and Halvern's public key (paths and
# target as Base64, so no text from a request ever becomes code here). The
# script runs only when its RSA signature (PKCS #1 v1.5, SHA-256) checks out
# against the key; a result file tells the bridge how it went, in every case.
import base64
import hashlib
import hmac
import json
import traceback

import unreal


class HalvernRefusal(Exception):
    """A script the runner will not run, or cannot finish, for a reason the user reads."""


_SHA256_DIGEST_INFO = bytes.fromhex("3031300d060960864801650304020105000420")
_MIN_KEY_BITS = 2048
_STEPS = 8


def _text(encoded):
    return base64.b64decode(encoded).decode("utf-8")


def _signature_bytes(text):
    padded = text + "=" * (-len(text) % 4)
    try:
        return base64.b64decode(padded.encode("ascii"), altchars=b"-_", validate=True)
    except (ValueError, UnicodeEncodeError):
        raise HalvernRefusal("The Control Rig script's signature is not Base64, so none of the script ran.")


def _check_signature(script, signature_text, key_hex, exponent):
    if not key_hex:
        raise HalvernRefusal("This build of the bridge has no key to check Control Rig scripts with, so it runs none.")
    n = int(key_hex, 16)
    if n.bit_length() < _MIN_KEY_BITS:
        raise HalvernRefusal("The bridge's key is shorter than 2048 bits, too weak to trust: it runs no Control Rig script.")
    signature = _signature_bytes(signature_text)
    k = (n.bit_length() + 7) // 8
    expected = (b"\x00\x01" + b"\xff" * (k - 3 - len(_SHA256_DIGEST_INFO) - 32) + b"\x00"
                + _SHA256_DIGEST_INFO + hashlib.sha256(script).digest())
    s = int.from_bytes(signature, "big")
    if len(signature) != k or s >= n or not hmac.compare_digest(pow(s, exponent, n).to_bytes(k, "big"), expected):
        raise HalvernRefusal("The Control Rig script's signature does not check out against Halvern's key: "
                             "it was not signed by Halvern, or it was changed on the way, so none of it ran.")


def _plain_name(name):
    return str(name).lower().replace("_rigged", "")


def _skeleton_tag(asset):
    try:
        value = asset.get_tag_value("Skeleton")
    except Exception:
        return ""
    if isinstance(value, tuple):
        value = value[-1] if value and value[0] is True else ""
    return "" if value is None else str(value)


def _mesh_on(skeleton, name):
    registry = unreal.AssetRegistryHelpers.get_asset_registry()
    mesh_class = unreal.TopLevelAssetPath("/Script/Engine", "SkeletalMesh")
    candidates = [asset for asset in registry.get_assets(unreal.ARFilter(class_paths=[mesh_class], recursive_classes=True))
                  if str(asset.package_path).startswith("/Game")]
    matches = [asset for asset in candidates if skeleton in _skeleton_tag(asset)]
    if not matches:
        folder = skeleton.rsplit("/", 1)[0]
        for asset in candidates:
            if str(asset.package_path) != folder:
                continue
            mesh = unreal.EditorAssetLibrary.load_asset(str(asset.package_name) + "." + str(asset.asset_name))
            mesh_skeleton = mesh.get_editor_property("skeleton") if mesh is not None else None
            if mesh_skeleton is not None and mesh_skeleton.get_path_name() == skeleton:
                matches.append(asset)
    if not matches:
        raise HalvernRefusal("No Skeletal Mesh in this project uses " + skeleton.rsplit(".", 1)[-1]
                             + ": send the character to Unreal first.")
    wanted = _plain_name(name)
    matches.sort(key=lambda asset: _plain_name(asset.asset_name) != wanted)
    return str(matches[0].package_name) + "." + str(matches[0].asset_name)


def _run_script(script, mesh, name):
    try:
        source = script.decode("utf-8")
    except UnicodeDecodeError:
        raise HalvernRefusal("The Control Rig script is not UTF-8 text, so none of it ran.")
    title = "Halvern: building the Control Rig for " + (name or "your character")
    with unreal.ScopedSlowTask(_STEPS, title) as task:
        task.make_dialog(False)

        def step(label):
            task.enter_progress_frame(1, "Halvern Control Rig: " + str(label))

        code = compile(source, "CR_" + (name or "Halvern") + ".py", "exec")
        namespace = {"__name__": "__halvern_rig__", "HALVERN_BRIDGE": True, "HALVERN_MESH": mesh, "HALVERN_STEP": step}
        exec(code, namespace)
    report = namespace.get("REPORT") or {}
    if not isinstance(report, dict):
        raise HalvernRefusal("The Control Rig script's REPORT is not a dictionary.")
    return report


def _write_result(out_path, result):
    try:
        text = json.dumps(result, allow_nan=False)
    except (TypeError, ValueError):
        text = json.dumps({"ok": False, "error": "The Control Rig script's REPORT holds values that are not plain "
                                                 "text, numbers or lists."})
    with open(out_path, "w", encoding="utf-8") as out:
        out.write(text)


def _halvern_rig():
    script_path = _text("__PATH__")
    out_path = _text("__OUT__")
    target = json.loads(_text("__TARGET__"))
    result = {"ok": False, "error": "The Control Rig script did not finish: see the Output Log."}
    try:
        with open(script_path, "rb") as script_file:
            script = script_file.read()
        _check_signature(script, "__SIG__", "__KEY_N__", int("__KEY_E__"))
        name = target.get("name") or ""
        mesh = target.get("mesh") or ""
        if not mesh and target.get("skeleton"):
            mesh = _mesh_on(target["skeleton"], name)
        report = _run_script(script, mesh, name)
        result = {"ok": True, "asset": report.get("asset", ""), "controls": report.get("controls", 0),
                  "seconds": report.get("seconds", 0), "warnings": report.get("errors", [])}
    except HalvernRefusal as refusal:
        result = {"ok": False, "error": str(refusal)}
        unreal.log_warning("Halvern Bridge: " + str(refusal))
    except BaseException as error:
        result = {"ok": False, "error": str(error) or type(error).__name__}
        unreal.log_error("Halvern Bridge: " + traceback.format_exc())
    finally:
        _write_result(out_path, result)


_halvern_rig()
