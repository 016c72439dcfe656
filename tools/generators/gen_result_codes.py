#!/usr/bin/env python3
"""The one table of Result codes, and the files written from it.

Each row: public name, value, the module's message (UTF-8 here; None for a code without a
message of its own) and its general meaning in English. From it come
  include/Mireq_GetCardInfo.h   the names and values, between the "Result codes" markers
  src/core/result_messages.inc  the messages as GBK bytes (callers receive GBK)
  src/core/result_meanings.inc  the general meanings in English (for programs that explain codes)
  tools/mireq/result_rows.inc   the tool's table: messages in UTF-8 and the meanings
  README.md                     the "Result codes" section, between its markers

Run: python3 tools/generators/gen_result_codes.py          (rewrites the five places)
     python3 tools/generators/gen_result_codes.py --check  (fails when one of them differs)
"""

import pathlib
import sys

TOP = pathlib.Path(__file__).resolve().parents[2]

ROWS = [
    ("MIREQ_OK", 0, "执行成功", "success"),
    ("MIREQ_E_OPEN_PORT_FAILED", -1, "打开串口失败", "opening the port failed"),
    ("MIREQ_E_CLOSE_PORT_FAILED", -2, "关闭串口失败", "closing the port failed"),
    ("MIREQ_E_REPLY_TIMEOUT", -3, "设备应答超时", "the reader's reply timed out"),
    ("MIREQ_E_NO_REPLY", -4, "设备无应答", "no reply from the reader"),
    ("MIREQ_E_TRANSMISSION_ERROR", -5, "数据传输错误", "data transmission error"),
    ("MIREQ_E_MESSAGE_TOO_SHORT", -6, "消息长度过短", "message too short"),
    ("MIREQ_E_MESSAGE_TOO_LONG", -7, "消息长度过长", "message too long"),
    ("MIREQ_E_EEPROM_ERROR", -8, "EEPROM读写错", "EEPROM read/write error"),
    ("MIREQ_E_KEY_GROUP_WRONG", -9, "密钥组号错", "wrong key group number"),
    ("MIREQ_E_KEY_LENGTH_WRONG", -10, "密钥长度错", "wrong key length"),
    ("MIREQ_E_INVALID_INPUT", -11, "输入数据不合法", "invalid input data"),
    ("MIREQ_E_MASTER_KEY_MISSING", -12, "主密钥ZMK不存在", "master key ZMK does not exist"),
    ("MIREQ_E_WORKING_KEY_MISSING", -13, "工作密钥ZPK不存在", "working key ZPK does not exist"),
    ("MIREQ_E_KEY_MISSING", -14, "密钥不存在（ZMK、ZPK、ZAK）", "key does not exist"),
    ("MIREQ_E_KEY_CHECK_MISMATCH", -15, "密钥校验值不一致", "key check value mismatch"),
    ("MIREQ_E_ACCOUNT_FIELD_SYNTAX", -16, "账号域语法检查错",
     "account number field syntax error"),
    ("MIREQ_E_LENGTH_FIELD_SYNTAX", -17, "数据长度域语法检查错", "data length field syntax error"),
    ("MIREQ_E_CANCELLED", -18, "取消操作", "operation cancelled"),
    ("MIREQ_E_BAD_PORT_NUMBER", -19, "错误的串口号", "wrong serial port number"),
    ("MIREQ_E_PORT_NOT_OPEN", -20, "串口未打开", "port not open"),
    ("MIREQ_E_NULL_POINTER", -21, "参数错误，空指针", "parameter error, null pointer"),
    ("MIREQ_E_CHECK_BYTE_WRONG", -22, "数据错误，校验和错误", "data error, check byte wrong"),
    ("MIREQ_E_OUT_OF_MEMORY", -23, "内存不足，申请内存失败", "out of memory"),
    ("MIREQ_E_POWER_OFF_FAILED", -24, "下电失败", "card power-off failed"),
    ("MIREQ_E_CARD_ONLINE_FAILED", -25, "卡在线失败", "card not present"),
    ("MIREQ_E_APDU_FAILED", -26, "APDU失败", "APDU exchange failed"),
    ("MIREQ_E_POWER_ON_FAILED", -27, "上电失败", "card power-on failed"),
    ("MIREQ_E_NOT_PIN_PAD", -28, "不是Tavelin加密键盘", "not a Tavelin PIN pad"),
    ("MIREQ_E_DATA_NOT_FOUND", -29, "未找到所需数据", "required data not found"),
    ("MIREQ_E_PSE_READ_ERROR", -30, "读取PSE数据错误", "error reading the PSE"),
    ("MIREQ_E_NO_VALID_AID", -31, "未找到有效的AID", "no valid AID found"),
    ("MIREQ_E_SELECT_AID_FAILED", -32, "选择AID失败", "selecting the AID failed"),
    ("MIREQ_E_GPO_FAILED", -33, "GPO失败", "GET PROCESSING OPTIONS failed"),
    ("MIREQ_E_READ_RECORD_NO_DATA", -34, "读记录没有准备好所需的数据",
     "READ RECORD gave not the data needed"),
    ("MIREQ_E_GET_DATA_NO_DATA", -35, "取数据没有准备好所需的数据",
     "GET DATA gave not the data needed"),
    ("MIREQ_E_NO_SUCH_TAG", -36, "无此标签", "no such tag"),
    ("MIREQ_E_APDU_NOT_SUPPORTED", -37, "不支持该APDU命令", "APDU command not supported"),
    ("MIREQ_E_ARQC_DATA_INCOMPLETE", -38, "ARQC数据域不完整", "ARQC data incomplete"),
    ("MIREQ_E_ARQC_INPUT_EMPTY", -39, "ARQC传入交易数据为空", "ARQC transaction data empty"),
    ("MIREQ_E_ARQC_FAILED", -40, "ARQC失败", "ARQC generation failed"),
    ("MIREQ_E_FIELD55_INCOMPLETE", -41, "55数据域不完整", "field 55 data incomplete"),
    ("MIREQ_E_DETAIL_FORMAT_FAILED", -42, "读取交易明细格式失败",
     "reading the transaction log format failed"),
    ("MIREQ_E_DETAIL_RECORD_FAILED", -43, "读取交易明细记录失败",
     "reading a transaction log record failed"),
    ("MIREQ_E_DETAIL_RECORD_LENGTH", -44, "明细记录数据长度错误",
     "transaction log record has a wrong length"),
    ("MIREQ_E_ARPC_NOT_FOUND", -45, "没找到ARPC", "ARPC not found"),
    ("MIREQ_E_SCRIPT_TEMPLATE_NOT_FOUND", -46, "没找到脚本模板", "script template not found"),
    ("MIREQ_E_SCRIPT_NOT_FOUND", -47, "没找到脚本", "script not found"),
    ("MIREQ_E_SCRIPT_ID_NOT_FOUND", -48, "没找到发卡行脚本标识",
     "issuer script identifier not found"),
    ("MIREQ_E_EXTERNAL_AUTH_FAILED", -49, "外部认证失败", "external authentication failed"),
    ("MIREQ_E_SCRIPT_FAILED", -50, "脚本执行失败", "script execution failed"),
    ("MIREQ_E_RECORD_FORMAT_WRONG", -51, "记录数据格式错误", "record data format wrong"),
    ("MIREQ_E_BUFFER_TOO_SMALL", -52, "数据缓冲区不足", "data buffer too small"),
    ("MIREQ_E_LOAD_LOG_FORMAT_FAILED", -53, "读取圈存明细格式失败",
     "reading the load log format failed"),
    ("MIREQ_E_LOAD_LOG_RECORD_FAILED", -54, "读取圈存明细记录失败",
     "reading a load log record failed"),
    ("MIREQ_E_LOAD_LOG_RECORD_LENGTH", -55, "圈存明细记录数据长度错误",
     "load log record has a wrong length"),
    ("MIREQ_E_FIRMWARE_VERSION_FAILED", -56, "读固件版本失败",
     "reading the firmware version failed"),
    ("MIREQ_E_NOT_9000", -57, "判断9000失败", "card status word is not 9000"),
    ("MIREQ_E_STATUS_NOT_ZERO", -58, "状态码错误", "the reader returned an error status"),
    ("MIREQ_E_EXECUTION_FAILED", -59, "执行失败", "execution failed"),
    ("MIREQ_E_BAD_COMMAND_SET", -100, None,
     "unknown command set, or an HID reply too short"),
    ("MIREQ_E_PHOTO_FOLDER_MISSING", -101, "传入的生成头像路径不存在",
     "the photo folder does not exist"),
    ("MIREQ_E_WRITE_WLT_FAILED", -102, "写tmp.wlt失败", "writing tmp.wlt failed"),
    ("MIREQ_E_MAKE_PHOTO_FAILED", -103, "生成头像失败", "producing the head photo failed"),
    ("MIREQ_E_LOAD_PHOTO_FAILED", -104, "加载头像失败", "loading the head photo failed"),
    ("MIREQ_E_LOAD_LIBRARY_FAILED", -106, "加载库失败", "loading the library failed"),
    ("MIREQ_E_LOAD_FUNCTION_FAILED", -107, "加载函数失败", "loading a library function failed"),
    ("MIREQ_E_NO_ID_CARD", -111, "未找到身份证", "no ID card found"),
    ("MIREQ_E_STRIPE_DATA_EMPTY", -200, "写入磁卡数据为空", "no stripe data to write"),
    ("MIREQ_E_WRITE_DATA_TOO_LONG", -201, "写入数据过长", "stripe data too long"),
    ("MIREQ_E_WRITE_CARD_FAILED", -202, "写卡失败", "writing the card failed"),
    ("MIREQ_E_STRIPE_NOT_CONFIRMED", -203, None, "the stripe writer did not confirm"),
    ("MIREQ_E_ID_LIBRARY_NOT_LOADED", -1006, None, "the ID-reader library cannot be loaded"),
    ("MIREQ_E_ID_LIBRARY_FUNCTION_MISSING", -1007, None,
     "an entry of the ID-reader library is missing"),
]

