#!/usr/bin/env python3
"""Writes a zstd-compressed tar with exactly the entries given, including the
kinds and names an install tree must never hold.

Usage: write_archive.py OUT SPEC

SPEC is a JSON list of entries, written in order:
  {"name": NAME, "type": "file", "source": PATH}   a file with PATH's bytes
  {"name": NAME, "type": "file", "text": TEXT}     a file holding TEXT
  {"name": NAME, "type": "dir"}
  {"name": NAME, "type": "symlink", "target": T}
  {"name": NAME, "type": "hardlink", "target": T}
  {"name": NAME, "type": "fifo"}
Optional "mode" (a number; default 0o755 for files from a source and
folders, 0o644 otherwise). NAME is written as given: "../x" and "/x" stay so.

Python 3 standard library and the zstd program.
"""

import io
import json
import subprocess
import sys
import tarfile
import time


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    out, spec = sys.argv[1], json.loads(sys.argv[2])
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for entry in spec:
            info = tarfile.TarInfo(entry["name"])
            info.mtime = int(time.time())
            data = None
            kind = entry["type"]
            if kind == "file":
                if "source" in entry:
                    with open(entry["source"], "rb") as f:
                        data = f.read()
                    info.mode = entry.get("mode", 0o755)
                else:
                    data = entry["text"].encode()
                    info.mode = entry.get("mode", 0o644)
                info.size = len(data)
            elif kind == "dir":
                info.type = tarfile.DIRTYPE
                info.mode = entry.get("mode", 0o755)
            elif kind == "symlink":
                info.type = tarfile.SYMTYPE
                info.linkname = entry["target"]
            elif kind == "hardlink":
                info.type = tarfile.LNKTYPE
                info.linkname = entry["target"]
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
            else:
                print("unknown entry type: " + kind, file=sys.stderr)
                return 2
            tar.addfile(info, io.BytesIO(data) if data is not None else None)
    with open(out, "wb") as f:
        subprocess.run(["zstd", "-q", "-c"], input=buffer.getvalue(), stdout=f, check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
