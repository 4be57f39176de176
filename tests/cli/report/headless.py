"""Headless Chromium from Debian's chromium package, on a local file, with no
network, a fresh profile and nothing left running afterwards."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

CHROMIUM = "/usr/bin/chromium"
FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-extensions", "--hide-scrollbars", "--host-resolver-rules=MAP * ~NOTFOUND",
]


def _ours(pgid, profile):
    """Live processes of this run: its process group, and anything that left
    the group (the crash handler starts its own session) but names the profile."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                arguments = cmdline.read().decode(errors="replace")
        except OSError:
            continue
        if fields[0] == "Z":
            continue
        if int(fields[2]) == pgid or profile in arguments:
            pids.append(int(entry))
    return pids


def run(arguments, seconds=60):
    """Runs Chromium with the flags above and these arguments; returns its
    standard output. Raises when it fails or outlasts `seconds`."""
    if not os.access(CHROMIUM, os.X_OK):
        raise RuntimeError(f"{CHROMIUM} is missing: install Debian's chromium (tools/deps.sh)")
    profile = tempfile.mkdtemp(prefix="report-chromium-")
    # Its own process group, so every helper process it starts can be ended.
    process = subprocess.Popen(
        ["timeout", "-k", "5", str(seconds), CHROMIUM, *FLAGS, f"--user-data-dir={profile}",
         *arguments],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
        start_new_session=True, env={**os.environ, "HOME": profile})
    try:
        out, err = process.communicate(timeout=seconds + 15)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        for _ in range(50):
            if not _ours(process.pid, profile):
                break
            time.sleep(0.1)
        for pid in _ours(process.pid, profile):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(profile, ignore_errors=True)
    if process.returncode != 0:
        raise RuntimeError(f"chromium ended with {process.returncode}:\n"
                           + err.decode(errors="replace")[-3000:])
    return out.decode("utf-8")