HEADER_BEGIN = "/* Result codes (generated by tools/generators/gen_result_codes.py from its table) */"
HEADER_END = "/* end of Result codes */"
README_BEGIN = "<!-- Result codes: generated by tools/generators/gen_result_codes.py -->"
README_END = "<!-- end of Result codes -->"


def c_literal(data: bytes) -> str:
    out = []
    for b in data:
        if b >= 0x80 or b < 0x20 or b in (0x22, 0x5C, 0x3F):
            out.append("\\%03o" % b)
        else:
            out.append(chr(b))
    return '"' + "".join(out) + '"'


def header_block() -> str:
    width = max(len(name) + len(str(code)) for name, code, _, _ in ROWS) + 4
    lines = [HEADER_BEGIN,
             "/* Every export returns one of these; the values are the interface. */",
             "enum Mireq_Result {"]
    for name, code, _, meaning in ROWS:
        entry = "%s = %d," % (name, code)
        lines.append("  %s /* %s */" % (entry.ljust(width), meaning))
    lines += ["};", HEADER_END]
    return "\n".join(lines)


def messages_inc() -> str:
    lines = ["// Generated by tools/generators/gen_result_codes.py; do not edit.",
             "// Rows: code, message as GBK bytes (UTF-8 in the comment)."]
    for name, _, text, _ in ROWS:
        if text is None:
            continue
        data = text.encode("gbk")
        assert len(data) < 32, name
        lines.append("{%s, %s},  // %s" % (name, c_literal(data), text))
    return "\n".join(lines) + "\n"


