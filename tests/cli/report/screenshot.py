"""Takes docs/report.png: the report of a made-up three-hour run of four
boards, rendered by headless Chromium the way the browser test loads it.

    screenshot.py build/tests/cli/report_sample docs/report.png [WIDTH HEIGHT]
"""

import subprocess
import sys
import tempfile
from pathlib import Path

import headless


def main():
    generator, out = sys.argv[1], Path(sys.argv[2]).resolve()
    width, height = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else ("820", "2300")
    with tempfile.TemporaryDirectory() as folder:
        page = Path(folder) / "report.html"
        subprocess.run([generator, "showcase", str(page)], check=True, timeout=120)
        headless.run([f"--screenshot={out}", f"--window-size={width},{height}",
                      "--force-device-scale-factor=1", page.as_uri()])
    if not out.is_file() or out.stat().st_size == 0:
        print(f"no screenshot at {out}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
