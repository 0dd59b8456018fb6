#!/usr/bin/env python3
"""What xterm leaves on its screen and in its saved lines for a byte stream:
the source of the screens the terminal model's tests compare with, and the
recordings of real programs they replay. Run by hand (xterm and an X
server needed, e.g. Xvfb :89 and DISPLAY=:89), never in CI.

    scripts/xterm-screen.py FIXTURE [--write]
    scripts/xterm-screen.py ROWSxCOLUMNS INPUT [ROWSxCOLUMNS AFTER]
    scripts/xterm-screen.py --record ROWSxCOLUMNS FIXTURE COMMAND...

A fixture (Tests/Talvomat/TalvoTerminalModel/Fixtures/xterm/*.txt) holds,
after comment lines starting with "#":

    size ROWSxCOLUMNS
    input
    the bytes, escaped (\\e \\r \\n \\t \\a \\b \\\\ \\xHH), over as many lines as
    suit; line ends are not part of them
    resize ROWSxCOLUMNS        (optional, with "after" and its bytes)
    after
    ...
    expect
    what xterm left, as below

xterm starts at the size, with the identity and options the model's parity
tables were read with (VT520, window operations allowed, 6x13 cells); the
input is written to it; with a resize the window is resized by a window
operation (CSI 8 t), waited for through the terminal's size, and the bytes
after it written. Then xterm prints every saved line and the screen
(CSI ? 11 i, with their colours), dumps the screen as HTML (CSI 10 i) and
reports the cursor. The fixture's form prints "scrollback:" and the saved
lines, oldest first, "screen:" and the screen's rows, then "cursor ROW
COLUMN" (1-based). Each line is "|" and its text (trailing blanks trimmed);
below it, when any of its cells has a background colour, " " and a letter
per character: "-" the default, 0-9 and a-f the 16 colours, x any other,
trailing "-" left out (a saved line: only as far as its text, which is what
xterm prints of it). --write puts that into the fixture's expect section.
Two files of raw bytes instead of a fixture print the same.

--record runs COMMAND in xterm at that size under script(1), so that xterm
answers its queries, and writes what it wrote into FIXTURE as its input
(script's own header and footer left out), for a resize and an expect
section to be added by hand and with --write. Python's standard library only.
"""
import fcntl
import html
import os
import re
import select
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

# xterm's 16 colours, as its HTML dump gives them, and the default colours
# it is started with, which none of them equals.
PALETTE = [0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
           0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff]
FOREGROUND, BACKGROUND = "#102030", "#f0e0d0"


def xterm_command(rows, columns, extra):
    return ["xterm", "-geometry", "%dx%d" % (columns, rows), "-fa", "", "-fn", "6x13",
            "-xrm", "xterm*decTerminalID: 520", "-xrm", "xterm*allowWindowOps: true",
            "-xrm", "xterm*saveLines: 1000", "-fg", FOREGROUND, "-bg", BACKGROUND] + extra


def child(input_path, resize, after_path, out_dir):
    """Runs inside xterm: writes the streams, resizes, prints, reports."""
    fd = sys.stdin.fileno()
    tty.setraw(fd)

    def write(data):
        while data:
            data = data[os.write(sys.stdout.fileno(), data):]

    def answer(query):
        write(query)
        got = b""
        deadline = time.time() + 10
        while not got.endswith(b"R") and time.time() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if ready:
                got += os.read(fd, 256)
        return got

    with open(input_path, "rb") as stream:
        write(stream.read())
    answer(b"\x1b[6n")
    if resize:
        rows, columns = resize
        write(b"\x1b[8;%d;%dt" % (rows, columns))
        deadline = time.time() + 10
        while time.time() < deadline:
            size = struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))
            if size[0] == rows and size[1] == columns:
                break
            time.sleep(0.05)
        time.sleep(0.3)
        with open(after_path, "rb") as stream:
            write(stream.read())
    cursor = answer(b"\x1b[6n")
    write(b"\x1b[?11i\x1b[10i")
    answer(b"\x1b[6n")
    with open(os.path.join(out_dir, "cursor"), "wb") as out:
        out.write(cursor)
    time.sleep(0.3)


def parse_size(text):
    rows, columns = text.lower().split("x")
    return int(rows), int(columns)


