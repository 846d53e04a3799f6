#!/usr/bin/env python3
"""What the incentive code must produce, computed with Python's own libraries.

Usage: incentive_expected.py MODE FILE, FILE a JSON list; one output line per element:
  hash       texts -> SHA-256 of the UTF-8 bytes (hashlib), lowercase hexadecimal
  decimal    texts -> the plain decimal of the value (decimal module): no exponent, no sign, no leading or
             trailing zero, "0" for zero; "refused" when Decimal does not read it or it is negative
  canonical  JSON texts -> json.dumps(sort_keys=True, separators=(",", ":"), ensure_ascii=False)
  payload    objects {"code", "note", "private_attributes", "ai_agent"} (texts or null) -> the sensitive
             plaintext in hexadecimal (struct), "-" when all four are null
"""
import decimal
import hashlib
import json
import struct
import sys

LABEL = b"quorvane.desktop.incentive-sensitive.v1\x00"
TAGS = [("code", 1), ("note", 2), ("private_attributes", 3), ("ai_agent", 4)]


def plain_decimal(text):
    with decimal.localcontext() as context:
        context.prec = 2000
        try:
            value = decimal.Decimal(text)
        except decimal.InvalidOperation:
            return "refused"
        if not value.is_finite() or value.is_signed() and value != 0:
            return "refused"
        if value == 0:
            return "0"
        out = format(value.normalize(), "f")
        return out


def payload(fields):
    if all(fields.get(name) is None for name, _ in TAGS):
        return "-"
    out = bytearray(LABEL)
    for name, tag in TAGS:
        value = fields.get(name)
        if value is None:
            continue
        data = value.encode()
        out += struct.pack(">BI", tag, len(data)) + data
    out += b"\x00"
    return out.hex()


def main(mode, path):
    with open(path, encoding="utf-8") as f:
        items = json.load(f)
    for item in items:
        if mode == "hash":
            print(hashlib.sha256(item.encode()).hexdigest())
        elif mode == "decimal":
            print(plain_decimal(item))
        elif mode == "canonical":
            print(json.dumps(json.loads(item), sort_keys=True, separators=(",", ":"), ensure_ascii=False))
        elif mode == "payload":
            print(payload(item))
        else:
            sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8")
    main(sys.argv[1], sys.argv[2])
