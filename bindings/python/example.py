#!/usr/bin/env python3
"""Reads the ID card on the reader at COM1 and writes the holder's photo to photos/head.jpg.

   MIREQ_COM1=/dev/ttyUSB0 python3 example.py
"""
import sys

import mireq

try:
    print("module", mireq.GetDllVersion())
    mireq.Dev_Connect(1, "0", 9600)
    print("firmware", mireq.Dev_GetFirmVer())
    record = mireq.IDCardReadInfo("photos/head.jpg", 0, 2, 3)
    print("card of type", record.ID_CardTag, "read; photo in photos/head.jpg")
except mireq.MireqError as error:
    print("failed:", error.code, error.name, error.meaning, error.detail, file=sys.stderr)
    sys.exit(1)
finally:
    mireq.Dev_Disconnect()