def colour_letter(rgb):
    if rgb == int(BACKGROUND[1:], 16):
        return "-"
    return "%x" % PALETTE.index(rgb) if rgb in PALETTE else "x"


def printed_line(line):
    """The characters of a line as xterm printed it and each one's background."""
    text, backs = [], []
    background = "-"
    for piece in re.split(r"(\x1b\[[0-9;]*m)", line.replace("\x1b#5", "")):
        if piece.startswith("\x1b["):
            params = [int(p) if p else 0 for p in piece[2:-1].split(";")]
            i = 0
            while i < len(params):
                p = params[i]
                if p in (0, 49):
                    background = "-"
                elif 40 <= p <= 47:
                    background = "%x" % (p - 40)
                elif 100 <= p <= 107:
                    background = "%x" % (p - 92)
                elif p in (38, 48):
                    if p == 48:
                        background = "x"
                    i += 4 if i + 1 < len(params) and params[i + 1] == 2 else 2
                i += 1
            continue
        for ch in piece:
            if ch == "\uffff":  # the right half of a wide character
                continue
            text.append(ch)
            backs.append(background)
    return "".join(text), "".join(backs)


def dumped_rows(dump):
    """The screen's rows from xterm's HTML dump: every cell, with its background."""
    body = dump[dump.index("<pre>") + 5:dump.index("</pre>")]
    rows = []
    for line in body.split("\n"):
        text, backs = [], []
        for style, content in re.findall(r"<span[^>]*style='([^']*)'>(.*?)</span>", line):
            found = re.search(r"background: rgb\(([0-9.]+)%, ([0-9.]+)%, ([0-9.]+)%\)", style)
            rgb = 0
            for part in found.groups():
                rgb = rgb * 256 + round(float(part) * 255 / 100)
            for ch in html.unescape(content).replace("\xa0", " "):
                text.append(ch)
                backs.append(colour_letter(rgb))
        if text:
            rows.append(("".join(text), "".join(backs)))
    return rows


def shown(text, backs, whole):
    lines = []
    trimmed = text.rstrip(" ")
    lines.append("|" + trimmed)
    letters = (backs if whole else backs[:len(trimmed)]).rstrip("-")
    if letters:
        lines.append(" " + letters)
    return lines


def read_xterm(size, input_bytes, resize=None, after_bytes=b""):
    """What xterm leaves for the bytes, in the fixtures' form (a list of lines)."""
    rows, columns = size
    out_dir = tempfile.mkdtemp(prefix="xterm-screen-")
    printout = os.path.join(out_dir, "printout")
    input_path, after_path = os.path.join(out_dir, "input"), os.path.join(out_dir, "after")
    with open(input_path, "wb") as f:
        f.write(input_bytes)
    with open(after_path, "wb") as f:
        f.write(after_bytes)
    resize_arg = "%dx%d" % resize if resize else "-"
    try:
        subprocess.run(xterm_command(rows, columns, [
            "-xrm", "xterm*printerCommand: cat > '%s'" % printout, "-xrm", "xterm*printAttributes: 2",
            "-xrm", "xterm*printerNewLine: true",
            "-e", sys.executable, os.path.abspath(__file__), "--child", input_path, resize_arg, after_path,
            out_dir]), check=True, timeout=120, cwd=out_dir)
        deadline = time.time() + 5
        while not os.path.exists(printout) and time.time() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
        with open(printout, "rb") as f:
            printed = f.read().decode("utf-8", "replace").replace("\r", "").split("\n")
        dump = "".join(open(os.path.join(out_dir, name), encoding="utf-8").read()
                       for name in os.listdir(out_dir) if name.endswith(".xhtml"))
        with open(os.path.join(out_dir, "cursor"), "rb") as f:
            cursor = re.search(rb"\[(\d+);(\d+)R", f.read())
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)
    screen = dumped_rows(dump)
    if printed and not printed[-1]:
        printed.pop()
    lines = ["scrollback:"]
    for line in printed[:max(len(printed) - len(screen), 0)]:
        lines += shown(*printed_line(line), whole=False)
    lines.append("screen:")
    for row in screen:
        lines += shown(*row, whole=True)
    lines.append("cursor %s %s" % (cursor.group(1).decode(), cursor.group(2).decode()))
    return lines


