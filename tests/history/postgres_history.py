"""The history on a real PostgreSQL 15 server of the test's own: initdb into
a folder of its own (as the postgres user when run as root), listening on
127.0.0.1 on a free port, stopped whatever the outcome. Three checks write
to it at once and the history program reads them; a wrong password is
status 2 before any board is touched; the server stopped mid-run leaves the
run in the spool, and the next run (or fifo-depth-history push) sends it."""

import json
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from lib import CHECK, check, expect, history, rows, station

PG_BIN = Path(os.environ.get("PG_BIN", "/usr/lib/postgresql/15/bin"))


class TServer:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.data = self.folder / "data"
        self.run_dir = self.folder / "run"
        self.port = self.free_port()
        self.as_postgres = os.getuid() == 0
        for path in (self.data, self.run_dir):
            path.mkdir(mode=0o700)
            if self.as_postgres:
                user = pwd.getpwnam("postgres")
                os.chown(path, user.pw_uid, user.pw_gid)

    @staticmethod
    def free_port():
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]

    def command(self, program, *args, check=True):
        line = [str(PG_BIN / program), *args]
        if self.as_postgres:
            line = ["runuser", "-u", "postgres", "--", *line]
        return subprocess.run(line, capture_output=True, text=True, check=check, timeout=60,
                              cwd="/")

    def initdb(self):
        self.command("initdb", "-D", str(self.data), "-U", "postgres", "--auth-local=trust",
                     "--auth-host=scram-sha-256")

    def start(self):
        self.command("pg_ctl", "-D", str(self.data), "-l", str(self.run_dir / "pg.log"), "-w",
                     "-o", f"-p {self.port} -k {self.run_dir} -c listen_addresses=127.0.0.1",
                     "start")

    def stop(self, mode="fast"):
        self.command("pg_ctl", "-D", str(self.data), "-m", mode, "-w", "stop", check=False)

    def sql(self, statement, database="history"):
        return self.command("psql", "-h", str(self.run_dir), "-p", str(self.port), "-U",
                            "postgres", "-d", database, "-At", "-c", statement).stdout


