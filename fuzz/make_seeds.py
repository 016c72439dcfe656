#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus/<target>/ from the replies the simulated reader and the
test cards give. Run it after changing a target's input layout; the seeds are checked in."""
import os
import struct
import sys

TOP = os.path.dirname(os.path.abspath(__file__))


def h(text):
    return bytes.fromhex(text.replace(" ", ""))


def xor(data):
    x = 0
    for b in data:
        x ^= b
    return x


def nibble(data):
    return bytes(c for b in data for c in (0x30 + (b >> 4), 0x30 + (b & 15)))


def hexup(data):
    return data.hex().upper().encode()


def u16(n):
    return struct.pack(">H", n)


def tlv(tag, value):
    out = h(tag)
    if len(value) > 127:
        out += b"\x81"
    return out + bytes([len(value)]) + value


# Replies as the reader frames them: status 00 00 and some data.
DATA = h("0102030405060708")
BODY = h("0000") + DATA
NIBBLE_REPLY = b"\x02" + nibble(u16(len(BODY)) + BODY + bytes([xor(BODY)])) + b"\x03"
RAW_REPLY = b"\x02" + u16(len(BODY)) + BODY + bytes([xor(BODY)]) + b"\x03"
HEX_BODY = bytes([0, len(DATA)]) + DATA
HEX_REPLY = b"&" + hexup(HEX_BODY + bytes([xor(HEX_BODY)])) + b"M"
STRIPE_REPLY = b"\x1bs" + b"6212345678901234=30121010000" + b"?\x1bp"

# The financial card of the tests.
FCI = tlv("6F", tlv("84", h("A000000333010101")) + tlv("A5", tlv("50", b"PBOC DEBIT") + tlv(
    "87", h("01")) + tlv("9F38", h("9F7A01 9F0206 5F2A02")) + tlv("BF0C", tlv("9F4D", h("0B0A")))))
SW = h("9000")
GPO = h("800A 7C00 08010200 10010100")
CDOL1 = h("9F0206 9F0306 9F1A02 9505 5F2A02 9A03 9C01 9F3704 9F2103 9F4E14")
CDOL2 = h("8A02 9505 9F3704")
REC11 = tlv("70", tlv("57", h("6212345678901234D3012101")) + tlv("5F20", b"ZHANG/SAN".ljust(26, b"\0"))
            + tlv("9F1F", b"0123"))
REC12 = tlv("70", tlv("5A", h("6212345678901234")) + tlv("5F24", h("301231")) + tlv("5F34", h("01")))
REC21 = tlv("70", tlv("8C", CDOL1) + tlv("8D", CDOL2) + tlv("9F61", b"110101199003070019") +
            tlv("9F62", h("00")))
