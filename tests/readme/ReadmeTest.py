"""Runs the command blocks of README.md, top to bottom, as a new user would:
in a copy of the tree with no build folder, in one shell, each command's
exit status checked (set -e).

    ReadmeTest.py SOURCE_DIR

What runs and how:
- Every indented block and every fenced block marked sh, bash or shell, in
  order, unless the line before it (blank lines aside) is
  `<!-- README test: not run, REASON -->`. Fenced blocks of another language
  (the CI files) are not commands.
- `bash tools/start` runs as written, with no display: it builds into the
  copy's new build/ folder and starts the window under its own Xvfb. Once
  the window is up it gets SIGTERM and must exit 143, leaving nothing in
  its TMPDIR. `bash tools/test` is
  not run: it is what runs this test.
- `--duration 8h` (and `-t 8h`) become `--duration 3s`; that is the only
  change to a command's text. Any other duration in hours fails the test,
  so a new long run is shortened here knowingly or not at all.

Before the blocks, what the READMEs say of the shipped Prometheus rules is
checked against the rules file: cli/README.md's count of recording rules
and alerts, and each alert named in README.md.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIP = re.compile(r"^<!-- README test: not run, (.+) -->$")
SHELL_FENCES = {"sh", "bash", "shell"}
LONG = re.compile(r"(--duration[ =]|-t ?)8h\b")
HOURS = re.compile(r"(--duration[ =]|-t ?)[0-9]+h\b")

# Defines `bash` for the README's own `bash tools/...` lines; everything
# else runs as written.
PRELUDE = r"""
set -eo pipefail
trap 'echo "README test: exit status $? from: $BASH_COMMAND" >&2' ERR
bash() {
  case "${1:-}" in
    tools/start) readme_window "$@" ;;
    tools/test) echo "README test: not run: $*" >&2 ;;
    *) command bash "$@" ;;
  esac
}
readme_window() {
  local log=$README_WORK/start-$RANDOM.log display= status=0 _
  # Its temporary folders go here, to see that it leaves none.
  local tmp=$README_WORK/tmp-$RANDOM
  mkdir "$tmp"
  # Made here: the background shell may not have opened it yet when it is
  # first read below (on a busy machine it had not).
  : >"$log"
  (unset DISPLAY; export TMPDIR=$tmp; exec bash "$@") >"$log" 2>&1 &
  local pid=$!
  # The first start builds everything.
  for _ in $(seq 3600); do
    display=$(sed -n 's/.* runs under Xvfb on display \(:[0-9]*\),.*/\1/p' "$log")
    [ -n "$display" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  if [ -z "$display" ] ||
    ! DISPLAY=$display timeout 30 xdotool search --sync --onlyvisible --name 'FIFO Depth' >/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || true
    echo "README test: the window did not come up: $(tail -n 30 "$log")" >&2
    return 1
  fi
  kill -TERM "$pid"
  wait "$pid" || status=$?
  if [ "$status" -ne 143 ]; then
    echo "README test: bash $* exited $status after SIGTERM: $(tail -n 30 "$log")" >&2
    return 1
  fi
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "README test: bash $* left $(ls -A "$tmp") in its temporary folder" >&2
    return 1
  fi
  echo "README test: bash $*: window up on $display, stopped (143)" >&2
}
"""


NUMBERS = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
           "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen"]


def RulesStatements(source):
    """What the READMEs say the rules file holds and what it holds: the problems found."""
    rules = (source / "docs/prometheus/fifo-depth.rules.yml").read_text(encoding="utf-8")
    alerts = re.findall(r"^\s+- alert: (\w+)\s*$", rules, re.MULTILINE)
    records = re.findall(r"^\s+- record: ", rules, re.MULTILINE)
    problems = []
    said = re.search(r"`docs/prometheus/fifo-depth\.rules\.yml` holds (\w+) recording rules"
                     r"\s+and\s+(\w+) alerts",
                     (source / "cli/README.md").read_text(encoding="utf-8"))
    held = tuple(NUMBERS[n] if n < len(NUMBERS) else str(n) for n in (len(records), len(alerts)))
    if not said:
        problems.append("cli/README.md does not say what the rules file holds")
    elif said.groups() != held:
        problems.append(f"cli/README.md says the rules file holds {said.group(1)} recording "
                        f"rules and {said.group(2)} alerts; it holds {held[0]} and {held[1]}")
    readme = (source / "README.md").read_text(encoding="utf-8")
    problems += [f"README.md does not name the alert {alert}" for alert in alerts
                 if f"`{alert}`" not in readme]
    return problems


def Blocks(readme):
    """(line number, text) of every block that runs; the skipped ones are printed."""
    lines = readme.read_text(encoding="utf-8").split("\n")
    blocks = []
    previous = ""  # the last non-blank line before the current one
    i = 0
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^```(\w*)\s*$", line)
        indented = line.startswith("    ") and previous_blank(lines, i) and not in_list(lines, i)
        if fence:
            start = i + 1
            i = start
            while i < len(lines) and not lines[i].startswith("```"):
                i += 1
            text = "\n".join(lines[start:i])
            language = fence.group(1)
            if language in SHELL_FENCES or language == "":
                blocks.append((start + 1, text, previous))
            else:
                print(f"line {start + 1}: not run, a {language} file")
            previous = "```"
            i += 1
            continue
        if indented:
            start = i
            while i < len(lines) and (lines[i].startswith("    ") or lines[i].strip() == ""):
                i += 1
            while lines[i - 1].strip() == "":
                i -= 1
            text = "\n".join(l[4:] for l in lines[start:i])
            blocks.append((start + 1, text, previous))
            previous = lines[i - 1]
            continue
        if line.strip():
            previous = line
        i += 1
    run = []
    for number, text, before in blocks:
        skip = SKIP.match(before.strip())
        if skip:
            print(f"line {number}: not run, {skip.group(1)}")
        else:
            run.append((number, text))
    return run


def previous_blank(lines, i):
    return i == 0 or lines[i - 1].strip() == ""


def in_list(lines, i):
    """An indented line that continues a list item is text, not code."""
    k = i - 1
    while k >= 0 and lines[k].strip() == "":
        k -= 1
    return k >= 0 and re.match(r"^\s*([-*]|\d+\.) ", lines[k]) is not None


def Copy(source, target):
    """The files git knows of and new ones not ignored: no build folders."""
    if (source / ".git").exists():
        listed = subprocess.run(
            ["git", "-C", str(source), "ls-files", "-z", "--cached", "--others",
             "--exclude-standard"], check=True, capture_output=True).stdout
        for name in filter(None, listed.decode().split("\0")):
            origin = source / name
            if origin.is_file():
                (target / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(origin, target / name)
    else:
        shutil.copytree(source, target, dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("build*", ".git", "obj-*"))


def main():
    source = Path(sys.argv[1]).resolve()
    problems = RulesStatements(source)
    if problems:
        print("README test: " + "\nREADME test: ".join(problems))
        return 1
    script = [PRELUDE]
    for number, text in Blocks(source / "README.md"):
        shortened = LONG.sub(r"\g<1>3s", text)
        if HOURS.search(shortened):
            print(f"line {number}: a run in hours the test does not shorten:\n{text}")
            return 1
        script.append(f"echo \"== README.md line {number} ($SECONDS s in)\" >&2\n{shortened}\n")
    script.append("echo \"== README.md: every block ran ($SECONDS s in)\" >&2\n")

    work = Path(tempfile.mkdtemp(prefix="readme-test-"))
    try:
        tree = work / "src"
        tree.mkdir()
        Copy(source, tree)
        environment = dict(os.environ, README_WORK=str(work))
        environment.pop("FIFO_BUILD_DIR", None)
        if shutil.which("ccache"):
            # The build folder is new all the same; under tools/test the
            # objects come from the cache its own build filled (paths relative
            # to the tree, the folder not hashed).
            environment.update(CMAKE_C_COMPILER_LAUNCHER="ccache",
                               CMAKE_CXX_COMPILER_LAUNCHER="ccache",
                               CCACHE_BASEDIR=str(tree), CCACHE_NOHASHDIR="1",
                               CCACHE_IGNOREOPTIONS="-ffile-prefix-map=* -Werror")
        (work / "readme.sh").write_text("".join(script), encoding="utf-8")
        result = subprocess.run(["bash", str(work / "readme.sh")], cwd=tree, env=environment,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True)
        sys.stdout.write(result.stderr)
        if result.returncode != 0:
            sys.stdout.write("--- standard output, last lines:\n")
            sys.stdout.write("\n".join(result.stdout.splitlines()[-40:]) + "\n")
            print(f"README test: the blocks stopped with status {result.returncode}")
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
