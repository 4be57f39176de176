"""The history page of `fifo-depth-history report --html`, loaded in headless
Chromium from the file with no network: the lots' yield, its plot, the
station map with the suspect slot, the Pareto and one section per serial
are in the rendered DOM."""

import os
import re
import sys
import tempfile
from html.parser import HTMLParser
from pathlib import Path

from lib import check, expect, history, run, scenario, station

sys.path.insert(0, os.environ["REPORT_CHECKS"])
import headless  # noqa: E402


class TCollect(HTMLParser):
    def __init__(self):
        super().__init__()
        self.elements = []

    def handle_starttag(self, tag, attributes):
        self.elements.append((tag, dict(attributes)))


def main():
    with tempfile.TemporaryDirectory() as folder:
        store = str(Path(folder) / "h.sqlite")
        failing = scenario(folder, "fault shortfall 3 from 1 board 1\n")
        for n, serial in enumerate(("X-1", "X-2", "X-3")):
            rack = station(folder, "Rack A", {0: (f"P-{n}", "L1"), 1: (serial, "L2")})
            report = ["--report", str(Path(folder) / "r.html")] if n == 0 else []
            check(["--station", rack, "-b", "0-1", "-n", "1", "--history", store, *report],
                  failing)
        page = Path(folder) / "history.html"
        status, out, err = history(["--store", store, "report", "--html", str(page)])
        expect(status == 0, err)
        text = page.read_text()
        expect(not re.search(r'(src|href)="(https?:)?//', text), "nothing fetched from anywhere")

        dom = headless.run(["--dump-dom", page.as_uri()])
        parser = TCollect()
        parser.feed(dom)
        elements = parser.elements

        def having(tag, **attributes):
            return [a for t, a in elements
                    if t == tag and all(a.get(k.replace("_", "-")) == v or
                                        (k == "cls" and v in (a.get("class") or "").split())
                                        for k, v in attributes.items())]

        expect(len(having("table", id="lots")) == 1, "the lots' table")
        expect(len(having("polyline", data_lot="L1")) == 1 and len(having("polyline", data_lot="L2")) == 1,
               "a yield line per lot")
        # Every run on one day: each lot's value a point, with a legend and axes.
        for lot in ("L1", "L2"):
            expect(len(having("circle", data_lot=lot)) == 1 and len(having("g", data_lot=lot))
                   == 1, f"lot {lot}'s point and legend")
        expect(len(having("line", cls="axis")) == 2, "both axes")
        expect(len(having("table", data_station="Rack A")) == 1, "the station map")
        # Every slot, with its failure rate: slot 0 never failed.
        rates = {a.get("data-slot"): a.get("data-rate") for a in having("td", cls="slot")}
        expect(rates == {"0": "0.000", "1": "1.000"}, f"the slots' failure rates: {rates}")
        links = [a.get("href") for a in having("a")]
        expect(links == [(Path(folder) / "r.html").as_uri()] * 2, f"the report linked: {links}")
        suspects = having("td", cls="suspect")
        expect([a.get("data-slot") for a in suspects] == ["1"], f"slot 1 is the suspect: {suspects}")
        expect(len(having("table", id="pareto-kinds")) == 1, "the Pareto")
        serials = sorted(a.get("data-serial") for a in having("section", cls="serial"))
        expect(serials == ["P-0", "P-1", "P-2", "X-1", "X-2", "X-3"], serials)
    print("ok")


if __name__ == "__main__":
    run(main)
