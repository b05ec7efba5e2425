#!/usr/bin/env python3
"""Builds or checks the GTA IV model enum from model names.

GTA IV names its models by a 32-bit hash of the lower-cased name: Bob Jenkins'
one-at-a-time hash. This script turns a list of names (one a line, '#' starts a
comment) into enum lines "MODEL_NAME = 0xHASH," and, with --check HEADER, reports
every MODEL_ entry of the header whose value is not the hash of its name.

    tools/gamedata/iv_model_hashes.py names.txt            # print enum lines
    tools/gamedata/iv_model_hashes.py --check GTAIVEnums.h # verify a header
"""
import re
import sys


def one_at_a_time(name):
    value = 0
    for byte in name.lower().encode("ascii"):
        value = (value + byte) & 0xFFFFFFFF
        value = (value + (value << 10)) & 0xFFFFFFFF
        value ^= value >> 6
    value = (value + (value << 3)) & 0xFFFFFFFF
    value ^= value >> 11
    return (value + (value << 15)) & 0xFFFFFFFF


def enum_line(name):
    return "\tMODEL_%s = 0x%08X," % (name.upper(), one_at_a_time(name))


def check(header_path):
    text = open(header_path, encoding="utf-8").read()
    body = re.search(r"enum\s+eModel\b[^{]*\{(.*?)\}", text, re.S).group(1)
    body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
    body = re.sub(r"//[^\n]*", "", body)
    wrong = 0
    entries = re.findall(r"MODEL_(\w+)\s*=\s*(0x[0-9A-Fa-f]+)", body)
    for name, value in entries:
        if int(value, 16) != one_at_a_time(name):
            print("MODEL_%s: 0x%08X expected, header has %s" % (name, one_at_a_time(name), value))
            wrong += 1
    print("%d models checked, %d wrong" % (len(entries), wrong))
    return 1 if wrong else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        return check(argv[2])
    if len(argv) != 2:
        print(__doc__)
        return 2
    for line in open(argv[1], encoding="utf-8"):
        name = line.split("#", 1)[0].strip()
        if name:
            print(enum_line(name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
