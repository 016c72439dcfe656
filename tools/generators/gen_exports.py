#!/usr/bin/env python3
"""The exports of the public header as one table, for the language bindings.

The header is the source of the names, parameter names and C types; resources/
Mireq_GetCardInfo.def gives the six decorated Windows names; src/core/export_meanings.cpp the
meanings some exports give codes of their own; gen_result_codes.py the codes' names and general
meanings. What C types cannot say (which pointer is read, which is written, how large a buffer
is, which integer is the length of which buffer) is written below, per parameter, and every
pointer parameter must be described, so a new export or a changed parameter stops this script
until it is.

Written from it:
  bindings/exports.json                   the table (every binding is checked against it)
  bindings/python/mireq/_table.py         the table as Python data, inside the package
  bindings/python/mireq/_exports.py       the Python functions, one per export, with hints
  bindings/java/src/mireq/Table.java      the table as Java data
  bindings/java/src/mireq/Mireq.java      the Java methods, one per export
  bindings/dotnet/src/Interop.cs          the C# declarations of the exports, and the table
  bindings/dotnet/src/Native.cs           the C# methods, one per export

Run: python3 tools/generators/gen_exports.py          (rewrites them)
     python3 tools/generators/gen_exports.py --check  (fails when the header, the .def, the
                                                       meanings or a written file disagree)
"""

import json
import pathlib
import re
import sys

TOP = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import gen_result_codes  # noqa: E402

# Parameter kinds:
#   int, char, byte          a value (C int, char, unsigned char)
#   text                     GBK text with a terminating zero; "size" is the buffer's bytes
#   bytes                    binary data; "size" the buffer's bytes (in: exactly that many
#                            unless "length" names the parameter carrying its length)
#   length                   the byte count of the parameter "of" (in: set by the binding;
#                            out: cuts that output)
#   size                     the byte size of the buffer "of", set by the binding
#   slots                    a buffer of 50-byte zero-terminated text slots, "size" bytes
#   record                   the ID card record (MireqIdCardRecord); the binding takes
#                            photoPath and returns the record
#   unused                   a pointer the export does not read: the binding passes NULL
# "nullable": the binding accepts None/null for the parameter (NULL is passed).
IN, OUT, INOUT = "in", "out", "inout"


def out_text(size, length=None):
    row = {"direction": OUT, "kind": "text", "size": size}
    if length:
        row["length"] = length
    return row


def out_bytes(size, length):
    return {"direction": OUT, "kind": "bytes", "size": size, "length": length}


def in_text(nullable=False, size=None):
    row = {"direction": IN, "kind": "text", "nullable": nullable}
    if size:
        row["size"] = size
    return row


def length_of(of, direction=OUT):
    return {"direction": direction, "kind": "length", "of": of}


def out_value(kind="int", nullable=False):
    row = {"direction": OUT, "kind": kind}
    if nullable:
        row["nullable"] = True
    return row


RECORD = {"direction": INOUT, "kind": "record"}
TRACK1, TRACK = 256, 1024

