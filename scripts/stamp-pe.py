#!/usr/bin/env python3
"""Stamps a Windows executable with a given time and makes its checksum right.

Usage: stamp-pe.py EXE SECONDS

The linker leaves the COFF header's TimeDateStamp at zero (--no-insert-timestamp), and
the packaging sets it to the commit's time, so that the same commit gives the same
bytes; the optional header's CheckSum, which covers the stamp, is computed anew as the
system's image loader and signing tools compute it.
"""
import struct
import sys


def pe_checksum(data: bytes, checksum_offset: int) -> int:
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for offset in range(0, len(padded), 2):
        if checksum_offset <= offset < checksum_offset + 4:
            continue  # the checksum field itself counts as zero
        total += padded[offset] | (padded[offset + 1] << 8)
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main() -> int:
    path, seconds = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as file:
        data = bytearray(file.read())
    if data[:2] != b"MZ":
        sys.exit(f"stamp-pe: {path} is no executable (no MZ)")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"stamp-pe: {path} has no PE header")
    struct.pack_into("<I", data, pe + 8, seconds & 0xFFFFFFFF)  # COFF TimeDateStamp
    checksum_offset = pe + 24 + 64  # the optional header's CheckSum, in PE32 and PE32+ alike
    struct.pack_into("<I", data, checksum_offset, 0)
    struct.pack_into("<I", data, checksum_offset, pe_checksum(bytes(data), checksum_offset))
    with open(path, "wb") as file:
        file.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
