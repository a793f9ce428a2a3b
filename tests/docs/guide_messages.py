#!/usr/bin/env python3
"""Every message the technician's guide quotes is the programs' own text.

    guide_messages.py GUIDE TARVIK15.COM TARVIK64.EFI

A message is a text in double quotes outside code, or a code span in the first column of a table
whose header's first cell is "message". "..." (the ellipsis character) stands for what the
program fills in; every other piece of the message must occur in one binary (a program may
print a line from several texts, stored in any order): tarvik15.com holds its texts as 8-bit characters, tarvik64.efi as UTF-16LE. A quote that
runs over a line break reads as one blank. Exit status 0 when every message is found, 1
otherwise."""
import re
import sys

ELLIPSIS = "\u2026"


def messages(text):
    """(line number, message) for each quoted message of the guide."""
    found = []
    # Fenced blocks are commands and their output, not quotations.
    text = re.sub(r"^```.*?^```[^\n]*$", lambda m: "\n" * m.group(0).count("\n"), text,
                  flags=re.M | re.S)
    in_message_table = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("|"):
            cells = [c.strip() for c in re.split(r"(?<!\\)\|", line)[1:-1]]
            if cells and cells[0] == "message":
                in_message_table = True
                continue
            if in_message_table and not re.fullmatch(r"[-| :]*", line):
                for span in re.findall(r"`([^`]+)`", cells[0]):
                    found.append((number, span))
        else:
            in_message_table = False
    # Double quotes in prose, code spans taken out first; a quote may run over a line break.
    prose = re.sub(r"`[^`]*`", lambda m: " " * len(m.group(0)), text)
    for m in re.finditer(r'"([^"]+)"', prose):
        quote = re.sub(r"\n[ \t>]*", " ", m.group(1))
        quote = quote.replace("\\|", "|")
        number = prose.count("\n", 0, m.start()) + 1
        if quote.replace(ELLIPSIS, "").strip():
            found.append((number, quote))
    return found


def found_in(message, binaries):
    pieces = [p for p in message.split(ELLIPSIS) if p]
    return any(all(encode(p) in data for p in pieces) for data, encode in binaries)


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    guide, dos, uefi = sys.argv[1:]
    text = open(guide, encoding="utf-8").read()
    binaries = [(open(dos, "rb").read(), lambda s: s.encode("latin-1")),
                (open(uefi, "rb").read(), lambda s: s.encode("utf-16-le"))]
    quoted = messages(text)
    missing = [(n, m) for n, m in quoted if not found_in(m, binaries)]
    for n, m in missing:
        print(f"{guide}:{n}: not a text of either program: \"{m}\"")
    # The check itself: a message changed by one character is not found, and the guide quotes
    # the texts a technician meets most (so that an empty or unparsed guide cannot pass).
    for changed in ["Flash Completely!", " Verified success"]:
        if found_in(changed, binaries):
            print(f"the check finds \"{changed}\", which neither program shows")
            missing.append((0, changed))
    for must in ["Flash Completely !", "Flash Error !", " Verfied success",
                 "Not found the AC adapter,insert the AC adapter please. Then try again."]:
        if must not in [m for _, m in quoted]:
            print(f"{guide}: does not quote \"{must}\"")
            missing.append((0, must))
    if not missing:
        print(f"{guide}: all {len(quoted)} quoted messages are the programs' own text")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
