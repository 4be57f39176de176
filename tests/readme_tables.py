#!/usr/bin/env python3
"""Each folder's README table of files against the folder itself.

A source file (C, C++) of the folder that no row names is missing; a row
that names nothing there (a file, a folder, a glob) is extra. Either fails,
naming the folder, the README and the entries.

    readme_tables.py ROOT        the tree's folders
    readme_tables.py --itself    the check on a made-up folder of each fault
"""

import glob
import os
import re
import sys
import tempfile

# folder, its README, the first header cell of the table that lists it and,
# where one README lists several folders, a line the table comes after
# (the first such table after it). A new folder is one more line.
FOLDERS = [
    ("acquisition", "acquisition/README.md", "File", None),
    ("app", "app/README.md", "File", None),
    ("board", "board/README.md", "File", None),
    ("cli", "cli/README.md", "File", None),
    ("cli/run", "cli/README.md", "File", "Of `run/`:"),
    ("cli/records", "cli/README.md", "File", "Of `records/`:"),
    ("common", "common/README.md", "File", None),
    ("fuzz", "fuzz/README.md", "File", None),
    ("history", "history/README.md", "File", None),
    ("simulator", "simulator/README.md", "File", None),
    ("tests", "tests/README.md", "Folder", None),
    ("tests/support", "tests/README.md", "File", "`support/`, the one place for doubles:"),
]

SOURCE = re.compile(r"\.(c|cpp|h)$")


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def table_entries(readme, heading, after):
    """The first cells of the rows of the first table headed by heading
    (after the line after, when given)."""
    with open(readme, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = 0
    if after is not None:
        if after not in lines:
            return None
        start = lines.index(after)
    for i, line in enumerate(lines):
        if i < start:
            continue
        if not line.startswith("|") or cells(line)[0] != heading:
            continue
        if i + 1 >= len(lines) or not re.match(r"^\|[-| :]+\|$", lines[i + 1].strip()):
            continue
        rows = []
        for row in lines[i + 2:]:
            if not row.startswith("|"):
                break
            rows.append(cells(row)[0])
        return rows
    return None


def names_in(cell):
    """`A.h/.cpp` as A.h and A.cpp; every other `name` as it is."""
    names = []
    for span in re.findall(r"`([^`]+)`", cell):
        span = re.sub(r"<[^>]+>", "*", span)  # corpus/<target>/: any target
        parts = span.split("/.")
        if len(parts) > 1:
            stem = parts[0].rsplit(".", 1)[0]
            names.append(parts[0])
            names.extend(stem + "." + ext for ext in parts[1:])
        else:
            names.append(span)
    return names


def check(root, folder, readme, heading, after=None):
    """Problems of one folder, as lines; none when the table is in step."""
    path = os.path.join(root, folder)
    if not os.path.isfile(os.path.join(root, readme)):
        return [f"{readme}: missing, for {folder}/"]
    entries = table_entries(os.path.join(root, readme), heading, after)
    if entries is None:
        return [f"{readme}: no table headed \"{heading}\" for {folder}/"]
    named = set()
    extra = []
    for entry in entries:
        for name in names_in(entry):
            matches = glob.glob(os.path.join(path, name))
            if not matches:
                extra.append(name)
            named.update(os.path.normpath(m) for m in matches)
    if heading == "Folder":
        present = [e + "/" for e in sorted(os.listdir(path))
                   if os.path.isdir(os.path.join(path, e)) and not e.startswith((".", "__"))]
    else:
        present = [e for e in sorted(os.listdir(path)) if SOURCE.search(e)]
    missing = [e for e in present if os.path.normpath(os.path.join(path, e)) not in named]
    problems = []
    if missing:
        problems.append(f"{readme}: {folder}/ has what its table lacks: {', '.join(missing)}")
    if extra:
        problems.append(f"{readme}: its table names what {folder}/ lacks: {', '.join(extra)}")
    return problems


def check_itself():
    """A folder with a file the table lacks and a row naming a file it lacks,
    and the table of a README that lists two folders."""
    with tempfile.TemporaryDirectory() as root:
        os.mkdir(os.path.join(root, "part"))
        for name in ("A.h", "A.cpp", "B.h", "notes.txt"):
            open(os.path.join(root, "part", name), "w").close()
        with open(os.path.join(root, "part", "README.md"), "w", encoding="utf-8") as f:
            f.write("| File | Job |\n|---|---|\n| `A.h/.cpp` | a |\n| `C.h`, `B.h` | b, c |\n")
        problems = check(root, "part", "part/README.md", "File")
        expected = ["part/README.md: its table names what part/ lacks: C.h"]
        if problems != expected:
            print(f"found {problems}, expected {expected}", file=sys.stderr)
            return 1
        with open(os.path.join(root, "part", "README.md"), "w", encoding="utf-8") as f:
            f.write("| File | Job |\n|---|---|\n| `A.h` | a |\n")
        problems = check(root, "part", "part/README.md", "File")
        expected = ["part/README.md: part/ has what its table lacks: A.cpp, B.h"]
        if problems != expected:
            print(f"found {problems}, expected {expected}", file=sys.stderr)
            return 1
        # Two folders' tables in one README: the one after its line is read.
        with open(os.path.join(root, "part", "README.md"), "w", encoding="utf-8") as f:
            f.write("| File | Job |\n|---|---|\n| `A.h/.cpp`, `B.h` | a, b |\n\nOf part/:\n\n"
                    "| File | Job |\n|---|---|\n| `A.h` | a |\n")
        problems = check(root, "part", "part/README.md", "File", "Of part/:")
        if problems != expected:
            print(f"found {problems}, expected {expected}", file=sys.stderr)
            return 1
    return 0


def main():
    if sys.argv[1:] == ["--itself"]:
        return check_itself()
    if len(sys.argv) != 2:
        print("usage: readme_tables.py ROOT | --itself", file=sys.stderr)
        return 2
    root = sys.argv[1]
    problems = []
    for folder, readme, heading, after in FOLDERS:
        problems.extend(check(root, folder, readme, heading, after))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
