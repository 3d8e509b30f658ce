#!/usr/bin/env python3
"""Records what a program writes to its terminal.

Runs COMMAND on a pseudo-terminal of the given size with TERM set, types
the given keys one step at a time (each step after the program has been
quiet for a moment) and writes what the program wrote into the directory
OUTPUT: 00.rec before the first keys, then one file per step.

    tools/pty_record.py --rows 24 --cols 80 --term vt100 -o vim \
        --keys 'jjjj' --keys ':q!\r' -- vim file.txt
"""
import argparse
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time


def read_until_quiet(fd, out, quiet, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return True
        try:
            data = os.read(fd, 65536)
        except OSError:
            return False
        if not data:
            return False
        out.extend(data)
    return True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rows", type=int, default=24)
    p.add_argument("--cols", type=int, default=80)
    p.add_argument("--term", default="vt100")
    p.add_argument("--quiet", type=float, default=0.5, help="seconds of silence per step")
    p.add_argument("--keys", action="append", default=[], help="one step of keys (C escapes)")
    p.add_argument("-o", "--output", required=True)
    p.add_argument("command", nargs=argparse.REMAINDER)
    a = p.parse_args()
    command = a.command[1:] if a.command[:1] == ["--"] else a.command
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = a.term
        os.environ["LINES"] = str(a.rows)
        os.environ["COLUMNS"] = str(a.cols)
        os.execvp(command[0], command)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", a.rows, a.cols, 0, 0))
    steps = [bytearray()]
    alive = read_until_quiet(fd, steps[0], a.quiet, 30)
    for keys in a.keys:
        if not alive:
            break
        os.write(fd, keys.encode("latin-1").decode("unicode_escape").encode("latin-1"))
        steps.append(bytearray())
        alive = read_until_quiet(fd, steps[-1], a.quiet, 30)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.makedirs(a.output, exist_ok=True)
    for i, out in enumerate(steps):
        with open(os.path.join(a.output, "%02d.rec" % i), "wb") as f:
            f.write(out)
    print(f"{len(steps)} steps, {sum(map(len, steps))} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