PARAMETERS = {
    "GetDllVersion": {"version": out_text(20)},
    "Dev_GetFirmVer": {"version": out_bytes(256, "length"), "length": length_of("version")},
    "GetFwVersion": {"psExtPort": {"direction": IN, "kind": "unused"},
                     "psModuleName": in_text(), "psVer": out_text(256)},
    "ICCardPowerOn": {"pPowerOnData": out_bytes(128, "pDataLen"),
                      "pDataLen": length_of("pPowerOnData")},
    "ICCardGetCardStatus": {"pCardStatus": out_value()},
    "ICCardSendCommand": {"psApdu": {"direction": IN, "kind": "bytes", "length": "iApduLen"},
                          "iApduLen": length_of("psApdu", IN),
                          "psRpdu": out_bytes(512, "piRpduLen"),
                          "piRpduLen": length_of("psRpdu")},
    "ICCardReadInfo": {"pTagList": in_text(), "pInfo": out_text(10240, "pInfoLen"),
                       "pInfoLen": length_of("pInfo")},
    "ICCardGenARQC": {"pTransData": in_text(), "pARQC": out_text(1024, "pARQCLen"),
                      "pARQCLen": length_of("pARQC")},
    # pTC is looked at up to its 512 bytes: the binding always hands over a buffer that large.
    "ICCardExecScript": {"pTransData": in_text(), "pARPC": in_text(),
                         "pTC": in_text(nullable=True, size=512),
                         "pTCLen": out_value(nullable=True), "pScriptResult": out_text(32)},
    "ICCardGetTransDetail": {"pDetailInfo": out_text(10240, "pDetailLen"),
                             "pDetailLen": length_of("pDetailInfo")},
    "ICCardGetLoadLog": {"pLogInfo": out_text(10240, "pLogLen"), "pLogLen": length_of("pLogInfo")},
    "GetEF05data": {"pData": {"direction": OUT, "kind": "slots", "size": 350}},
    "GetEF06data": {"pData": {"direction": OUT, "kind": "slots", "size": 350}},
    "Get_Ht_EF05data": {"pData": {"direction": OUT, "kind": "slots", "size": 1000}},
    "IDCardReadSam": {"length": length_of("text"), "text": out_text(37, "length")},
    "IDCardReadSerialNum": {"length": length_of("text"), "text": out_text(65, "length")},
    "IDCardReadInfo": {"record": RECORD},
    "IDCardReadInfo_TK": {"record": RECORD},
    "GetIDCardInfo": {"pInfo": out_text(307200), "PhotoDir": in_text(nullable=True)},
    # The tracks are read into fresh zero-filled buffers, so the serial route's appending adds
    # to nothing and each call returns what it read.
    "MagStripeReadInfo": {"pTrack2": out_text(TRACK), "pTrack3": out_text(TRACK)},
    "MagStripeReadInfo_T": {"pTrack1": out_text(TRACK1), "pTrack2": out_text(TRACK),
                            "pTrack3": out_text(TRACK)},
    "MagStripeWriteInfo": {"pTrack2": in_text(nullable=True), "pTrack3": in_text(nullable=True)},
    "Mag_GetStatus": {"status": {"direction": INOUT, "kind": "int"}},
    "Mag_GetMagData": {"pTrack1": out_text(TRACK1, "pTrack1Len"),
                       "pTrack2": out_text(TRACK, "pTrack2Len"),
                       "pTrack3": out_text(TRACK, "pTrack3Len"),
                       "pTrack1Len": length_of("pTrack1"), "pTrack2Len": length_of("pTrack2"),
                       "pTrack3Len": length_of("pTrack3")},
    "ETC_ReadCardNum": {"cardNum": out_text(21)},
    "M1Card_Request": {"cardType": out_value("byte"), "uid": out_text(21),
                       "uidLen": out_value("byte")},
    "M1Card_Request_QL": {"cardType": out_value("byte"), "uid": out_text(21),
                          "uidLen": out_value("byte")},
    "M1Card_Authentication": {"key": {"direction": IN, "kind": "bytes", "size": 6}},
    "M1Card_ReadBlock": {"data": out_bytes(16, "dataLen"), "dataLen": length_of("data")},
    "M1Card_WriteBlock": {"data": {"direction": IN, "kind": "bytes", "size": 16}},
    "M1Card_ReadVal": {"value": out_value()},
    "Mireq_UsePcscReader": {"setting": in_text(nullable=True)},
    "Mireq_GetLastErrorText": {"buffer": out_text(1024), "size": {"direction": IN, "kind": "size",
                                                                  "of": "buffer"}},
}

# Values other than 0 that mean success: the ID-reader library's port closed.
SUCCESS = {"Dev_Disconnect": [0, 144]}

