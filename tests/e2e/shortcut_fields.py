#!/usr/bin/env python3
"""Prints a Windows shortcut's (.lnk) target, working folder and arguments, one per line as
NAME=VALUE, read from the file itself as Windows' shell link format lays them out."""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


def fields(data):
    if data[:4] != b"L\0\0\0":
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = ""
    if flags & HAS_LINK_INFO:
        size, header = struct.unpack_from("<II", data, at)
        base = struct.unpack_from("<I", data, at + 16)[0]
        if base:
            end = data.index(b"\0", at + base)
            target = data[at + base:end].decode("cp1252")
        if header >= 0x24:  # a Unicode copy of the path follows the ANSI one
            unicode_base = struct.unpack_from("<I", data, at + 28)[0]
            if unicode_base:
                end = at + unicode_base
                while data[end:end + 2] != b"\0\0":
                    end += 2
                target = data[at + unicode_base:end].decode("utf-16-le")
        at += size
    strings = {}
    for flag, name in ((HAS_NAME, "name"), (HAS_RELATIVE_PATH, "relative"),
                       (HAS_WORKING_DIR, "workdir"), (HAS_ARGUMENTS, "arguments"),
                       (HAS_ICON, "icon")):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            width = 2 if flags & IS_UNICODE else 1
            raw = data[at:at + count * width]
            strings[name] = raw.decode("utf-16-le" if width == 2 else "cp1252").rstrip("\0")
            at += count * width
    return target, strings


target, strings = fields(open(sys.argv[1], "rb").read())
print("target=" + target)
print("workdir=" + strings.get("workdir", ""))
print("arguments=" + strings.get("arguments", ""))
