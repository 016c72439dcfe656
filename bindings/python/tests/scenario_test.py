"""The installed package against the reader simulator on a pty, reached as COM1.

Environment: MIREQ_SIM (the mireq-sim program), MIREQ_HEADER (include/Mireq_GetCardInfo.h),
MIREQ_LIBRARY (the library under test). Runs in the current folder (the read's work files).
"""

import base64
import ctypes
import os
import re
import subprocess
import typing
import unittest

import mireq

COM = 1


def header_exports():
    with open(os.environ["MIREQ_HEADER"], encoding="utf-8") as header:
        return re.findall(r"MIREQ_API int MIREQ_CALL (\w+)\(", header.read())


class ExportsTest(unittest.TestCase):
    def test_lists_exactly_the_headers_exports(self):
        wanted = header_exports()
        self.assertEqual(mireq.exports(), wanted)
        public = [n for n in mireq.__all__ if n in wanted]
        self.assertEqual(sorted(public), sorted(wanted))
        for name in wanted:
            self.assertTrue(callable(getattr(mireq, name)), name)
            # The hints resolve (names the generated module uses are imported there).
            self.assertIn("return", typing.get_type_hints(getattr(mireq, name)), name)

    def test_every_export_resolves_in_the_library(self):
        library = mireq.load()
        for name in mireq.exports():
            self.assertIsNotNone(getattr(library, name, None), name)

    def test_refuses_inputs_that_would_overrun_the_modules_buffers(self):
        # Checked before any call reaches the module.
        with self.assertRaises(ValueError):
            mireq.M1Card_Authentication(0x60, 1, b"\xff" * 5)
        with self.assertRaises(ValueError):
            mireq.M1Card_WriteBlock(4, b"\x00" * 17)
        with self.assertRaises(ValueError):
            mireq.IDCardReadInfo("x" * 256, 0, 1, 1)
        with self.assertRaises(ValueError):
            mireq.ICCardExecScript(0, 1, "P012000000001000", "91", "9" * 512)
        with self.assertRaises(TypeError):
            mireq.ICCardReadInfo(0, 1, None)


class ScenarioTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = subprocess.Popen(
            [os.environ["MIREQ_SIM"], "--id-card", "resident_id", "--quiet", "--parent-pid",
             str(os.getpid())], stdout=subprocess.PIPE, text=True)
        os.environ["MIREQ_COM%d" % COM] = cls.sim.stdout.readline().strip()

    @classmethod
    def tearDownClass(cls):
        cls.sim.terminate()
        cls.sim.wait()

    def test_a_counter_program_reads_its_cards(self):
        self.assertEqual(mireq.GetDllVersion(), "V1.0.1 Build 171227")
        self.assertEqual(mireq.Dev_Connect(COM, "0", 9600), 0)
        firmware = mireq.Dev_GetFirmVer()
        self.assertIsInstance(firmware, bytes)
        self.assertTrue(firmware.startswith(b"MIREQ-SIM FW"), firmware)

        atr = mireq.ICCardPowerOn(0, 2)
        self.assertIsInstance(atr, bytes)
        self.assertEqual(atr[0], 0x3B)
        info = mireq.ICCardReadInfo(0, 5, "ABU")
        # Letter fields: letter, three digits of length, the value.
        self.assertRegex(info, r"^A0\d\d\d{12,19}B\d{3}.+U0049000$")
        self.assertEqual(mireq.ICCardPowerOff(), 0)

        record = mireq.IDCardReadInfo(os.path.join("photos", "head.jpg"), 0, 2, 3)
        self.assertEqual(record.ID_CardTag, "N")
        self.assertIn(record.gender, ("男", "女"))  # decoded from GBK
        self.assertRegex(record.cardID, r"^\d{17}[\dX]$")
        with open(os.path.join("photos", "head.jpg"), "rb") as photo:
            written = photo.read()
        self.assertEqual(written[:2], b"\xff\xd8")
        self.assertEqual(base64.b64decode(record.headPhotoBase64), written)
        # Personal texts stay out of a record's repr.
        self.assertNotIn(record.IDname, repr(record))
        self.assertNotIn(record.cardID, repr(record))

        sam = mireq.IDCardReadSam()
        self.assertEqual(len(sam), 36)

    def test_a_failure_says_its_code_name_meaning_and_detail(self):
        missing = os.path.abspath("no-such-port")
        os.environ["MIREQ_COM7"] = missing
        with self.assertRaises(mireq.MireqError) as raised:
            mireq.Dev_Connect(7, "0", 9600)
        error = raised.exception
        self.assertEqual(error.code, -1)
        self.assertEqual(error.name, "MIREQ_E_OPEN_PORT_FAILED")
        self.assertEqual(error.meaning, "opening the port failed")
        self.assertIn(missing, error.detail)
        self.assertIn("No such file or directory", error.detail)
        self.assertIn(error.detail, str(error))

    def test_a_code_with_a_meaning_of_its_own_for_the_export(self):
        # The payment card in the contact slot has no social-security application.
        self.assertEqual(mireq.Dev_Connect(COM, "0", 9600), 0)
        with self.assertRaises(mireq.MireqError) as raised:
            mireq.GetEF05data(2)
        error = raised.exception
        self.assertEqual((error.code, error.name), (-3, "MIREQ_E_REPLY_TIMEOUT"))
        self.assertEqual(error.meaning, "the social-security application could not be selected")
        self.assertEqual(error.detail, "")


if __name__ == "__main__":
    unittest.main()