def unescape(lines):
    data = bytearray()
    for line in lines:
        raw = line.encode("utf-8")
        i = 0
        while i < len(raw):
            byte = raw[i]
            if byte == 0x5c and i + 1 < len(raw):
                kind = chr(raw[i + 1])
                if kind == "x":
                    data.append(int(raw[i + 2:i + 4], 16))
                    i += 4
                    continue
                data += {"e": b"\x1b", "r": b"\r", "n": b"\n", "t": b"\t", "a": b"\x07", "b": b"\x08",
                         "\\": b"\\"}[kind]
                i += 2
                continue
            data.append(byte)
            i += 1
    return bytes(data)


def escape(data, width=100):
    """Bytes as a fixture's lines: printable text as it is (UTF-8 too), the
    rest escaped, a new line after each line feed and at about `width`."""
    text = data.decode("utf-8", "surrogateescape")
    names = {"\x1b": "\\e", "\r": "\\r", "\n": "\\n", "\t": "\\t", "\x07": "\\a", "\x08": "\\b", "\\": "\\\\"}
    lines, line = [], ""
    for ch in text:
        if ch in names:
            piece = names[ch]
        elif 0xdc80 <= ord(ch) <= 0xdcff:  # a byte that is not UTF-8
            piece = "\\x%02x" % (ord(ch) - 0xdc00)
        elif ord(ch) < 0x20 or ord(ch) == 0x7f or 0x80 <= ord(ch) < 0xa0:
            piece = "".join("\\x%02x" % b for b in ch.encode("utf-8"))
        else:
            piece = ch
        if ch == "\x1b" and len(line) >= width:
            lines.append(line)
            line = ""
        line += piece
        if ch == "\n":
            lines.append(line)
            line = ""
    if line:
        lines.append(line)
    return lines


def read_fixture(path):
    sections, name = {"comment": []}, "comment"
    for line in open(path, encoding="utf-8").read().split("\n"):
        words = line.split()
        if name != "expect" and words and words[0] in ("size", "resize") and len(words) == 2:
            sections[words[0]] = parse_size(words[1])
        elif name != "expect" and line in ("input", "after", "expect"):
            name = line
            sections[name] = []
        else:
            sections[name].append(line)
    return sections


def record(size, path, command):
    rows, columns = size
    out_dir = tempfile.mkdtemp(prefix="xterm-record-")
    raw = os.path.join(out_dir, "raw")
    try:
        subprocess.run(xterm_command(rows, columns, [
            "-e", "script", "-qfec", " ".join(shlex.quote(word) for word in command), raw]),
            check=True, timeout=300)
        data = open(raw, "rb").read()
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)
    if data.startswith(b"Script started"):
        data = data[data.index(b"\n") + 1:]
    end = data.rfind(b"\nScript done")
    if end >= 0:
        data = data[:end]
    with open(path, "w", encoding="utf-8") as out:
        out.write("# %s\nsize %dx%d\ninput\n" % (" ".join(command), rows, columns))
        out.write("\n".join(escape(data)) + "\n")


def main():
    args = sys.argv[1:]
    if args and args[0] == "--child":
        child(args[1], parse_size(args[2]) if args[2] != "-" else None, args[3], args[4])
    elif len(args) >= 4 and args[0] == "--record":
        record(parse_size(args[1]), args[2], args[3:])
    elif len(args) in (1, 2) and args[-1] in ("--write", args[0]):
        sections = read_fixture(args[0])
        lines = read_xterm(sections["size"], unescape(sections["input"]), sections.get("resize"),
                           unescape(sections.get("after", [])))
        if len(args) == 2:
            text = open(args[0], encoding="utf-8").read()
            head = text[:text.index("\nexpect\n") + 1] if "\nexpect\n" in text else text.rstrip("\n") + "\n"
            with open(args[0], "w", encoding="utf-8") as out:
                out.write(head + "expect\n" + "\n".join(lines) + "\n")
        else:
            print("\n".join(lines))
    elif len(args) in (2, 4):
        lines = read_xterm(parse_size(args[0]), open(args[1], "rb").read(),
                           parse_size(args[2]) if len(args) == 4 else None,
                           open(args[3], "rb").read() if len(args) == 4 else b"")
        print("\n".join(lines))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