def run_with_server(prefix, main, before_stop=None):
    """main(folder, server) with a server of the test's own in a new folder:
    a failure says FAIL with the server's log and is status 1; the server is
    stopped (after before_stop(server), if given) and the folder removed
    whatever the outcome."""
    folder = tempfile.mkdtemp(prefix=prefix)
    os.chmod(folder, 0o755)
    server = TServer(folder)
    try:
        main(folder, server)
        print("ok")
    except (AssertionError, subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
        print(f"FAIL: {error}")
        if isinstance(error, subprocess.CalledProcessError):
            print(error.stdout, error.stderr)
        log = server.run_dir / "pg.log"
        if log.exists():
            print(log.read_text()[-2000:])
        sys.exit(1)
    finally:
        if before_stop is not None:
            before_stop(server)
        server.stop("immediate")
        shutil.rmtree(folder, ignore_errors=True)


def wait_running(server, name):
    """Until the station's run is in the server as running."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not server.sql(
            f"SELECT run_id FROM runs WHERE station = '{name}' AND status = 'running'").strip():
        time.sleep(0.05)


def main(folder, server):
    server.initdb()
    server.start()
    server.sql("CREATE USER fifo PASSWORD 'right'", "postgres")
    server.sql("CREATE DATABASE history OWNER fifo", "postgres")
    url = f"postgresql://fifo:right@127.0.0.1:{server.port}/history"
    spool = str(Path(folder) / "spool.sqlite")
    common = ["-b", "0-1", "-i", "0", "--history", url, "--history-spool", spool]

    # Three stations at once.
    processes = []
    for name in ("Rack A", "Rack B", "Rack C"):
        tag = name[-1]
        rack = station(folder, name, {0: (f"{tag}-0", "L1"), 1: (f"{tag}-1", "L1")})
        processes.append(check(["--station", rack, *common, "-n", "30"], wait=False))
    for process in processes:
        out, err = process.communicate(timeout=60)
        expect(process.returncode == 0, f"a station's run: {process.returncode} {err}")
    status, out, err = history(["--store", url, "boards"])
    expect(status == 0, err)
    table = {r[0]: r for r in rows(out)}
    expect(sorted(table) == ["A-0", "A-1", "B-0", "B-1", "C-0", "C-1"], out)
    expect(table["B-1"][1:2] + table["B-1"][3:5] + table["B-1"][7:] == ["1", "PASS", "0", "Rack B"],
           table["B-1"])
    expect(server.sql("SELECT version FROM fifo_depth_schema").strip() == "2", "the schema table")

    # A wrong password: status 2, nothing touched, the password not shown.
    trace = Path(folder) / "trace.txt"
    wrong = url.replace(":right@", ":wrong@")
    result = subprocess.run([CHECK, "--no-progress", "--history", wrong, "-n", "1"],
                            capture_output=True, text=True, timeout=60,
                            env={**os.environ, "TARNIX_SIM_TRACE": str(trace)})
    expect(result.returncode == 2 and 'password authentication failed for user "fifo"'
           in result.stderr and "wrong" not in result.stderr and not trace.exists(),
           f"wrong password: {result.returncode} {result.stderr}")

    # The server stopped mid-run: the run is kept in the spool, the status
    # stays the verdict's; the next run sends it.
    rack = station(folder, "Rack D", {0: ("D-0", "L2")})
    process = check(["--station", rack, *common, "-t", "2", "-i", "50"], wait=False)
    wait_running(server, "Rack D")
    server.stop("immediate")  # lost as a crash loses it
    out, err = process.communicate(timeout=60)
    expect(process.returncode == 0, f"the lost server's run keeps its verdict: {err}")
    expect(f"history: the run is kept in '{spool}' and is sent by the next run or by "
           "fifo-depth-history push" in out, out)
    server.start()
    expect(server.sql("SELECT status FROM runs WHERE station = 'Rack D'").strip() == "running",
           "the server holds the run as it started")
    status, out, err = check(["--station", rack, *common, "-n", "1"])
    expect(status == 0, err)
    expect(server.sql("SELECT status, count(*) FROM runs WHERE station = 'Rack D' GROUP BY status"
                      " ORDER BY status").split() == ["completed|2"], "both runs completed")
    expect(server.sql("SELECT count(*) FROM board_runs b JOIN runs r ON r.run_id = b.run_id"
                      " WHERE station = 'Rack D' AND verdict = 'PASS'").strip() == "4",
           "with their boards")

    # Once more, sent by `fifo-depth-history push`, through the server's
    # default spool, which both programs find by the URL.
    state = {"XDG_STATE_HOME": str(Path(folder) / "state")}
    process = check(["--station", rack, "-b", "0-1", "-i", "50", "--history", url, "-t", "2",
                     "--json"], wait=False, env=state)
    wait_running(server, "Rack D")
    server.stop("immediate")
    out, err = process.communicate(timeout=60)
    note = json.loads(out.splitlines()[-1]).get("history_note", "")
    expect(f"history: the run is kept in '{folder}/state/fifo-depth/history-spool-" in note, out)
    server.start()
    status, out, err = history(["--store", url, "push"], env=state)
    expect(status == 0 and out.startswith("1 runs sent to"), out + err)
    expect(server.sql("SELECT count(*) FROM runs WHERE station = 'Rack D' AND status = 'completed'")
           .strip() == "3", "the pushed run")
    status, out, err = history(["--store", url, "board", "D-0"])
    expect([r[1] for r in rows(out)] == ["PASS", "PASS", "PASS"], out)

    # A station's SQLite file merged into the lab's server, twice: once.
    local = str(Path(folder) / "station-e.sqlite")
    rack = station(folder, "Rack E", {1: ("E-1", "L3")})
    status, out, err = check(["--station", rack, "-b", "0-1", "-n", "1", "--history", local])
    expect(status == 0, err)
    for added in ("1", "0"):
        status, out, err = history(["merge", local, "--into", url])
        expect(status == 0 and out.startswith(f"{added} of 1 runs added to postgresql://fifo:***@"),
               out + err)
    status, out, err = history(["--store", url, "--station", "Rack E", "boards"])
    expect([r[0] for r in rows(out)] == ["E-1"], out)


if __name__ == "__main__":
    run_with_server("history-pg-", main)
