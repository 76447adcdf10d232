#!/usr/bin/python3
"""Writes or checks the preferences fixture with Python's own plist library.

Usage:
  plist_fixture.py xml OUT      write the fixture as an XML property list
  plist_fixture.py binary OUT   write it as a binary property list
  plist_fixture.py check FILE   exit 0 when FILE holds exactly the fixture
  plist_fixture.py dates OUT    write binary dates with fractions of a second

The C++ tests hold the same values (kindsFixture in preferences_store_test.cc).
"""

import datetime
import plistlib
import sys

FIXTURE = {
    "text": "Bing Daily Image \u00e9\u4e2d",
    "emptyText": "",
    "integer": 42,
    "negative": -7,
    "large": 2**40,
    "real": 2.5,
    "negativeReal": -0.125,
    "true": True,
    "false": False,
    "date": datetime.datetime(2024, 5, 1, 12, 0, 0),
    "dateBefore2001": datetime.datetime(1999, 12, 31, 0, 0, 0),
    "data": b"\x00\x01\xfe\xff",
    "emptyData": b"",
    "array": [1, "two", [3.5]],
    "dictionary": {"nested": True, "empty": {}},
}


def same(a, b):
    # bool is an int in Python; a kind change must not pass as equal.
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


# Seconds since 2001-01-01 00:00:00 UTC; binary lists keep the fractions.
DATES = {"before": -1.75, "long before": -100.5, "after": 736257600.5, "just after": 0.25}


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "dates":
        epoch = datetime.datetime(2001, 1, 1)
        dates = {k: epoch + datetime.timedelta(seconds=v) for k, v in DATES.items()}
        with open(path, "wb") as out:
            plistlib.dump(dates, out, fmt=plistlib.FMT_BINARY)
        return 0
    if mode in ("xml", "binary"):
        fmt = plistlib.FMT_XML if mode == "xml" else plistlib.FMT_BINARY
        with open(path, "wb") as out:
            plistlib.dump(FIXTURE, out, fmt=fmt)
        return 0
    with open(path, "rb") as f:
        loaded = plistlib.load(f)
    if not same(loaded, FIXTURE):
        print("differs:", loaded, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