SCALAR_KINDS = {"int": "int", "char": "char", "unsigned char": "byte"}
POINTER_TYPES = {"char*", "const char*", "unsigned char*", "const unsigned char*", "int*",
                 "MireqIdCardRecord*"}


def header_exports(text):
    rows = []
    for match in re.finditer(r"MIREQ_API int MIREQ_CALL (\w+)\(([^)]*)\);", text):
        name, params = match.group(1), " ".join(match.group(2).split())
        parameters = []
        if params != "void":
            for piece in params.split(","):
                piece = piece.strip()
                m = re.fullmatch(r"(.+?)\s*(\*?)\s*(\w+)", piece)
                if not m:
                    raise SystemExit("header: cannot read parameter %r of %s" % (piece, name))
                parameters.append((m.group(3), m.group(1).strip() + m.group(2)))
        rows.append((name, parameters))
    return rows


def decorated_names(def_text):
    names = {}
    for line in def_text.splitlines():
        m = re.match(r"\s*(_(\w+)@(\d+))\s*=\s*(\w+)", line)
        if m:
            names[m.group(4)] = m.group(1)
    return names


def c_string(literals):
    return "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', literals))


def export_meanings(cpp_text):
    constants = {m.group(1): c_string(m.group(2)) for m in re.finditer(
        r'constexpr std::string_view (k\w+) =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);', cpp_text)}
    meanings = {}
    table = cpp_text[cpp_text.index("kMeanings[]"):]
    for m in re.finditer(r'\{"(\w+)",\s*(-?\d+),\s*(k\w+|(?:"(?:[^"\\]|\\.)*"\s*)+)\}', table):
        value = m.group(3)
        text = constants[value] if value.startswith("k") else c_string(value)
        meanings.setdefault(m.group(1), {})[m.group(2)] = text
    return meanings


def record_layout(text):
    body = re.search(r"typedef struct MireqIdCardRecord \{(.*?)\} MireqIdCardRecord;", text, re.S)
    fields = []
    for m in re.finditer(r"(unsigned char|char) (\w+)\[(\d+)\];", body.group(1)):
        fields.append({"name": m.group(2), "kind": "bytes" if m.group(1) != "char" else "text",
                       "size": int(m.group(3))})
    size = int(re.search(r"sizeof\(MireqIdCardRecord\) == (\d+)", text).group(1))
    if sum(f["size"] for f in fields) != size:
        raise SystemExit("header: the MireqIdCardRecord fields do not add up to %d bytes" % size)
    return fields


def build_table():
    header = (TOP / "include/Mireq_GetCardInfo.h").read_text(encoding="utf-8")
    decorated = decorated_names((TOP / "resources/Mireq_GetCardInfo.def").read_text())
    meanings = export_meanings((TOP / "src/core/export_meanings.cpp").read_text())
    exports = []
    problems = []
    seen = set()
    for name, params in header_exports(header):
        seen.add(name)
        described = dict(PARAMETERS.get(name, {}))
        out_params = []
        for pname, ctype in params:
            row = {"name": pname, "c_type": ctype}
            if pname in described:
                row.update(described.pop(pname))
            elif ctype in SCALAR_KINDS:
                row.update({"direction": IN, "kind": SCALAR_KINDS[ctype]})
            else:
                problems.append("%s(%s %s): describe the pointer in PARAMETERS" %
                                (name, ctype, pname))
                continue
            if ctype not in POINTER_TYPES and ctype not in SCALAR_KINDS:
                problems.append("%s: parameter type %s is new to the bindings" % (name, ctype))
            out_params.append(row)
        for left in described:
            problems.append("%s: PARAMETERS describes %s, which the header does not have" %
                            (name, left))
        entry = {"name": name, "parameters": out_params,
                 "windows_name": decorated.get(name, name),
                 "success": SUCCESS.get(name, [0]),
                 "meanings": meanings.pop(name, {})}
        exports.append(entry)
    for name in PARAMETERS:
        if name not in seen:
            problems.append("PARAMETERS describes %s, which the header does not export" % name)
    for name in decorated:
        if name not in seen:
            problems.append("the .def decorates %s, which the header does not export" % name)
    for name in meanings:
        problems.append("export_meanings.cpp names %s, which the header does not export" % name)
    if problems:
        raise SystemExit("gen_exports:\n  " + "\n  ".join(problems))
    codes = [{"name": n, "code": c, "meaning": m} for n, c, _, m in gen_result_codes.ROWS]
    return {"generated_by": "tools/generators/gen_exports.py",
            "windows_calling_convention": "stdcall", "codes": codes,
            "record": record_layout(header), "exports": exports}


