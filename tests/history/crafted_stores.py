"""Stores made to break the programs: refused with a message, never an abort
or a hang; a merge never forges a completed run over another; a store
locked at the end of a run is waited for, not given up as killed."""

import shutil
import sqlite3
import subprocess
import tempfile
import time
from pathlib import Path

from lib import CHECK, HISTORY, check, expect, run


def crafted(base, path, sql):
    shutil.copy(base, path)
    db = sqlite3.connect(path, isolation_level=None)
    db.executescript(sql)
    db.close()
    return path


def main():
    with tempfile.TemporaryDirectory() as folder:
        f = Path(folder)
        base = f / "base.sqlite"
        subprocess.run([CHECK, "--no-progress", "--history", base], capture_output=True, check=True)
        every = {"merge", "boards", "check"}
        # (the store's change, who reads what it breaks, the message)
        # clang-format off
        stores = [
            ("PRAGMA user_version = -5",                               every,              "schema is version -5, which no program writes"),
            ("UPDATE runs SET pid = 'many', status = 'running'",       {"merge", "check"}, "'many' where a whole number belongs"),
            ("UPDATE board_runs SET cycles = 'x1'",                    {"merge"},          "'x1' where a whole number belongs"),
            ("ALTER TABLE board_runs RENAME TO old_boards;"
             " CREATE VIEW board_runs AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
             " SELECT * FROM old_boards, n",                           every,              "the store holds a view 'board_runs', which no history has"),
            ("CREATE TRIGGER t AFTER INSERT ON runs BEGIN DELETE FROM runs; END",
                                                                       every,              "the store holds a trigger 't', which no history has"),
        ]
        # clang-format on
        failures = []
        for i, (sql, readers, message) in enumerate(stores):
            source = crafted(base, f / f"crafted{i}.sqlite", sql)
            into = f / f"into{i}.sqlite"
            shutil.copy(base, into)
            for reader, program, args, status in [
                    ("merge", HISTORY, ["merge", "--into", into, source], 1),
                    ("boards", HISTORY, ["--store", source, "boards"], 1),
                    ("check", CHECK, ["--no-progress", "-n", "1", "--history", source], 2)]:
                if reader not in readers:
                    continue
                try:
                    result = subprocess.run([program, *map(str, args)], capture_output=True,
                                            text=True, timeout=20)
                    got, err = result.returncode, result.stderr
                except subprocess.TimeoutExpired:
                    got, err = "hung", ""
                if got != status or message not in err:
                    failures.append(f"{sql[:40]}: {reader}: {got}:\n{err}")
        expect(not failures, "\n".join(failures))

        # The same run completed with other content is not forged over the
        # one the store holds; the same content merges quietly.
        copy = crafted(base, f / "same.sqlite", "")
        forged = crafted(base, f / "forged.sqlite", "UPDATE board_runs SET verdict = 'PASS', cycles = cycles + 1")
        code, out, err = run_history(["merge", "--into", base, copy])
        expect(code == 0 and out.startswith("0 of 1 runs added"), f"{code} {out} {err}")
        before = sqlite3.connect(base).execute("SELECT cycles FROM board_runs").fetchall()
        code, out, err = run_history(["merge", "--into", base, forged])
        expect(code == 1 and "is completed here with other content; it is not replaced" in err,
               f"forged: {code} {out} {err}")
        expect(sqlite3.connect(base).execute("SELECT cycles FROM board_runs").fetchall() == before,
               "the forged run replaced the store's")

        # Locked at the end for longer than one busy wait: the run is kept.
        locked = f / "locked.sqlite"
        process = check(["-t", "2s", "--history", str(locked)], wait=False)
        time.sleep(1.0)
        holder = sqlite3.connect(locked, isolation_level=None, timeout=30)
        holder.execute("BEGIN EXCLUSIVE")
        time.sleep(9)
        holder.execute("ROLLBACK")
        holder.close()
        out, err = process.communicate(timeout=90)
        status = sqlite3.connect(locked).execute("SELECT status, exit_status FROM runs").fetchall()
        expect(process.returncode == 0 and status == [("completed", 0)],
               f"locked: {process.returncode} {status}\n{err}")
    print("ok")


def run_history(args):
    result = subprocess.run([HISTORY, *map(str, args)], capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout, result.stderr


if __name__ == "__main__":
    run(main)
