"""Finding the library and calling its exports as the table describes them."""

import ctypes
import os
import pathlib
import sys
import threading
from dataclasses import dataclass, field, fields
from typing import Any, Dict, List, Optional, Sequence

from ._table import TABLE

_WINDOWS = sys.platform == "win32"
LIBRARY_NAME = "Mireq_GetCardInfo.dll" if _WINDOWS else "libMireq_GetCardInfo.so.1"
ENCODING = "gbk"
_SLOT = 50

_EXPORTS: Dict[str, Dict[str, Any]] = {e["name"]: e for e in TABLE["exports"]}
_CODES: Dict[int, Dict[str, Any]] = {c["code"]: c for c in TABLE["codes"]}


class MireqError(Exception):
    """An export returned a failure.

    code: the Result code; name: its MIREQ_E_... name (None for a value of the ID-reader
    library's own); meaning: what the code means for this export; detail: the module's last
    error text (why it failed below the reader's protocol; empty when the module has none).
    """

    def __init__(self, export: str, code: int, detail: str = "") -> None:
        self.export = export
        self.code = code
        row = _CODES.get(code)
        self.name: Optional[str] = row["name"] if row else None
        own = _EXPORTS[export]["meanings"].get(str(code)) if export in _EXPORTS else None
        if own is not None:
            self.meaning = own
        elif row is not None:
            self.meaning = row["meaning"]
        else:
            self.meaning = "a value of the ID-reader library's own"
        self.detail = detail
        text = "%s returned %d (%s): %s" % (export, code, self.name or "?", self.meaning)
        super().__init__(text + ("; " + detail if detail else ""))


def _record_fields() -> List[Any]:
    return [(f["name"], ctypes.c_char * f["size"] if f["kind"] == "text"
             else ctypes.c_ubyte * f["size"]) for f in TABLE["record"]]


class _Record(ctypes.Structure):
    _fields_ = _record_fields()


# The texts of a card holder: shown by repr() only as set or empty, so printing a record into
# a log does not put personal data there.
@dataclass(repr=False)
class IdCardRecord:
    """The ID card record (MireqIdCardRecord): texts decoded from GBK, fingerprint as bytes."""

    IDname: str = ""
    En_name: str = ""
    gender: str = ""
    nation: str = ""
    birthday: str = ""
    address: str = ""
    cardID: str = ""
    issuingOrg: str = ""
    validStart: str = ""
    validEnd: str = ""
    genderCode: str = ""
    nationCode: str = ""
    ID_CardVer: str = ""
    ID_CardTag: str = ""
    fingerprint: bytes = field(default=b"")
    appendMsg: str = ""
    headPhotoBase64: str = ""
    photoPath: str = ""

    def __repr__(self) -> str:
        filled = [f.name for f in fields(self) if any(getattr(self, f.name))]
        return "IdCardRecord(ID_CardTag=%r, filled=%s)" % (self.ID_CardTag, filled)


_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_functions: Dict[str, Any] = {}


def library_candidates() -> List[str]:
    """Where the library is looked for, in order: $MIREQ_LIBRARY, beside the package (a wheel
    that carries it), the system's library search."""
    given = os.environ.get("MIREQ_LIBRARY")
    if given:
        return [given]
    found = []
    beside = pathlib.Path(__file__).resolve().parent / LIBRARY_NAME
    if beside.exists():
        found.append(str(beside))
    found.append(LIBRARY_NAME)
    return found


def load(path: Optional[str] = None) -> ctypes.CDLL:
    """Loads the library (once per process); path overrides the search."""
    global _library
    with _lock:
        if _library is not None:
            return _library
        loader = ctypes.WinDLL if _WINDOWS else ctypes.CDLL  # type: ignore[attr-defined]
        tried = []
        for candidate in [path] if path else library_candidates():
            try:
                _library = loader(candidate)
                return _library
            except OSError as error:
                tried.append("%s: %s" % (candidate, error))
        raise OSError("mireq: the library %s is not found (%s); set MIREQ_LIBRARY to its path"
                      % (LIBRARY_NAME, "; ".join(tried)))


_C_TYPES = {"int": ctypes.c_int, "char": ctypes.c_char, "unsigned char": ctypes.c_ubyte}


def _function(export: Dict[str, Any]) -> Any:
    fn = _functions.get(export["name"])
    if fn is None:
        lib = load()
        fn = getattr(lib, export["windows_name"] if _WINDOWS else export["name"])
        fn.argtypes = [_C_TYPES.get(p["c_type"], ctypes.c_void_p) for p in export["parameters"]]
        fn.restype = ctypes.c_int
        _functions[export["name"]] = fn
    return fn


def _until_zero(raw: bytes) -> bytes:
    end = raw.find(b"\0")
    return raw if end < 0 else raw[:end]


def _decode(raw: bytes) -> str:
    return raw.decode(ENCODING, errors="replace")


