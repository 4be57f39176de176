"""No server takes a record with it: a PostgreSQL server of the test's own
frozen (SIGSTOP) at the start, mid-run and inside the run's end transaction,
and a listener that accepts and never answers. Each wait is bounded: the
start is refused (status 2), a later loss puts the run in the spool with
every record written and the verdict's status, and SIGTERM or SIGINT during
the wait is honoured at once (143, 130). The server's password, with a raw
'@' and '/' in it, is found in no record, store, spool, message or process
list; the spool is private; a path that holds something else is refused and
a damaged spool is moved aside."""

import os
import signal
import socket
import sqlite3
import stat
import subprocess
import time
from pathlib import Path

from lib import CHECK, check, expect, history, station
from postgres_history import run_with_server

PASSWORD = "Qz7@wB/9kM-x"
# What could leak of it: the whole, and the parts around its '@' and '/'.
PIECES = [PASSWORD, "Qz7", "wB/9", "9kM-x"]


def freeze(server, sig):
    """Every process of the server, the postmaster and its children."""
    pid = (server.data / "postmaster.pid").read_text().split()[0]
    children = subprocess.run(["pgrep", "-P", pid], capture_output=True, text=True).stdout.split()
    os.kill(int(pid), sig)
    for each in children:
        try:
            os.kill(int(each), sig)
        except ProcessLookupError:
            pass  # a backend that ended between the listing and now


def no_password(where, text):
    for piece in PIECES:
        expect(piece not in text, f"{where} shows {piece!r} of the password: {text[-600:]}")


def wait_for(condition, what, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"no {what} in {seconds} s")


def records(folder, tag):
    base = Path(folder) / tag
    return base, ["--junit", f"{base}.xml", "--events", f"{base}.jsonl", "--report",
                  f"{base}.html"]


def whole_records(base, out, what):
    """JUnit, the event log's end and the summary: the run's evidence."""
    expect(Path(f"{base}.xml").read_text().count("<testcase") == 1, f"{what}: the JUnit file")
    expect(Path(f"{base}.jsonl").read_text().splitlines()[-1].startswith('{"type":"end"'),
           f"{what}: the event log's end")
    expect(out.splitlines()[-1] == "PASS: 1 of 1 board", f"{what}: the summary {out}")


def lock_holder(server, pid):
    """A session holding the running run's row (or, without a pid, the
    summaries every insert writes), so that the check's transaction waits
    inside the server until the test freezes or stops it."""
    line = [str(server_bin(server, "psql")), "-h", str(server.run_dir), "-p", str(server.port),
            "-U", "postgres", "-d", "dbname=history application_name=holder", "-q"]
    if server.as_postgres:
        line = ["runuser", "-u", "postgres", "--", *line]
    holder = subprocess.Popen(line, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, text=True, cwd="/")
    holder.stdin.write(f"BEGIN; SELECT 1 FROM runs WHERE pid = {pid} FOR UPDATE;\n" if pid
                       else "BEGIN; LOCK TABLE board_summaries IN EXCLUSIVE MODE;\n")
    holder.stdin.flush()
    wait_for(lambda: server.sql("SELECT state FROM pg_stat_activity WHERE application_name ="
                                " 'holder'").strip() == "idle in transaction", "row lock")
    return holder


def server_bin(server, program):
    return Path(os.environ.get("PG_BIN", "/usr/lib/postgresql/15/bin")) / program


def waiting_end(server):
    return server.sql("SELECT count(*) FROM pg_stat_activity WHERE application_name ="
                      " 'fifo-depth' AND wait_event_type = 'Lock'").strip() == "1"


def running(server, pid):
    """The process's run in the server as running (the schema may not be
    made yet)."""
    try:
        return server.sql(f"SELECT count(*) FROM runs WHERE status = 'running' AND pid = {pid}"
                          ).strip() == "1"
    except subprocess.CalledProcessError:
        return False


