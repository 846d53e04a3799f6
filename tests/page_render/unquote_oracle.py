"""Reads one hex-encoded request path a line from the file named by the first
argument and prints, a line each, the hex of what urllib.parse makes of it."""
import sys
from urllib.parse import unquote_to_bytes

with open(sys.argv[1], encoding="ascii") as lines:
    for line in lines:
        print(unquote_to_bytes(bytes.fromhex(line.strip())).hex())