def meanings_inc() -> str:
    lines = ["// Generated by tools/generators/gen_result_codes.py; do not edit.",
             "// Rows: code, general meaning."]
    for name, _, _, meaning in ROWS:
        lines.append('{%s, "%s"},' % (name, meaning))
    return "\n".join(lines) + "\n"


def tool_rows_inc() -> str:
    lines = ["// Generated by tools/generators/gen_result_codes.py; do not edit.",
             "// Rows: code, the module's message in UTF-8 (empty when it has none), meaning."]
    for name, _, text, meaning in ROWS:
        lines.append('Row{%s, "%s", "%s"},' % (name, text or "", meaning))
    return "\n".join(lines) + "\n"


def readme_block() -> str:
    lines = [README_BEGIN,
             "Every export returns one of these codes; include/Mireq_GetCardInfo.h names them.",
             "The message is the module's own text for the code (GBK; shown here in UTF-8), as in",
             "the message box of a failed module version query; some codes have none.",
             "",
             "| name | value | message | meaning |",
             "| --- | --- | --- | --- |"]
    for name, code, text, meaning in ROWS:
        lines.append("| `%s` | %d | %s | %s |" % (name, code, text or "", meaning))
    lines.append(README_END)
    return "\n".join(lines)


def replace_between(text: str, begin: str, end: str, block: str, where: str) -> str:
    start = text.find(begin)
    stop = text.find(end)
    if start < 0 or stop < start:
        raise SystemExit("%s: the Result codes markers are missing" % where)
    return text[:start] + block + text[stop + len(end):]


def outputs() -> dict:
    header = TOP / "include/Mireq_GetCardInfo.h"
    readme = TOP / "README.md"
    return {
        header: replace_between(header.read_text(encoding="utf-8"), HEADER_BEGIN, HEADER_END,
                                header_block(), str(header)),
        TOP / "src/core/result_messages.inc": messages_inc(),
        TOP / "src/core/result_meanings.inc": meanings_inc(),
        TOP / "tools/mireq/result_rows.inc": tool_rows_inc(),
        readme: replace_between(readme.read_text(encoding="utf-8"), README_BEGIN, README_END,
                                readme_block(), str(readme)),
    }


def write_or_check(outputs, check, stale_message, say_written=False):
    """Writes each path's text where it differs, or with check only names the stale paths:
    1 when some were stale under check, else 0. Shared by the generators of this folder."""
    stale = []
    for path, text in outputs.items():
        old = path.read_text(encoding="utf-8") if path.exists() else None
        if old == text:
            continue
        if check:
            stale.append(str(path.relative_to(TOP)))
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
            if say_written:
                print("wrote", path.relative_to(TOP))
    if stale:
        print(stale_message(", ".join(stale)), file=sys.stderr)
        return 1
    return 0


def main() -> int:
    names = [row[0] for row in ROWS]
    codes = [row[1] for row in ROWS]
    assert len(set(names)) == len(names) and len(set(codes)) == len(codes)
    assert sum(1 for row in ROWS if row[2] is not None) == 70
    check = sys.argv[1:] == ["--check"]
    return write_or_check(
        outputs(), check,
        lambda stale: "Result codes differ from tools/generators/gen_result_codes.py in: "
        + stale + "; run it without --check")


if __name__ == "__main__":
    sys.exit(main())