GENAC = h("8012 80 0001 1122334455667788 07010103A00000")
LOG_FORMAT = h("9F0206 9A03 9F2103 9F0306 9F1A02 5F2A02 9F4E14 9C01 9F3602")
LOG_RECORD = h("000000001000 250101 103000 000000000000 0156 0156") + b"CAFE".ljust(20, b"\0") + h(
    "01 0007")


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = (crc << 1 ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def answers(*items):
    return b"".join(u16(len(a)) + a for a in items)


def seeds():
    s = {}
    # receivers: selector, timeout, capacity (2), then pieces [gap][length][bytes].
    def pieces(*parts):
        return b"".join(bytes([gap, len(p)]) + p for gap, p in parts)
    s["receivers"] = {
        "text_nibble": bytes([0, 3]) + u16(1024) + pieces((0, b"\xff\xff"), (2, NIBBLE_REPLY[:7]),
                                                         (5, NIBBLE_REPLY[7:])),
        "text_hex": bytes([1 << 3, 3]) + u16(1024) + pieces((0, HEX_REPLY)),
        "frame_ms": bytes([1, 5]) + u16(512) + pieces((1, NIBBLE_REPLY)),
        "raw": bytes([2, 3]) + u16(0) + pieces((0, RAW_REPLY[:3]), (3, RAW_REPLY[3:])),
        "short_raw": bytes([3, 0]) + u16(0) + pieces((0, RAW_REPLY)),
        "counted": bytes([4, 2]) + u16(9) + pieces((0, DATA), (1, b"\x09")),
        "stripe": bytes([6, 3]) + u16(0) + pieces((0, STRIPE_REPLY[:10]), (20, STRIPE_REPLY[10:])),
        "delimited": bytes([7, 2]) + u16(64) + pieces((0, b"!V1.02 2025#")),
    }
    # reply_parsers: selector, data room (2), reply between the start and end characters.
    s["reply_parsers"] = {
        "nibble": bytes([0]) + u16(64) + NIBBLE_REPLY[1:-1],
        "raw": bytes([1]) + u16(64) + RAW_REPLY[1:-1],
        "hex": bytes([2]) + u16(300) + HEX_REPLY[1:-1],
        "decode_text": bytes([3 | 0x80]) + u16(64) + hexup(DATA),
        "hid_split": bytes([5]) + u16(0) + RAW_REPLY[1:-1],
    }
    # hid_reassembly: area choice, then payloads [length][bytes] of 63-byte reports.
    frame = RAW_REPLY
    long_body = h("0000") + bytes(range(200))
    long_frame = b"\x02" + u16(len(long_body)) + long_body + bytes([xor(long_body)]) + b"\x03"
    def reports(f):
        out = b""
        for i in range(0, len(f), 63):
            chunk = f[i:i + 63].ljust(63, b"\0")
            out += bytes([63]) + chunk
        return out
    s["hid_reassembly"] = {"short": b"\x01" + reports(frame), "long": b"\x01" + reports(long_frame)}
    # tlv: selector, tag (2), bytes.
    s["tlv"] = {
        "find": bytes([0]) + u16(0x9F38) + FCI,
        "dol_plain": bytes([1]) + u16(0) + h("9F7A01 9F0206 5F2A02"),
        "dol_risk": bytes([0x81]) + u16(0) + CDOL1,
        "risk_dols": bytes([2]) + u16(0) + CDOL1 + CDOL2,
        "log_format": bytes([3]) + u16(0) + LOG_FORMAT,
        "records": bytes([4]) + u16(0) + answers(REC11, REC12, REC21),
        "pdol": bytes([5]) + u16(0) + h("9F7A01 9F0206 5F2A02 9F3704 9A03"),
    }
    # pboc_card: selector, argument, answers [length 2][bytes].
    card = [FCI + SW, GPO + SW, REC11 + SW, REC12 + SW, REC21 + SW]
    s["pboc_card"] = {
        "card_info_serial": bytes([0, 0]) + answers(*card, h("9F7906000000010000") + SW,
                                                   h("9F7706000000100000") + SW),
        "card_info_hid": bytes([0x80, 2]) + answers(*card),
        "arqc": bytes([1, 0]) + answers(*card, GENAC + SW),
        "script": bytes([2, 0]) + answers(*card, GENAC + SW, SW,
                                          h("8012 40 0001 8877665544332211 07010103600000") + SW,
                                          SW) + h("8609 8418000004 11223344"),
        "log": bytes([3, 2]) + answers(FCI + SW, tlv("9F4F", LOG_FORMAT) + SW, LOG_RECORD + SW,
                                       LOG_RECORD + SW, h("6A83")),
        "load_log": bytes([4, 1]) + answers(FCI + SW, tlv("DF4F", h("9A03 9F2103 9F1A02 5F2A02 9F4E14 9F3602")) + SW,
                                            h("9F79 000000005000 000000010000 250102 120000 0156 0156")
                                            + b"BANK".ljust(20, b"\0") + h("0008") + SW),
    }
    # issuer_response: route, text.
    s["issuer_response"] = {
        "serial": b"\x00" + b"910A1122334455667788303072118609841800000411223344",
        "hid": b"\x01" + b"XXX910A11223344556677883030",
        "script_id": b"\x00" + b"910A112233445566778830307212" + b"9F180400000001" + b"8609841800000411223344",
    }
    # log_render: kind, format [length][bytes], record.
    s["log_render"] = {
        "transaction": b"\x00" + bytes([len(LOG_FORMAT)]) + LOG_FORMAT + LOG_RECORD,
        "load": b"\x01" + bytes([6]) + h("9A03 9F3602") + h("250101 0007"),
    }
    # transaction_data: CDOL [length][bytes], GENERATE AC answer [length][bytes], text.
    text = b"P012000000001000Q012000000000000R0040156S00201T0061901015V010MERCHANT01"
    s["transaction_data"] = {
        "arqc": bytes([len(CDOL1)]) + CDOL1 + bytes([len(GENAC)]) + GENAC + text,
        "tc": bytes([len(CDOL2)]) + CDOL2 + bytes([len(GENAC)]) + GENAC + text,
    }
    # command_reply: selector, replies [result][status 2][length 2][data].
    def reply(data, status=b"\0\0"):
        return b"\0" + status + u16(len(data)) + data
    block = bytes([4, 16, 0]) + b"%B62" + h("3031323334353637383930313233") + b"6212345678901234"
    s["command_reply"] = {
        "stripe_serial": bytes([0]) + reply(bytes([3, 16, 0]) + b"ABC" + b"6212345678901234"),
        "stripe_hid": bytes([0x80]) + reply(block[:3] + block[3:3 + 4 + 16]),
        "cycle": bytes([1]) + reply(b"") + reply(b"", b"\0\1") + reply(bytes([0, 4, 0]) + b"1234") + reply(b""),
        "m1_request": bytes([2]) + reply(h("04 11223344")),
        "m1_block": bytes([3]) + reply(bytes(range(16))) + reply(h("00000064")),
        "etc": bytes([4]) + reply(h("9000")) + reply(bytes(range(43)) + h("9000")),
        "track_block": bytes([5 | 0x40]) + bytes([3, 4, 0]) + b"ABC" + b"6212",
        "escape": bytes([5 | 0x20]) + b"6212345678901234=3012A9912345",
    }
    # id_text: selector, 256 bytes of raw card text (UCS-2 LE).
    def ucs2(text, width):
        return text.ljust(width).encode("utf-16-le")
    resident = (ucs2("张三", 15) + ucs2("1", 1) + ucs2("01", 2) + ucs2("19900307", 8) +
                ucs2("北京市东城区东华门大街1号", 35) + ucs2("110101199003070019", 18) +
                ucs2("北京市公安局东城分局", 15) + ucs2("20150301", 8) + ucs2("20350301", 8) +
                ucs2("", 18))
    foreign = (ucs2("ZHANG, SAN", 60) + ucs2("1", 1) + ucs2("USA110085010201", 15) +
               ucs2("USA", 3) + ucs2("张三", 15) + ucs2("20150301", 8) + ucs2("20250301", 8) +
               ucs2("19850102", 8) + ucs2("01", 2) + ucs2("1100", 4) + ucs2("I", 1) + ucs2("", 3))
    s["id_text"] = {"resident": b"\x40" + resident[:256], "foreign": b"\xc0" + foreign[:256],
                    "resident_short": b"\x05" + resident[:100]}
    # id_module: selector, status (2), reply data.
    s["id_module"] = {
        "card": b"\x00\x00\x00" + bytes(9) + resident[:256] + bytes(1024),
        "sam": b"\x01\x00\x00" + h("0500 0100 78563412 21430000 01000000"),
        "serial": b"\x02\x00\x00" + h("0000000000000000 9000"),
    }
    # sscard: file selector, answers [length][bytes].
    def sa(*items):
        return b"".join(bytes([len(a)]) + a for a in items)
    ok = [SW] * 3
    recs = [bytes([n, 4]) + b"ABCD" + SW for n in range(1, 9)]
    s["sscard"] = {"ef05": b"\x00" + sa(*ok, *recs), "ef06": b"\x01" + sa(*ok, *recs),
                   "health": b"\x02" + sa(*ok, SW, *recs)}
    # hid_descriptor: a vendor-defined 64-byte in / out descriptor.
    s["hid_descriptor"] = {"reader": h("06 00FF 09 01 A1 01 15 00 26 FF00 75 08 95 40 09 01 81 02 "
                                       "95 40 09 01 91 02 C0")}
    # apdu: response [length][bytes], APDU.
    s["apdu"] = {"select": bytes([2]) + h("6120") + h("00A4040005A000000333"),
                 "read": bytes([2]) + h("6C1D") + h("00B2010C00")}
    # bmp: a 2 x 2 24-bit BMP and a 2 x 1 8-bit one.
    def bmp(width, height, bits, pixels, palette=b""):
        stride = (width * bits // 8 + 3) & ~3
        offset = 54 + len(palette)
        size = offset + stride * height
        head = b"BM" + struct.pack("<IHHI", size, 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, stride * height, 0, 0,
                           len(palette) // 4, 0)
        return head + info + palette + pixels
    s["bmp"] = {"rgb": bmp(2, 2, 24, h("0000FF 00FF00 0000 FF0000 FFFFFF 0000")),
                "palette": bmp(2, 1, 8, h("00010000"), bytes(4 * 256))}
    # summary_text: item room, then the "|"-separated GBK summary.
    s["summary_text"] = {
        "resident": b"\x10" + "张三|1|01|19900307|北京|110101199003070019|公安|20150301|20350301|"
                    .encode("gbk"),
        # A double-byte character whose second byte is the byte of "|".
        "foreign": b"\x14" + b"I|ZHANG, SAN|" + "男".encode("gbk") + b"|USA110085010201|USA|"
                   + b"\xd5\x7c" + "三".encode("gbk") + b"|20150301|20250301|19850102|01|1100|",
    }
    # bridge_request: selector, port (2), text (0: Host and Origin, 1: allow-list, 2: request).
    s["bridge_request"] = {
        "host": b"\x00" + u16(8765) + b"LocalHost:8765",
        "origin": b"\x00" + u16(0) + b"https://[::1]:8443",
        "allow_list": b"\x01" + u16(0) + b"# pages\r\nhttp://intranet.example:8080\n\n https://a.b \n",
        "get": b"\x02" + u16(0) + b'{"id":2,"token":"ab","get":"IDname"}',
        "get_all": b"\x02" + u16(0) + b'{"id":"x","get":"*"}',
        "put": b"\x02" + u16(0) + '{"id":3,"put":"IDname","value":"张三"}'.encode(),
        "put_number": b"\x02" + u16(0) + b'{"id":null,"put":"pCardStatus","value":70000}',
        "call": b"\x02" + u16(0) + b'{"id":1,"method":"c_ICCardPowerOn","params":[0,5]}',
        "pair": b"\x02" + u16(0) + b'{"id":4,"pair":true}',
    }
    # text: selector (0: GBK to UTF-8, 1: back, 2: UCS-2 to GBK with the room in bits 2..,
    # 3: GBK decoding of the faces), text.
    s["text"] = {
        "gbk": b"\x00" + "张三 北京市".encode("gbk") + b"\x81",
        "utf8": b"\x01" + "东城区东华门大街1号 ·".encode(),
        "ucs2": bytes([2 | 9 << 2]) + "张三€A".encode("utf-16-le"),
        "ucs2_long": b"\x02" + ("A" + "张" * 1100).encode("utf-16-le"),
        "face": b"\x03" + "汉族 北京市".encode("gbk") + b"\xff\x41\x81",
    }
    # photo: selector (bit 0 check sum, bit 1 header, bit 2 head photo chain), photo bytes.
    pixels = bytes((i * 7) & 0xFF for i in range(34 * 42 // 2))
    photo = b"MQPH" + bytes([1, 34, 42, 0]) + struct.pack("<H", crc16(pixels)) + pixels
    photo = photo.ljust(1024, b"\0")
    s["photo"] = {"photo": b"\x00" + photo, "chain": b"\x04" + photo,
                  "fixed_up": b"\x03" + bytes(range(256)) * 4, "short": b"\x07" + photo[:700]}
    # dispatch: member (2), kind, argument count, arguments [type][value], name.
    def text_arg(t):
        return b"\x05" + bytes([len(t)]) + t
    s["dispatch"] = {
        "put_text": u16(36) + b"\x04\x01" + text_arg("张三".encode("gbk")) + b"IDname",
        "get": u16(36) + b"\x02\x00" + b"idNAME",
        "put_overflow": u16(2) + b"\x04\x01" + text_arg(b" 99999 ") + b"ffff",
        "aaa": u16(0) + b"\x01\x01" + text_arg(b"x") + b"aaa",
        "bad_count": u16(5) + b"\x01\x03" + b"\x04\x00\x00\x00\x05" + b"\x00" + b"\x02\x07",
        "any_dispid": u16(0xFDD8 >> 1 | 0x8000) + b"\x01\x00",
    }
    # stripe_write: selector (select, nulls, unterminated buffers), tracks [length 2], reply.
    s["stripe_write"] = {
        "both": b"\x02" + u16(16) + b"6212345678901234" + u16(5) + b"12345" + b"6212=30A99",
        "track2": b"\x00" + u16(3) + b"123" + u16(0) + b"6212345678901234=3012",
        "long": b"\x02" + u16(300) + b"1" * 300 + u16(300) + b"2" * 300 + b"A" * 900,
    }
    # personal_data: selector (bit 7: any expectation), command frame [length 2], reply as the
    # receivers hand it over (without start and end characters).
    read_record = b"\x02" + nibble(u16(8) + h("32 26 0C 00 B2 01 0C 00") + bytes([xor(h("32 26 0C 00 B2 01 0C 00"))])) + b"\x03"
    record = h("70 0C 5A 0A 62 28 48 12 34 56 78 90 12 3F 90 00")
    s["personal_data"] = {
        "read_record": b"\x00" + u16(len(read_record)) + read_record
        + nibble(u16(len(record) + 2) + b"\x00\x00" + record + b"\x00"),
        "etc": b"\x8F" + u16(0) + u16(45) + b"\x00\x00" + bytes(10) + h("44 01 02 03 04 05 06 07 08 09") + bytes(25),
        "stripe": b"\x00" + u16(2) + b"\x1bj" + b";6222020200112233=30121010000?",
    }
    return s


def main():
    for target, files in seeds().items():
        folder = os.path.join(TOP, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, "seed-" + name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