def python_table(table):
    return ("# Generated by tools/generators/gen_exports.py from the public header; do not edit.\n"
            "# The exports, their parameters and the codes' meanings (bindings/exports.json).\n"
            "TABLE = " + json.dumps(table, indent=1, ensure_ascii=False)
            .replace(": true", ": True").replace(": false", ": False") + "\n")


HIDDEN_KINDS = ("length", "size", "unused")


def exposed_inputs(export):
    """(name, kind, nullable, has default) of what a binding's caller passes, in C order."""
    rows = []
    for p in export["parameters"]:
        if p["kind"] in HIDDEN_KINDS:
            continue
        if p["kind"] == "record":
            rows.append(("photoPath", "text", False, False))
        elif p["direction"] == INOUT:
            rows.append((p["name"], p["kind"], False, True))
        elif p["direction"] == IN:
            rows.append((p["name"], p["kind"], p.get("nullable", False), False))
    return rows


def exposed_outputs(export):
    """(name, kind) of what a binding returns, in C order."""
    return [(p["name"], p["kind"]) for p in export["parameters"]
            if p["direction"] in (OUT, INOUT) and p["kind"] not in HIDDEN_KINDS]


PY_IN = {"int": "int", "byte": "int", "char": "Union[str, int]", "text": "str",
         "bytes": "bytes"}
PY_OUT = {"int": "int", "byte": "int", "text": "str", "bytes": "bytes", "slots": "List[str]",
          "record": "IdCardRecord"}


def python_exports(table):
    lines = ["# Generated by tools/generators/gen_exports.py from the public header; do not edit.",
             "# One function per export, under its own name: outputs are returned, a failure",
             "# raises MireqError.",
             "from typing import List, NamedTuple, Optional, Union",
             "",
             "from ._native import IdCardRecord, call",
             "",
             "__all__ = ["]
    lines += ['    "%s",' % e["name"] for e in table["exports"]]
    lines.append("]")
    for e in table["exports"]:
        args = []
        for name, kind, nullable, default in exposed_inputs(e):
            hint = PY_IN[kind]
            if nullable:
                hint = "Optional[%s]" % hint
            args.append("%s: %s%s" % (name, hint, " = 0" if default else ""))
        outs = exposed_outputs(e)
        names = ", ".join(n for n, _, _, _ in exposed_inputs(e))
        invoke = 'call("%s", (%s%s))' % (e["name"], names, "," if len(exposed_inputs(e)) == 1
                                          else "")
        lines += ["", ""]
        if len(outs) > 1:
            result = e["name"] + "Result"
            lines.append("class %s(NamedTuple):" % result)
            lines += ["    %s: %s" % (n, PY_OUT[k]) for n, k in outs]
            lines += ["", ""]
            lines.append("def %s(%s) -> %s:" % (e["name"], ", ".join(args), result))
            lines.append("    return %s(*%s)" % (result, invoke))
        else:
            ret = PY_OUT[outs[0][1]] if outs else "int"
            lines.append("def %s(%s) -> %s:" % (e["name"], ", ".join(args), ret))
            lines.append("    return %s" % invoke)
    return "\n".join(lines) + "\n"