def main(folder, server):
    server.initdb()
    server.start()
    server.sql("CREATE USER fifo PASSWORD 'Qz7@wB/9kM-x'", "postgres")
    server.sql("CREATE DATABASE history OWNER fifo", "postgres")
    url = f"postgresql://fifo:{PASSWORD}@127.0.0.1:{server.port}/history"
    state = Path(folder) / "state"
    env = {"XDG_STATE_HOME": str(state)}
    rack = station(folder, "Rack H", {0: ("H-0", "L1")})
    common = ["--station", rack, "-b", "0", "-i", "50", "--history", url]
    messages = ""

    # The raw '@' and '/' reach the server as the password; the process list
    # keeps none of it while the run goes.
    process = check([*common, "-t", "1"], wait=False, env=env)
    wait_for(lambda: running(server, process.pid), "running row")
    no_password("the process list",
                Path(f"/proc/{process.pid}/cmdline").read_bytes().decode(errors="replace"))
    out, err = process.communicate(timeout=60)
    messages += out + err
    expect(process.returncode == 0, f"a run with the password: {err}")

    # The ?password= form and a wrong password: refused, masked.
    for wrong in (f"postgresql://fifo@127.0.0.1:{server.port}/history?password=Qz7@wB/9kM-y",
                  f"postgresql://fifo:{PASSWORD}y@127.0.0.1:{server.port}/history"):
        status, out, err = check(["-n", "1", "--history", wrong], env=env)
        messages += out + err
        expect(status == 2 and "password authentication failed" in err, f"{wrong}: {err}")
        status, out, err = history(["--store", wrong, "boards"])
        messages += out + err
        expect(status == 1, err)

    # Frozen at the start, and a listener that never answers: refused in
    # the connect's time, nothing touched.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    silent = f"postgresql://fifo:{PASSWORD}@127.0.0.1:{listener.getsockname()[1]}/history"
    freeze(server, signal.SIGSTOP)
    try:
        for dest, what in ((url, "the frozen server"), (silent, "the silent listener")):
            began = time.monotonic()
            status, out, err = check(["-n", "1", "--history", dest], env=env)
            messages += out + err
            expect(status == 2 and "no connection in 5 s" in err and time.monotonic() - began < 9,
                   f"{what} at the start: {status} {time.monotonic() - began:.1f} s {err}")
    finally:
        freeze(server, signal.SIGCONT)
        listener.close()

    # Frozen mid-run: the end waits its bounded time, then the spool.
    base, files = records(folder, "mid")
    process = check([*common, "-t", "2", *files], wait=False, env=env)
    wait_for(lambda: running(server, process.pid), "running row")
    freeze(server, signal.SIGSTOP)
    began = time.monotonic()
    try:
        out, err = process.communicate(timeout=40)
    finally:
        freeze(server, signal.SIGCONT)
    messages += out + err
    expect(process.returncode == 0 and time.monotonic() - began < 20,
           f"frozen mid-run: {process.returncode} {time.monotonic() - began:.1f} s {err}")
    expect("no answer in 10 s" in out and "the run is kept in" in out, out)
    whole_records(base, out, "frozen mid-run")

    # Frozen inside the end transaction: as it is, then with SIGTERM and
    # SIGINT during the wait, which end it at once. Each with a spool of its
    # own, so that the start has none to send.
    for sig, expected in ((None, 0), (signal.SIGTERM, 143), (signal.SIGINT, 130)):
        what = f"frozen in the end transaction, {sig.name if sig else 'no signal'}"
        base, files = records(folder, f"end-{expected}")
        process = check([*common, "-t", "2", *files, "--history-spool", f"{base}.sqlite"],
                        wait=False, env=env)
        wait_for(lambda: running(server, process.pid), "running row")
        holder = lock_holder(server, process.pid)
        try:
            wait_for(lambda: waiting_end(server), "end transaction waiting")
            freeze(server, signal.SIGSTOP)
            began = time.monotonic()
            if sig:
                time.sleep(0.5)
                process.send_signal(sig)
            out, err = process.communicate(timeout=40)
            took = time.monotonic() - began
        finally:
            freeze(server, signal.SIGCONT)
            holder.stdin.write("COMMIT;\n")
            holder.stdin.close()
            holder.wait(timeout=30)
        messages += out + err
        expect(process.returncode == expected, f"{what}: status {process.returncode} {err}")
        expect(took < (3 if sig else 20), f"{what}: {took:.1f} s")
        expect("the run is kept in" in out, f"{what}: {out}")
        whole_records(base, out, what)

    # SIGTERM while the start waits: first in the history's opening (the
    # runs the frozen ends left are marked killed, their summaries held by
    # another session): status 143 at once, no board touched. Then in the
    # run's first insert: the run stops before its first cycle, every record
    # is written, the run is spooled, status 143.
    for step in ("open", "begin"):
        if step == "begin":
            status, out, err = check([*common, "-n", "1", "--history-spool",
                                      str(Path(folder) / "marks.sqlite")], env=env)
            expect(status == 0, f"the run that marks the killed ones: {err}")
        holder = lock_holder(server, None)
        base, files = records(folder, step)
        try:
            process = check([*common, "-n", "3", *files, "--history-spool", f"{base}.sqlite"],
                            wait=False, env=env)
            wait_for(lambda: waiting_end(server), f"{step} waiting")
            began = time.monotonic()
            process.send_signal(signal.SIGTERM)
            out, err = process.communicate(timeout=40)
            took = time.monotonic() - began
        finally:
            holder.stdin.write("COMMIT;\n")
            holder.stdin.close()
            holder.wait(timeout=30)
        messages += out + err
        expect(process.returncode == 143 and took < 3,
               f"stopped in the {step}: {process.returncode} {took:.1f} s {err}")
        if step == "open":
            expect("stopped while waiting for the server" in err
                   and not Path(f"{base}.xml").exists(), err)
        else:
            expect("stopped early by a signal" in out and "stopped while waiting for the server"
                   in out and "the run is kept in" in out, out)
            expect(Path(f"{base}.xml").read_text().count("<testcase") == 1, "the JUnit file")
            expect(Path(f"{base}.jsonl").read_text().splitlines()[-1]
                   .startswith('{"type":"end"'), "the stopped run's end event")

    # The spools: private, the default one in a folder of its own; each
    # holds its lost run, sent by the next run or by push.
    spools = list((state / "fifo-depth").glob("history-spool-*.sqlite"))
    expect(len(spools) == 1, spools)
    expect(stat.S_IMODE(spools[0].parent.stat().st_mode) == 0o700,
           oct(spools[0].parent.stat().st_mode))
    spools += [Path(folder) / f"end-{expected}.sqlite" for expected in (0, 143, 130)]
    spools.append(Path(folder) / "begin.sqlite")
    for spool in spools:
        expect(stat.S_IMODE(spool.stat().st_mode) == 0o600, f"{spool} {spool.stat().st_mode:o}")
        with sqlite3.connect(spool) as db:
            expect(db.execute("SELECT count(*) FROM runs").fetchone()[0] == 1, spool)
    status, out, err = check([*common, "-n", "1"], env=env)
    messages += out + err
    expect(status == 0, err)
    for spool in spools[1:]:
        status, out, err = history(["--store", url, "push", "--into", str(spool)])
        messages += out + err
        expect(status == 0 and out.startswith("1 runs sent"), out + err)
    expect(server.sql("SELECT status, count(*) FROM runs GROUP BY status").split()
           == ["completed|8"], server.sql("SELECT status, exit_status FROM runs"))

    # Every record, the store, the spool and every message: no password.
    dump = server.command("pg_dump", "-h", str(server.run_dir), "-p", str(server.port), "-U",
                          "postgres", "history").stdout
    expect("fifo-depth-check --no-progress --station" in dump, "the dump holds the command lines")
    no_password("the store", dump)
    for path in Path(folder).rglob("*"):
        if path.is_file() and server.folder / "data" not in path.parents:
            no_password(str(path), path.read_bytes().decode(errors="replace"))
    no_password("the messages", messages)

    # The spool is never a file of another kind.
    junit = Path(folder) / "j.xml"
    status, out, err = check([*common, "-n", "1", "--junit", str(junit), "--history-spool",
                              str(junit)], env=env)
    expect(status == 2 and "--history-spool" in err, f"the spool as the JUnit file: {err}")
    text = Path(folder) / "notes.txt"
    text.write_text("not a spool\n")
    status, out, err = check([*common, "-n", "1", "--history-spool", str(text)], env=env)
    expect(status == 2 and "something other than the history's spool" in err, err)
    expect(text.read_text() == "not a spool\n", "the file is left as it was")
    fifo = Path(folder) / "fifo"
    os.mkfifo(fifo)
    status, out, err = check([*common, "-n", "1", "--history-spool", str(fifo)], env=env)
    expect(status == 2 and "is not a file" in err, err)
    damaged = Path(folder) / "damaged.sqlite"
    damaged.write_bytes(b"SQLite format 3\0" + b"\xff" * 4000)
    status, out, err = check([*common, "-n", "1", "--history-spool", str(damaged)], env=env)
    expect(status == 0 and "the damaged spool is moved to" in err, err)
    aside = list(Path(folder).glob("damaged.sqlite.damaged-*"))
    expect(len(aside) == 1 and aside[0].read_bytes()[16:20] == b"\xff" * 4, aside)
    status, out, err = check([*common, "-n", "1", "--history-spool", str(damaged)], env=env)
    expect(status == 0 and err == "", f"the next run: {err}")


def thaw(server):
    """A server left frozen by a failed step is thawed before it is stopped."""
    if (server.data / "postmaster.pid").exists():
        try:
            freeze(server, signal.SIGCONT)
        except (OSError, IndexError):
            pass


if __name__ == "__main__":
    run_with_server("history-hold-", main, before_stop=thaw)
