"""A history, a spool or a history page named at a file of another kind, or
through another user's link: refused with a message, the file untouched."""

import hashlib
import os
import socket
import sqlite3
import subprocess
import tempfile
from pathlib import Path

from lib import CHECK, HISTORY, expect, run


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def digest(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest() if Path(path).exists() else None


def main():
    with tempfile.TemporaryDirectory() as folder:
        f = Path(folder)
        store = f / "h.sqlite"
        subprocess.run([CHECK, "--no-progress", "--history", store], capture_output=True, check=True)
        subprocess.run([CHECK, "--no-progress", "--events", f / "e.jsonl", "--junit", f / "j.xml",
                        "--report", f / "r.html", "--metrics-file", f / "m.prom"],
                       capture_output=True, check=True)
        (f / "notes.txt").write_text("a note of the operator\n")
        (f / "rack.toml").write_text('name = "Rack A"\n')
        # Another user's link in a sticky, world-writable folder, to a
        # root-only file: empty, so only the link guard keeps it.
        sticky = f / "sticky"
        sticky.mkdir()
        sticky.chmod(0o1777)
        secret = f / "secret"
        secret.touch(mode=0o600)
        planted = sticky / "planted.sqlite"
        planted.symlink_to(secret)
        os.lchown(planted, 65534, 65534)
        unused = free_port()
        server = f"postgresql://fifo@127.0.0.1:{unused}/history"

        # (program, arguments, the file that must stay as it was, message)
        # clang-format off
        rows = [
            (CHECK,   ["--events", f / "e.jsonl", "--history", f / "e.jsonl"],     f / "e.jsonl",   "--events and --history name one file"),
            (CHECK,   ["--junit", f / "j.xml", "--history", f / "j.xml"],          f / "j.xml",     "--junit and --history name one file"),
            (CHECK,   ["--report", f / "r.html", "--history", f / "r.html"],       f / "r.html",    "--report and --history name one file"),
            (CHECK,   ["--metrics-file", f / "m.prom", "--history", f / "m.prom"], f / "m.prom",    "--metrics-file and --history name one file"),
            (CHECK,   ["--history", server, "--history-spool", f / "e.jsonl", "--events", f / "e.jsonl"],
                                                                                   f / "e.jsonl",   "--events and --history-spool name one file"),
            (CHECK,   ["--station", f / "rack.toml", "--history", f / "rack.toml"],
                                                                                   f / "rack.toml", "--history names --station"),
            (CHECK,   ["--history", f / "e.jsonl"],                                f / "e.jsonl",   "it holds an event log of this program, not an SQLite store"),
            (CHECK,   ["--history", f / "notes.txt"],                              f / "notes.txt", "it holds text starting 'a note of the operator', not an SQLite store"),
            (CHECK,   ["--history", server, "--history-spool", f / "r.html"],      f / "r.html",    "it holds a report of this program, not an SQLite store"),
            (CHECK,   ["--events", store],                                         store,           "it holds an SQLite database, not an event log"),
            (CHECK,   ["--history", planted],                                      secret,          "a symbolic link of another user in a sticky, world-writable folder"),
            (CHECK,   ["--history", server, "--history-spool", planted],           secret,          "a symbolic link of another user in a sticky, world-writable folder"),
            (HISTORY, ["--store", store, "report", "--html", store],               store,           "--html names the store"),
            (HISTORY, ["--store", store, "report", "--html", f / "notes.txt"],     f / "notes.txt", "it holds text starting 'a note of the operator', not a history page"),
            (HISTORY, ["--store", store, "report", "--html", f / "r.html"],        f / "r.html",    "it holds a report of this program, not a history page"),
            (HISTORY, ["merge", "--into", f / "notes.txt", store],                 f / "notes.txt", "it holds text starting 'a note of the operator', not an SQLite store"),
        ]
        # clang-format on
        failures = []
        for program, args, kept, message in rows:
            before = digest(kept)
            extra = ["--no-progress", "-n", "1"] if program == CHECK else []
            result = subprocess.run([program, *extra, *map(str, args)], capture_output=True,
                                    text=True, timeout=60)
            if result.returncode != 2 or message not in result.stderr or digest(kept) != before:
                failures.append(f"{Path(program).name} {args}: status {result.returncode},"
                                f" changed {digest(kept) != before}:\n{result.stderr}")
        expect(not failures, "\n".join(failures))

        # A path with controls reaches the terminal escaped, from either program.
        hostile = f / "x\x1b]0;PWN\x07\u202e" / "h.sqlite"
        for program, args in [(CHECK, ["--no-progress", "-n", "1", "--history", hostile]),
                              (HISTORY, ["--store", hostile, "boards"]),
                              (HISTORY, ["merge", "--into", store, hostile])]:
            result = subprocess.run([program, *map(str, args)], capture_output=True, timeout=60)
            err = result.stderr.decode("utf-8", "replace")
            expect(result.returncode != 0 and "'$'\\033'']0;PWN'$'\\a\\342\\200\\256''/h.sqlite'" in err
                   and not any(c in err for c in "\x1b\x07\u202e"),
                   f"{Path(program).name} {args}: {result.returncode}:\n{err!r}")

        # A page replaces a page of its own, and the store keeps its runs.
        for _ in range(2):
            result = subprocess.run([HISTORY, "--store", store, "report", "--html", f / "page.html"],
                                    capture_output=True, text=True, timeout=60)
            expect(result.returncode == 0, result.stderr)
        with sqlite3.connect(store) as db:
            expect(db.execute("SELECT COUNT(*) FROM runs").fetchone()[0] == 1, "the store lost its run")
    print("ok")


if __name__ == "__main__":
    run(main)
