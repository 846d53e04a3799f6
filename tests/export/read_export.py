#!/usr/bin/env python3
"""Reads an exported table back with Python's own readers and compares its
cells with the table that was asked for, after the export's dropping rules.

    read_export.py xlsx FILE TABLE.json
    read_export.py csv FILE TABLE.json
    read_export.py office-csv FILE TABLE.json   (a CSV LibreOffice made from an XLSX)

TABLE.json holds {"headers": [...], "rows": [[...], ...]}. Prints "ok" and
exits 0 when everything matches; otherwise prints what differs and exits 1.
"""

import csv
import re
import io
import json
import sys
import xml.etree.ElementTree as ET
import zipfile
import zlib

ENTRIES = [
    "[Content_Types].xml",
    "_rels/.rels",
    "xl/workbook.xml",
    "xl/_rels/workbook.xml.rels",
    "xl/worksheets/sheet1.xml",
]
MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


PLAIN_NUMBER = re.compile(r"[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)")


def csv_cell(text):
    # Tab and line feed stay; other controls (CR too) and U+007F..U+009F go.
    # A cell a spreadsheet would run as a formula starts with an apostrophe.
    kept = "".join(
        c for c in text
        if c in "\t\n" or not (ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F))
    first = text[:1]
    if first in ("=", "@", "\t", "\r") or (first in ("+", "-") and not PLAIN_NUMBER.fullmatch(text)):
        return "'" + kept
    return kept


def xml_cell(text):
    # Controls but tab, LF and CR go, as do U+FFFE and U+FFFF; an XML reader
    # then reads CR LF and a lone CR as LF.
    kept = "".join(
        c for c in text
        if c in "\t\n\r" or not (ord(c) < 0x20 or c in "\ufffe\uffff"))
    return kept.replace("\r\n", "\n").replace("\r", "\n")


def expected_rows(table, rule):
    return [[rule(c) for c in row] for row in [table["headers"]] + table["rows"]]


def column_number(letters):
    n = 0
    for ch in letters:
        n = n * 26 + (ord(ch) - ord("A") + 1)
    return n


def read_xlsx(path, problems):
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
        if bad is not None:
            problems.append(f"testzip: bad entry {bad}")
        names = archive.namelist()
        if names != ENTRIES:
            problems.append(f"entries {names}")
        parts = {}
        for info in archive.infolist():
            data = archive.read(info.filename)
            if info.compress_type != zipfile.ZIP_STORED:
                problems.append(f"{info.filename} is compressed")
            if zlib.crc32(data) != info.CRC:
                problems.append(f"{info.filename}: CRC {info.CRC:08x} != {zlib.crc32(data):08x}")
            try:
                parts[info.filename] = ET.fromstring(data)
            except ET.ParseError as error:
                problems.append(f"{info.filename}: {error}")
    sheet = parts.get("xl/worksheets/sheet1.xml")
    if sheet is None:
        return []
    rows = []
    for number, row in enumerate(sheet.iter(MAIN + "row"), start=1):
        if row.get("r") != str(number):
            problems.append(f"row {number} numbered {row.get('r')}")
        cells = []
        for column, cell in enumerate(row.findall(MAIN + "c"), start=1):
            ref = cell.get("r")
            letters = ref.rstrip("0123456789")
            if column_number(letters) != column or ref[len(letters):] != str(number):
                problems.append(f"cell {ref} at row {number} column {column}")
            text = cell.find(f"{MAIN}is/{MAIN}t")
            cells.append((text.text or "") if text is not None else "")
        rows.append(cells)
    return rows


def read_csv(path, encoding):
    with open(path, "rb") as f:
        raw = f.read()
    return [row for row in csv.reader(io.StringIO(raw.decode(encoding), newline=""))]


def main():
    mode, path, table_path = sys.argv[1:4]
    with open(table_path, encoding="utf-8") as f:
        table = json.load(f)
    problems = []
    if mode == "xlsx":
        got = read_xlsx(path, problems)
        want = expected_rows(table, xml_cell)
    elif mode == "csv":
        with open(path, "rb") as f:
            if not f.read(3) == b"\xef\xbb\xbf":
                problems.append("no byte-order mark")
        got = read_csv(path, "utf-8-sig")
        want = expected_rows(table, csv_cell)
    else:
        # LibreOffice leaves out empty cells at the end of a row.
        got = read_csv(path, "utf-8")
        want = expected_rows(table, xml_cell)
        width = len(table["headers"])
        got = [row + [""] * (width - len(row)) for row in got]
    if got != want:
        for i, (g, w) in enumerate(zip(got, want)):
            if g != w:
                problems.append(f"row {i + 1}: got {g!r}, want {w!r}")
                break
        if len(got) != len(want):
            problems.append(f"{len(got)} rows, want {len(want)}")
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