JAVA_IN = {"int": "int", "byte": "int", "char": "char", "text": "String", "bytes": "byte[]"}
JAVA_OUT = {"int": "int", "byte": "int", "text": "String", "bytes": "byte[]",
            "slots": "String[]", "record": "IdCardRecord"}
JAVA_BOXED = {"int": "Integer"}


def literal(text):
    """A string literal Java and C# both read (JSON's escapes are theirs), or null."""
    return "null" if text is None else json.dumps(text, ensure_ascii=False)


def java_table(table):
    lines = ["// Generated by tools/generators/gen_exports.py from the public header; do not edit.",
             "package mireq;",
             "",
             "final class Table {",
             "  private Table() {}",
             "",
             "  static final Object[][] CODES = {"]
    lines += ["    {%s, %d, %s}," % (literal(c["name"]), c["code"], literal(c["meaning"]))
              for c in table["codes"]]
    lines += ["  };", "", "  static final Rows.Field[] RECORD = {"]
    lines += ["    new Rows.Field(%s, %s, %d)," % (literal(f["name"]), literal(f["kind"]),
                                                  f["size"]) for f in table["record"]]
    lines += ["  };", "", "  static final Rows.Export[] EXPORTS = {"]
    for e in table["exports"]:
        meanings = ", ".join("%s, %s" % (code, literal(text))
                             for code, text in e["meanings"].items())
        lines.append("    new Rows.Export(%s, %s, new int[] {%s}, new Object[] {%s}%s" % (
            literal(e["name"]), literal(e["windows_name"]),
            ", ".join(str(c) for c in e["success"]), meanings,
            "," if e["parameters"] else "),"))
        for i, p in enumerate(e["parameters"]):
            last = i == len(e["parameters"]) - 1
            lines.append("        new Rows.Param(%s, %s, %s, %s, %d, %s, %s, %s)%s" % (
                literal(p["name"]), literal(p["c_type"]), literal(p["direction"]),
                literal(p["kind"]), p.get("size", 0), literal(p.get("length")),
                literal(p.get("of")), "true" if p.get("nullable") else "false",
                ")," if last else ","))
    lines += ["  };", "}"]
    return "\n".join(lines) + "\n"


def java_mireq(table):
    lines = ["// Generated by tools/generators/gen_exports.py from the public header; do not edit.",
             "package mireq;",
             "",
             "/**",
             " * The exports of Mireq_GetCardInfo under their own names: outputs are returned (several",
             " * as a result object), texts are Strings (GBK on the wire), binary data byte arrays; a",
             " * failure throws MireqException. Exports without outputs return their Result code.",
             " */",
             "public final class Mireq {",
             "  private Mireq() {}"]
    for e in table["exports"]:
        inputs = exposed_inputs(e)
        outs = exposed_outputs(e)
        params = ", ".join("%s %s" % (JAVA_IN[k], n) for n, k, _, _ in inputs)
        names = ", ".join(n for n, _, _, _ in inputs)
        # An explicit array: a lone null argument would otherwise be taken for the array.
        call = 'Native.call("%s", new Object[] {%s})' % (e["name"], names)
        lines.append("")
        if len(outs) > 1:
            result = e["name"] + "Result"
            lines.append("  public static final class %s {" % result)
            lines += ["    public final %s %s;" % (JAVA_OUT[k], n) for n, k in outs]
            lines.append("")
            lines.append("    %s(Object[] r) {" % result)
            for i, (n, k) in enumerate(outs):
                lines.append("      %s = (%s) r[%d];" % (n, JAVA_BOXED.get(JAVA_OUT[k], JAVA_OUT[k]),
                                                   i))
            lines += ["    }", "  }", ""]
            lines.append("  public static %s %s(%s) {" % (result, e["name"], params))
            lines.append("    return new %s(%s);" % (result, call))
        else:
            ret = JAVA_OUT[outs[0][1]] if outs else "int"
            boxed = "Integer" if ret == "int" else ret
            lines.append("  public static %s %s(%s) {" % (ret, e["name"], params))
            lines.append("    return (%s) %s[0];" % (boxed, call))
        lines.append("  }")
        defaulted = [n for n, _, _, d in inputs if d]
        if defaulted:
            kept = [(n, k) for n, k, _, d in inputs if not d]
            lines.append("")
            lines.append("  public static %s %s(%s) {" % (
                JAVA_OUT[outs[0][1]] if len(outs) == 1 else "int", e["name"],
                ", ".join("%s %s" % (JAVA_IN[k], n) for n, k in kept)))
            lines.append("    return %s(%s);" % (e["name"], ", ".join(
                n if not d else "0" for n, _, _, d in inputs)))
            lines.append("  }")
    lines.append("}")
    return "\n".join(lines) + "\n"


