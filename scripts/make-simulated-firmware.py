#!/usr/bin/env python3
"""Writes a firmware folder for trying an update of the simulated spectrometer by hand.

    scripts/make-simulated-firmware.py FOLDER [VERSION] [--damaged] [--no-image]

FOLDER is the program's firmware folder (build/bin/Resources/Firmware/ for ./run.sh). It gets a
"versions.txt" that asks for VERSION (major.minor, 1.2 unless given) and a "Spectrometer.cyacd"
of four flash rows from row 96 whose first row carries the text "Version-MMmm": the simulated
spectrometer comes back running that version once the image is written. --damaged cuts the last
row short (the program must refuse the file); --no-image leaves the image out.
"""

import argparse
import pathlib
import sys

ROW_BYTES = 288
FIRST_ROW = 0x60


def cyacd_row(array, row, data):
    record = bytes([array, row >> 8, row & 0xFF, len(data) >> 8, len(data) & 0xFF]) + data
    checksum = (-sum(record)) & 0xFF
    return ":" + (record + bytes([checksum])).hex().upper() + "\r\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("version", nargs="?", default="1.2")
    parser.add_argument("--damaged", action="store_true")
    parser.add_argument("--no-image", action="store_true")
    args = parser.parse_args()

    try:
        major, minor = (int(part) for part in args.version.split("."))
    except ValueError:
        sys.exit("the version is major.minor, for example 1.2")
    if not (0 <= major <= 99 and 0 <= minor <= 99):
        sys.exit("major and minor version are 0 to 99")

    args.folder.mkdir(parents=True, exist_ok=True)
    (args.folder / "versions.txt").write_text(
        "# image file        required version\r\n"
        f"Spectrometer.cyacd  {major}.{minor}\r\n")
    image = args.folder / "Spectrometer.cyacd"
    if args.no_image:
        image.unlink(missing_ok=True)
        return

    rows = []
    for n in range(4):
        data = bytearray((i * 7 + n) & 0xFF for i in range(ROW_BYTES))
        if n == 0:
            mark = f"Version-{major:02d}{minor:02d}".encode()
            data[16:16 + len(mark)] = mark
        rows.append(cyacd_row(0, FIRST_ROW + n, bytes(data)))
    if args.damaged:
        rows[-1] = rows[-1][:200] + "\r\n"
    image.write_text("1E9602AA0000\r\n" + "".join(rows))


if __name__ == "__main__":
    main()
