#!/usr/bin/env python3
"""The BD-rate routine of encoder_rd.py on curves with known answers."""

import json
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import encoder_rd  # noqa: E402


def curve(scale=1.0, shift=0.0):
    # A curve in the independent encoder's shape: bytes rising by a quarter
    # in log per dB.
    return [(scale * 0.01 * math.exp(0.25 * p), p + shift) for p in (37.5, 38.6, 39.8, 40.6, 41.6, 42.8, 44.4)]


class BdRate(unittest.TestCase):
    def test_identical_curves_differ_by_nothing(self):
        self.assertAlmostEqual(encoder_rd.bd_rate(curve(), curve()), 0.0, places=9)

    def test_a_curve_with_nine_tenths_of_the_bytes_saves_ten_percent(self):
        self.assertAlmostEqual(encoder_rd.bd_rate(curve(), curve(0.9)), -0.10, places=9)
        self.assertAlmostEqual(encoder_rd.bd_rate(curve(0.9), curve()), 1 / 0.9 - 1, places=9)

    def test_a_shift_in_quality_is_a_rate_at_equal_quality(self):
        # log(bytes) rises by 0.25 per dB: one dB more at the same bytes is
        # exp(-0.25) - 1 of the bytes at equal PSNR.
        self.assertAlmostEqual(encoder_rd.bd_rate(curve(), curve(shift=1.0)), math.exp(-0.25) - 1, places=9)

    def test_the_shared_range_bounds_the_comparison(self):
        # Points beyond the other curve's range do not count.
        wide = [(0.1 * math.exp(0.2 * p), p) for p in range(30, 50)]
        narrow = [(b * 0.8, p) for b, p in wide if 38 <= p <= 42]
        self.assertAlmostEqual(encoder_rd.bd_rate(wide, narrow), -0.2, places=9)
        self.assertIsNone(encoder_rd.bd_rate(wide[:5], [(b, p + 20) for b, p in wide[:5]]))

    def test_three_points_are_fitted_by_a_quadratic(self):
        three = [(math.exp(5 - 0.1 * p + 0.002 * p * p), p) for p in (38.6, 40.8, 43.1)]
        self.assertAlmostEqual(encoder_rd.bd_rate(three, [(b * 1.25, p) for b, p in three]), 0.25, places=9)

    def test_the_figures_file_holds_both_settings_of_both_sequences(self):
        with open(encoder_rd.DEFAULT_FIGURES) as f:
            figures = json.load(f)
        for name in ("flower_cif", "flower_720p"):
            for setting in ("default", "best"):
                rows = figures[name][setting]
                self.assertGreaterEqual(len(rows), 3)
                self.assertTrue(all(len(r) == 4 for r in rows))
        # The best settings save about 40 % on flower_cif.
        cif = figures["flower_cif"]
        rate = encoder_rd.bd_rate([(r[1], r[2]) for r in cif["default"]], [(r[1], r[2]) for r in cif["best"]])
        self.assertLess(rate, -0.3)
        self.assertGreater(rate, -0.5)


if __name__ == "__main__":
    unittest.main()
