"""Loads the HTML report in headless Chromium from the file, with no network,
and checks from the rendered DOM that the verdict table and each board's
three plots are there.

    check_browser.py REPORT_SAMPLE
"""

import subprocess
import sys
import tempfile
from html.parser import HTMLParser
from pathlib import Path

import headless

BOARDS = 3
CHANNELS = 16


class TElement:
    def __init__(self, tag, attributes, parent):
        self.tag = tag
        self.attributes = dict(attributes)
        self.parent = parent
        self.children = []
        self.text = ""

    def classes(self):
        return (self.attributes.get("class") or "").split()

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def find(self, tag=None, cls=None, id_=None):
        return [e for e in self.walk()
                if (tag is None or e.tag == tag) and (cls is None or cls in e.classes())
                and (id_ is None or e.attributes.get("id") == id_)]

    def all_text(self):
        return self.text + "".join(child.all_text() for child in self.children)


class TTree(HTMLParser):
    VOID = {"meta", "br", "img", "input", "link", "hr", "col", "area", "base", "source", "wbr"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = TElement("#root", [], None)
        self.current = self.root

    def handle_starttag(self, tag, attributes):
        element = TElement(tag, attributes, self.current)
        self.current.children.append(element)
        if tag not in self.VOID:
            self.current = element

    def handle_startendtag(self, tag, attributes):
        self.current.children.append(TElement(tag, attributes, self.current))

    def handle_endtag(self, tag):
        element = self.current
        while element is not self.root and element.tag != tag:
            element = element.parent
        if element is not self.root:
            self.current = element.parent

    def handle_data(self, data):
        self.current.text += data


def main():
    generator = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        page = Path(folder) / "report.html"
        subprocess.run([generator, "html", str(page)], check=True, timeout=60)
        dom = headless.run(["--dump-dom", page.as_uri()])
    tree = TTree()
    tree.feed(dom)
    root = tree.root
    problems = []

    def expect(what, got, wanted):
        if got != wanted:
            problems.append(f"{what}: got {got!r}, wanted {wanted!r}")

    expect("title", [t.all_text() for t in root.find("head")[0].find("title")],
           ["FIFO depth check report"])
    expect("scripts", len(root.find("script")), 0)
    # The board name's markup stayed text.
    expect("injected elements", len(root.find(id_="injected")), 0)

    tables = root.find("table", id_="verdicts")
    expect("verdict tables", len(tables), 1)
    rows = tables[0].find("tr", cls="board-row") if tables else []
    expect("rows", len(rows), BOARDS)
    cells = [[td.all_text().strip() for td in row.find("td")] for row in rows]
    expect("board indices", [c[0] for c in cells], ["0", "3", "5"])
    expect("verdicts", [c[6] for c in cells], ["PASS", "FAIL (count)", "UNTESTED"])
    expect("wrong counts", [c[3] for c in cells], ["0", "8", "0"])
    if len(cells) > 2:
        expect("name with markup", cells[1][1].startswith('slot <b id="injected">3</b> & "B"'),
               True)
        expect("error text", cells[2][7], "BRD_Reset failed: <busy> & \ufffd gone")

    # The failing board's first wrong cycles, bounded as in the JUnit file, the rest counted.
    listed = root.find("table", cls="cycles")
    expect("wrong-cycle tables", [t.attributes.get("id") for t in listed], ["wrong-cycles-1"])
    if listed:
        lines = [[td.all_text().strip() for td in row.find("td")]
                 for row in listed[0].find("tbody")[0].find("tr")]
        expect("first wrong cycle", lines[0],
               ["2026-12-16T05:36:20.823Z", "8", "13", "16", "shortfall"])
        expect("second wrong cycle", lines[1],
               ["2026-12-16T05:36:34.823Z", "148", "19", "16", "excess"])
        expect("wrong cycles listed", len(lines), 5)
        more = [e.all_text() for e in listed[0].parent.find("p", cls="more")]
        expect("wrong cycles counted", more, ["... and 3 more wrong cycles"])

    for p in range(BOARDS):
        sections = root.find("section", id_=f"board-{p}")
        expect(f"section of board {p}", len(sections), 1)
        if not sections:
            continue
        section = sections[0]
        for kind in ("timeline", "histogram", "volts"):
            plots = section.find("svg", cls=kind, id_=f"{kind}-{p}")
            expect(f"{kind} plot of board {p}", len(plots), 1)
        tested = p < 2
        timeline = section.find("svg", cls="timeline")
        histogram = section.find("svg", cls="histogram")
        volts = section.find("svg", cls="volts")
        if not (timeline and histogram and volts):
            continue
        expect(f"ran marks of board {p}", len(timeline[0].find("rect", cls="ran")) > 0, tested)
        expect(f"wrong marks of board {p}", len(timeline[0].find("rect", cls="wrong")) > 0, p == 1)
        expect(f"right bar of board {p}", len(histogram[0].find("rect", cls="right")), int(tested))
        expect(f"wrong bars of board {p}", len(histogram[0].find("rect", cls="wrong")),
               2 if p == 1 else 0)
        channels = volts[0].find("g", cls="channel")
        expect(f"channels of board {p}", len(channels), CHANNELS if tested else 0)
        expect(f"channels with a band and a mean, board {p}",
               sum(1 for g in channels if g.find("polygon", cls="band")
                   and g.find("polyline", cls="mean")), len(channels))
        if not tested:
            expect("untested board's notes",
                   "no cycles recorded" in timeline[0].all_text()
                   and "no samples recorded" in volts[0].all_text(), True)

    if problems:
        print("\n".join(problems))
        return 1
    print(f"Chromium rendered the table with {len(rows)} rows and 3 plots for each board")
    return 0


if __name__ == "__main__":
    sys.exit(main())