def _text_in(p: Dict[str, Any], value: Any) -> Any:
    if value is None:
        if p.get("nullable"):
            return None
        raise TypeError("%s must be a text, not None" % p["name"])
    data = value.encode(ENCODING) if isinstance(value, str) else bytes(value)
    if b"\0" in data:
        raise ValueError("%s holds a zero character" % p["name"])
    size = p.get("size")
    if size is not None and len(data) >= size:
        raise ValueError("%s is longer than its %d bytes" % (p["name"], size - 1))
    return ctypes.create_string_buffer(data, size or len(data) + 1)


def _bytes_in(p: Dict[str, Any], value: Any) -> Any:
    data = bytes(value)
    if "size" in p and len(data) != p["size"]:
        raise ValueError("%s must be %d bytes, not %d" % (p["name"], p["size"], len(data)))
    return ctypes.create_string_buffer(data, max(len(data), 1)), len(data)


def _char_in(value: Any) -> Any:
    if isinstance(value, int):
        return bytes([value])
    data = value.encode("ascii") if isinstance(value, str) else bytes(value)
    if len(data) != 1:
        raise ValueError("a char argument is one character, not %r" % (value,))
    return data


def _record_in(photo_path: str) -> Any:
    record = _Record()
    data = photo_path.encode(ENCODING)
    if len(data) >= _Record.photoPath.size:
        raise ValueError("photoPath is longer than its %d bytes" % (_Record.photoPath.size - 1))
    record.photoPath = data
    return record


def _record_out(record: Any) -> IdCardRecord:
    values = {}
    for f in TABLE["record"]:
        raw = bytes(getattr(record, f["name"]))
        values[f["name"]] = raw if f["kind"] == "bytes" else _decode(_until_zero(raw))
    return IdCardRecord(**values)


def last_error_text() -> str:
    """The module's last error text of this thread (Mireq_GetLastErrorText), "" when none."""
    row = _EXPORTS["Mireq_GetLastErrorText"]
    buffer = ctypes.create_string_buffer(1024)
    if _function(row)(buffer, len(buffer)) != 0:
        return ""
    return _decode(_until_zero(buffer.raw))


def call(name: str, inputs: Sequence[Any]) -> Any:
    """Calls export name with the caller's inputs; returns its outputs (none: the Result code;
    one: that output; more: a tuple in the header's order)."""
    export = _EXPORTS[name]
    params = export["parameters"]
    given = iter(inputs)
    args: List[Any] = [None] * len(params)
    keep: Dict[str, Any] = {}
    lengths: Dict[str, int] = {}
    for i, p in enumerate(params):
        kind, direction = p["kind"], p["direction"]
        if kind in ("length", "size", "unused"):
            continue
        if kind == "record":
            keep[p["name"]] = _record_in(next(given))
            args[i] = ctypes.byref(keep[p["name"]])
        elif direction == "in":
            value = next(given)
            if kind == "text":
                args[i] = _text_in(p, value)
            elif kind == "bytes":
                args[i], lengths[p["name"]] = _bytes_in(p, value)
            elif kind == "char":
                args[i] = _char_in(value)
            else:
                args[i] = int(value)
        elif kind in ("text", "bytes", "slots"):
            keep[p["name"]] = ctypes.create_string_buffer(p["size"])
            args[i] = keep[p["name"]]
        else:
            holder = ctypes.c_ubyte() if kind == "byte" else ctypes.c_int()
            if direction == "inout":
                holder.value = int(next(given))
            keep[p["name"]] = holder
            args[i] = ctypes.byref(holder)
    for i, p in enumerate(params):
        if p["kind"] == "length" and p["direction"] == "in":
            args[i] = lengths[p["of"]]
        elif p["kind"] == "length":
            keep[p["name"]] = ctypes.c_ubyte() if p["c_type"].startswith("unsigned") \
                else ctypes.c_int()
            args[i] = ctypes.byref(keep[p["name"]])
        elif p["kind"] == "size":
            args[i] = ctypes.sizeof(keep[p["of"]])

    result = _function(export)(*args)
    if result not in export["success"]:
        # The last error text is the calling thread's own, so another thread's call in between
        # does not change it.
        detail = "" if name == "Mireq_GetLastErrorText" else last_error_text()
        raise MireqError(name, result, detail)

    outputs = []
    for p in params:
        if p["direction"] == "in" or p["kind"] in ("length", "size"):
            continue
        held = keep[p["name"]]
        kind = p["kind"]
        if kind == "record":
            outputs.append(_record_out(held))
        elif kind == "slots":
            raw = held.raw
            outputs.append([_decode(_until_zero(raw[at:at + _SLOT]))
                            for at in range(0, len(raw), _SLOT)])
        elif kind in ("text", "bytes"):
            raw = held.raw
            if "length" in p:
                count = keep[p["length"]].value
                raw = raw[:max(0, min(count, len(raw)))]
            elif kind == "text":
                raw = _until_zero(raw)
            outputs.append(_decode(_until_zero(raw)) if kind == "text" else raw)
        else:
            outputs.append(held.value)
    if not outputs:
        return result
    return outputs[0] if len(outputs) == 1 else tuple(outputs)


def exports() -> List[str]:
    """The names of the library's exports this package calls, in the header's order."""
    return [e["name"] for e in TABLE["exports"]]
