#!/usr/bin/env python3
"""Opens a sealed-payload envelope with PyNaCl, independently of our C++ code.

Usage: open_envelope.py ENVELOPE_FILE KEY_HEX AAD_HEX OUT_FILE

Parses the header by hand, checks every field, decrypts with libsodium's
XChaCha20-Poly1305 (IETF) through PyNaCl and writes the plaintext to OUT_FILE.
Exit codes: 0 opened, 1 header or tag refused, 77 PyNaCl is not installed.
"""

import struct
import sys

try:
    from nacl.bindings import crypto_aead_xchacha20poly1305_ietf_decrypt
    from nacl.exceptions import CryptoError
except ImportError:
    sys.stderr.write("PyNaCl is not installed\n")
    sys.exit(77)

HEADER = struct.Struct(">8sBBII24s")  # magic, version, algorithm, key version, length, nonce


def main(envelope_path, key_hex, aad_hex, out_path):
    with open(envelope_path, "rb") as f:
        envelope = f.read()
    if len(envelope) < HEADER.size:
        sys.stderr.write("envelope shorter than its header\n")
        return 1
    magic, version, algorithm, key_version, length, nonce = HEADER.unpack_from(envelope)
    problems = []
    if magic != b"QRVSEAL\x00":
        problems.append("magic")
    if version != 1:
        problems.append("format version")
    if algorithm != 1:
        problems.append("algorithm")
    if key_version == 0:
        problems.append("key version")
    if length < 16 or len(envelope) != HEADER.size + length:
        problems.append("length")
    if problems:
        sys.stderr.write("bad header: %s\n" % ", ".join(problems))
        return 1
    try:
        plaintext = crypto_aead_xchacha20poly1305_ietf_decrypt(
            envelope[HEADER.size:], bytes.fromhex(aad_hex), nonce, bytes.fromhex(key_hex))
    except CryptoError:
        sys.stderr.write("tag does not verify\n")
        return 1
    with open(out_path, "wb") as f:
        f.write(plaintext)
    print("key_version=%d" % key_version)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
