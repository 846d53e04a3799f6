#!/usr/bin/env python3
"""Signs a file with Ed25519 through Python's `cryptography` package.

Usage: sign_with_python.py SEED_HEX MESSAGE_FILE

SEED_HEX is the 32-byte private key seed in hexadecimal. Prints two lines:
the public key and the signature of the file's bytes, each in standard
Base64 with padding. The tests use it so that the verifier is checked
against signatures from an independent implementation.
"""

import base64
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(sys.argv[1]))
    with open(sys.argv[2], "rb") as f:
        message = f.read()
    public = key.public_key().public_bytes(
        serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    print(base64.b64encode(public).decode("ascii"))
    print(base64.b64encode(key.sign(message)).decode("ascii"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
