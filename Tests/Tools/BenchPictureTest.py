#!/usr/bin/env python3
# Tests/Tools/BenchPictureTest.py - .ci/bench-picture draws the Bench tables it is given.
#
# Runs the script (path in argv[1]) on tables as the Bench programs print
# them and reads the SVG back: one bar per row, met and short coloured apart,
# the bar's length and the goal mark on one log scale, no bar for other lines.
import math
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else ".ci/bench-picture"
NS = {"s": "http://www.w3.org/2000/svg"}

TABLES = """\
BenchEncoding: speed ratio = anchor time / library time, median of 15 paired rounds
case                                         anchor                          ratio     goal  
page bytes to UTF-16, page 1252              memcpy of the output             0.30     0.50  SHORT
UTF-16 to UTF-8, mixed, buffer               ICU u_strToUTF8                  3.35     3.00  MET
some Google Benchmark line                  12 ns         12 ns     56000000

BenchStrings: speed ratio = anchor time / library time, median of 15 paired rounds
TOvFetchCursor, 4 KiB header block           strcspn splitting into views     2.15     1.50  MET
a case whose name is longer than the column of forty-four strcspn      10.00     1.00  MET
"""


def draw(text):
    run = subprocess.run([sys.executable, SCRIPT], input=text, capture_output=True, text=True)
    return run.returncode, run.stdout, run.stderr


class BenchPicture(unittest.TestCase):
    def test_one_bar_per_row_coloured_by_met_or_short(self):
        code, svg, _ = draw(TABLES)
        self.assertEqual(code, 0)
        root = ET.fromstring(svg)
        pairs = root.findall(".//s:g", NS)
        self.assertEqual([g.get("class") for g in pairs], ["pair short", "pair met", "pair met", "pair met"])
        fills = {g.find("s:rect", NS).get("fill") for g in pairs if g.get("class") == "pair met"}
        short = pairs[0].find("s:rect", NS).get("fill")
        self.assertEqual(len(fills), 1)
        self.assertNotIn(short, fills)
        titles = [g.find("s:title", NS).text for g in pairs]
        self.assertIn("UTF-16 to UTF-8, mixed, buffer \u2014 ICU u_strToUTF8: 3.35 (goal 3.00)", titles)
        self.assertTrue(titles[3].startswith("a case whose name is longer"))
        heads = [t.text for t in root.findall("s:text", NS) if t.get("font-weight") == "bold"]
        self.assertIn("BenchEncoding", heads)
        self.assertIn("BenchStrings", heads)

    def test_lengths_and_goal_marks_share_one_log_scale(self):
        _, svg, _ = draw(TABLES)
        pairs = ET.fromstring(svg).findall(".//s:g", NS)
        def end(g):
            r = g.find("s:rect", NS)
            return float(r.get("x")) + float(r.get("width"))
        def mark(g):
            return float(g.find("s:line", NS).get("x1"))
        start = float(pairs[0].find("s:rect", NS).get("x"))
        # 0.30 -> 3.35 -> 10.00: equal ratios give equal steps on a log scale.
        per_decade = (end(pairs[3]) - end(pairs[1])) / math.log10(10 / 3.35)
        self.assertAlmostEqual(end(pairs[1]) - end(pairs[0]), per_decade * math.log10(3.35 / 0.3), delta=1.5)
        self.assertGreater(mark(pairs[0]), end(pairs[0]))  # short: the bar stops before its goal
        self.assertLess(mark(pairs[1]), end(pairs[1]))     # met: it passes the goal
        self.assertGreater(end(pairs[0]), start)

    def test_input_without_rows_fails(self):
        code, svg, err = draw("no table here\n")
        self.assertEqual(code, 1)
        self.assertEqual(svg, "")
        self.assertIn("no rows", err)


if __name__ == "__main__":
    unittest.main()
