#!/usr/bin/env python3
"""Expected payload hashes and sensitive parts of communications records.

Reads a JSON file (argv[1]): a list of cases, each
  {"row": "<the row's JSON text, members in table order>",
   "kind": "<sensitive kind>", "sensitive": "<JSON text of the members>" or null}
and prints one line per case: the payload hash, a blank, and the framed
sensitive part in hexadecimal ("-" for none).

Numbers keep their received text; objects are written with their members in
ascending order of their UTF-8 bytes, strings with only the quotation mark,
the backslash and characters below U+0020 escaped.
"""
import hashlib
import json
import struct
import sys

PURPOSE = b"quorvane.desktop.communications-ai-sensitive.v1\x00"


class Number(str):
    pass


def load(text, ordered):
    hook = (lambda pairs: pairs) if ordered else None
    return json.loads(text, parse_float=Number, parse_int=Number, parse_constant=Number,
                      object_pairs_hook=hook)


def write(value, ordered):
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, Number):
        return str(value)
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, list) and not (ordered and value and isinstance(value[0], tuple)):
        return "[" + ",".join(write(v, ordered) for v in value) + "]"
    pairs = value if ordered else sorted(value.items(), key=lambda kv: kv[0].encode())
    if not ordered:
        return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + write(v, False) for k, v in pairs) + "}"
    return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + write(v, True) for k, v in pairs) + "}"


def canonical(text):
    return write(load(text, ordered=False), ordered=False).encode()


def row_hash(text):
    # The row text as given, in table order, only made compact.
    compact = write(load(text, ordered=True), ordered=True).encode()
    return hashlib.sha256(struct.pack(">Q", len(compact)) + compact).hexdigest()


def sensitive(kind, text):
    if text is None:
        return "-"
    body = canonical(text)
    kind_bytes = kind.encode("ascii")
    framed = PURPOSE + struct.pack(">I", len(kind_bytes)) + kind_bytes + struct.pack(">Q", len(body)) + body
    return framed.hex()


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    out = [row_hash(c["row"]) + " " + sensitive(c["kind"], c["sensitive"]) for c in cases]
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