CS_IN = {"int": "int", "byte": "int", "char": "char", "text": "string", "bytes": "byte[]"}
CS_OUT = {"int": "int", "byte": "int", "text": "string", "bytes": "byte[]", "slots": "string[]",
          "record": "IdCardRecord"}
CS_RAW = {"int": "int", "char": "byte", "unsigned char": "byte"}


def cs_interop(table):
    lines = ["// Generated by tools/generators/gen_exports.py from the public header; do not edit.",
             "using System;",
             "using System.Runtime.InteropServices;",
             "",
             "namespace Mireq",
             "{",
             "    // The exports as the library declares them: stdcall (the convention on 32-bit",
             "    // Windows; one convention elsewhere), the decorated names on Windows.",
             "    internal static class Interop",
             "    {",
             "        private const string Library = \"Mireq_GetCardInfo\";"]
    dispatch = []
    for e in table["exports"]:
        raw = ", ".join("%s %s" % (CS_RAW.get(p["c_type"], "IntPtr"), p["name"])
                        for p in e["parameters"])
        casts = ", ".join("(%s)a[%d]" % (CS_RAW.get(p["c_type"], "IntPtr"), i)
                          for i, p in enumerate(e["parameters"]))
        variants = [("", e["name"])]
        if e["windows_name"] != e["name"]:
            variants = [("_Plain", e["name"]), ("_Windows", e["windows_name"])]
        for suffix, entry in variants:
            lines += ["",
                      "        [DllImport(Library, EntryPoint = \"%s\", ExactSpelling = true," % entry,
                      "                   CallingConvention = CallingConvention.StdCall)]",
                      "        private static extern int %s%s(%s);" % (e["name"], suffix, raw)]
        if len(variants) == 2:
            dispatch.append("                case \"%s\": return Engine.IsWindows ? %s_Windows(%s) : "
                            "%s_Plain(%s);" % (e["name"], e["name"], casts, e["name"], casts))
        else:
            dispatch.append("                case \"%s\": return %s(%s);" % (e["name"], e["name"],
                                                                             casts))
    lines += ["",
              "        internal static int Invoke(string name, object[] a)",
              "        {",
              "            switch (name)",
              "            {"]
    lines += dispatch
    lines += ["                default: throw new ArgumentException(\"no export \" + name);",
              "            }",
              "        }",
              "",
              "        internal static readonly object[][] Codes =",
              "        {"]
    lines += ["            new object[] {%s, %d, %s}," % (literal(c["name"]), c["code"],
                                                         literal(c["meaning"]))
              for c in table["codes"]]
    lines += ["        };", "", "        internal static readonly Rows.Field[] Record =", "        {"]
    lines += ["            new Rows.Field(%s, %s, %d)," % (literal(f["name"]), literal(f["kind"]),
                                                          f["size"]) for f in table["record"]]
    lines += ["        };", "", "        internal static readonly Rows.Export[] Exports =",
              "        {"]
    for e in table["exports"]:
        meanings = ", ".join("%s, %s" % (code, literal(text))
                             for code, text in e["meanings"].items())
        params = ["                new Rows.Param(%s, %s, %s, %s, %d, %s, %s, %s)" % (
            literal(p["name"]), literal(p["c_type"]), literal(p["direction"]),
            literal(p["kind"]), p.get("size", 0), literal(p.get("length")),
            literal(p.get("of")), "true" if p.get("nullable") else "false")
            for p in e["parameters"]]
        lines.append("            new Rows.Export(%s, new[] {%s}, new object[] {%s}%s" % (
            literal(e["name"]), ", ".join(str(c) for c in e["success"]), meanings,
            "," if params else "),"))
        if params:
            lines.append(",\n".join(params) + "),")
    lines += ["        };", "    }", "}"]
    return "\n".join(lines) + "\n"


