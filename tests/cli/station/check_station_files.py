"""Station files that are no station file: status 2 naming the file, before
any board is touched, never a crash, a hang or a read without end."""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = os.environ["CHECK"]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        f = Path(folder)
        (f / "folder.toml").mkdir()
        os.mkfifo(f / "fifo.toml")
        with open(f / "huge.toml", "wb") as huge:
            huge.truncate(17 << 20)
        (f / "dotted.toml").write_text("a" + ".a" * 49999 + " = 1\n")
        (f / "nested.toml").write_text("a = " + "[" * 100000 + "]" * 100000 + "\n")
        (f / "deep-tables.toml").write_text("a = " + "{b = " * 5000 + "1" + "}" * 5000 + "\n")
        serial = lambda text: f'name = "A"\n[slot.0]\nserial = "{text}"\n'
        (f / "rlo.toml").write_text('name = "PASS \u202e"\n')
        (f / "csi.toml").write_text(serial("S\u009b31m"))
        (f / "nel.toml").write_text(serial("S\u0085x"))
        (f / "isolate.toml").write_text(serial("S\u2066x"))
        hostile = f / "st\x1b]0;PWN\x07.toml"
        hostile.write_text(serial("S\u202ex"))
        # A key that only looks dotted, inside strings and comments: read.
        (f / "quoted.toml").write_text('name = "' + "." * 100 + '" # ' + "[" * 100 + "\n")

        # (the file, the message after "FILE:")
        # clang-format off
        rows = [
            (f / "folder.toml",      " cannot read the station file: Is a directory"),
            (f / "fifo.toml",        " cannot read the station file: not a regular file"),
            (Path("/dev/zero"),      " cannot read the station file: not a regular file"),
            (f / "huge.toml",        " cannot read the station file: larger than 16 MiB"),
            (f / "dotted.toml",      "1: a dotted key of more than 16 parts"),
            (f / "nested.toml",      "1: nested more than 16 deep"),
            (f / "deep-tables.toml", "1: nested more than 16 deep"),
            (f / "rlo.toml",         "1: name must be a non-empty string without control characters"),
            (f / "csi.toml",         "3: serial must be a non-empty string without control characters"),
            (f / "nel.toml",         "3: serial must be a non-empty string without control characters"),
            (f / "isolate.toml",     "3: serial must be a non-empty string without control characters"),
            (hostile,                "3: serial must be a non-empty string without control characters"),
        ]
        # clang-format on
        for path, message in rows:
            trace = f / "trace.txt"
            trace.unlink(missing_ok=True)
            env = {**os.environ, "TARNIX_SIM_TRACE": str(trace)}
            try:
                result = subprocess.run([CHECK, "--no-progress", "-n", "1", "--station", str(path)],
                                        capture_output=True, timeout=20, env=env)
                status, err = result.returncode, result.stderr.decode("utf-8", "replace")
            except subprocess.TimeoutExpired:
                status, err = "hung", ""
            touched = trace.exists() and "BRD_Reset" in trace.read_text()
            shown = str(path) if path != hostile else f"'{f}/st'$'\\033'']0;PWN'$'\\a''.toml'"
            raw = any(c in err for c in "\x1b\x07\u202e\u2066\u0085\u009b")
            if status != 2 or f"{shown}:{message}" not in err or touched or raw:
                failures.append(f"{path.name}: status {status}, touched {touched}, raw {raw}:\n{err}")

        result = subprocess.run([CHECK, "--no-progress", "-n", "1", "--station", f / "quoted.toml"],
                                capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            failures.append(f"quoted.toml: status {result.returncode}:\n{result.stderr}")
    if failures:
        print("FAIL: " + "\n".join(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
