#!/usr/bin/env python3
"""Generated order decimal cases with their results worked out by Python's
decimal module, apart from the code under test. One case per line, fields
separated by TAB:

  N <input> <canonical text or <none>>
  L <unit price> <quantity> <line amount or <none>>

The inputs are drawn from a fixed seed, so every run checks the same cases.
Python 3 standard library only.
"""

import random
import sys
from decimal import Decimal, getcontext

getcontext().prec = 1000
NONE = "<none>"


def canonical(value):
    """The canonical text of a Decimal: no exponent, no superfluous zeros, 0 unsigned."""
    if value == 0:
        return "0"
    text = format(value.normalize(), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def digit_string(rng, n, lead_zeros=0):
    return "0" * lead_zeros + "".join(rng.choice("0123456789") for _ in range(n))


def random_decimal_text(rng):
    """A text inside the grammar's shape, sometimes past its limits."""
    int_digits = rng.choice([0, 1, 1, 2, 3, 5, 12, 30, 40])
    frac_digits = rng.choice([0, 0, 1, 2, 3, 6, 20, 30])
    if int_digits == 0 and frac_digits == 0:
        int_digits = 1
    text = digit_string(rng, int_digits, lead_zeros=rng.choice([0, 0, 0, 2]))
    if frac_digits or rng.random() < 0.1:
        text += "." + digit_string(rng, frac_digits) + "0" * rng.choice([0, 0, 2])
    if rng.random() < 0.35:
        exponent = rng.choice([0, 1, 3, -1, -3, -20, 60, 100, 127, 128, 129, -128, -129])
        sign = "+" if exponent >= 0 and rng.random() < 0.5 else ""
        text += rng.choice("eE") + sign + str(exponent)
    return rng.choice(["", "", "", "+", "-"]) + text


def expected_normal(text):
    """The rule's result, decided by Decimal and the grammar's limits."""
    body = text.lstrip("+-")
    mantissa, _, exponent = body.replace("E", "e").partition("e")
    digits = mantissa.replace(".", "")
    if len(text) > 128 or len(digits) > 64:
        return NONE
    if exponent and not -128 <= int(exponent) <= 128:
        return NONE
    result = canonical(Decimal(text))
    return result if len(result) <= 192 else NONE


def random_amount(rng):
    int_digits = rng.choice([1, 1, 2, 3, 8, 20, 33])
    frac_digits = rng.choice([0, 0, 1, 2, 3, 5, 20, 33])
    text = str(int(digit_string(rng, int_digits)))
    if frac_digits:
        frac = digit_string(rng, frac_digits).rstrip("0")
        if frac:
            text += "." + frac
    return text


def expected_line(price, quantity):
    """price x quantity laid out with every digit of the exact product, held
    to the input limits of the normaliser (128 bytes, 64 digits)."""
    scale = len(price.partition(".")[2]) + len(quantity.partition(".")[2])
    product = str(int(price.replace(".", "")) * int(quantity.replace(".", "")))
    if scale == 0:
        laid = product
    elif scale < len(product):
        laid = product[:-scale] + "." + product[-scale:]
    else:
        laid = "0." + "0" * (scale - len(product)) + product
    if len(laid) > 128 or len(laid.replace(".", "")) > 64:
        return NONE
    return canonical(Decimal(price) * Decimal(quantity))


def main():
    rng = random.Random(20241218)
    out = sys.stdout
    for _ in range(1500):
        text = random_decimal_text(rng)
        out.write("N\t%s\t%s\n" % (text, expected_normal(text)))
    for _ in range(1500):
        price, quantity = random_amount(rng), random_amount(rng)
        if rng.random() < 0.05:
            quantity = "0"
        out.write("L\t%s\t%s\t%s\n" % (price, quantity, expected_line(price, quantity)))


if __name__ == "__main__":
    main()