def cs_native(table):
    lines = ["// Generated by tools/generators/gen_exports.py from the public header; do not edit.",
             "namespace Mireq",
             "{",
             "    /// <summary>",
             "    /// The exports of Mireq_GetCardInfo under their own names: outputs are returned",
             "    /// (several as a result object), texts are strings (GBK on the wire), binary data",
             "    /// byte arrays; a failure throws MireqException. Exports without outputs return",
             "    /// their Result code.",
             "    /// </summary>",
             "    public static class Native",
             "    {"]
    first = True
    for e in table["exports"]:
        inputs = exposed_inputs(e)
        outs = exposed_outputs(e)
        params = ", ".join("%s %s" % (CS_IN[k], n) for n, k, _, d in inputs)
        call = 'Engine.Call("%s", new object[] {%s})' % (
            e["name"], ", ".join(n for n, _, _, _ in inputs))
        if not first:
            lines.append("")
        first = False
        if len(outs) > 1:
            result = e["name"] + "Result"
            lines.append("        public sealed class %s" % result)
            lines.append("        {")
            lines += ["            public readonly %s %s;" % (CS_OUT[k], n) for n, k in outs]
            lines.append("")
            lines.append("            internal %s(object[] r)" % result)
            lines.append("            {")
            lines += ["                %s = (%s)r[%d];" % (n, CS_OUT[k], i)
                      for i, (n, k) in enumerate(outs)]
            lines += ["            }", "        }", ""]
            lines.append("        public static %s %s(%s)" % (result, e["name"], params))
            lines.append("        {")
            lines.append("            return new %s(%s);" % (result, call))
        else:
            ret = CS_OUT[outs[0][1]] if outs else "int"
            lines.append("        public static %s %s(%s)" % (ret, e["name"], params))
            lines.append("        {")
            lines.append("            return (%s)%s[0];" % (ret, call))
        lines.append("        }")
        if any(d for _, _, _, d in inputs):
            lines.append("")
            lines.append("        public static int %s()" % e["name"])
            lines.append("        {")
            lines.append("            return %s(0);" % e["name"])
            lines.append("        }")
    lines += ["    }", "}"]
    return "\n".join(lines) + "\n"


def outputs():
    table = build_table()
    return {
        TOP / "bindings/dotnet/src/Interop.cs": cs_interop(table),
        TOP / "bindings/dotnet/src/Native.cs": cs_native(table),
        TOP / "bindings/java/src/mireq/Table.java": java_table(table),
        TOP / "bindings/java/src/mireq/Mireq.java": java_mireq(table),
        TOP / "bindings/python/mireq/_exports.py": python_exports(table),
        TOP / "bindings/exports.json": json.dumps(table, indent=1, ensure_ascii=False) + "\n",
        TOP / "bindings/python/mireq/_table.py": python_table(table),
    }


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        print(__doc__, file=sys.stderr)
        return 2
    return gen_result_codes.write_or_check(
        outputs(), check,
        lambda stale: "gen_exports: out of date (run python3 tools/generators/gen_exports.py): "
        + stale, say_written=True)


if __name__ == "__main__":
    sys.exit(main())
