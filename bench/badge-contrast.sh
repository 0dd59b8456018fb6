#!/usr/bin/env bash
# The session row's state badge as drawn at 100 %: per built-in theme, the
# contrast of its faintest glyph core (the pixel of each glyph that stands
# out most from the row's ground, glyphs of fewer than six pixels left out)
# on a plain and on the selected row, over the badge texts "teraz", "38 min",
# "5 h", "start", "gotowe", "koniec" (the dim colour) and "czeka" (the
# warning colour). The figures are BadgeContrastTest's own measurements.
#
#   bench/badge-contrast.sh [build folder = build/test]
#
# For the figures of an older commit, build that commit with
# Tests/Talvomat/TalvoViews/Sidebar/BadgeContrastTest.cpp dropped in.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/test}")
TALVO_BADGE_FIGURES=1 QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 \
    "$build/Tests/Talvomat/TalvomatQtTests" BadgeContrastTest 2>&1 |
    sed -n 's/.*QINFO.*badge \(.*\)$/\1/p' |
    python3 -c '
import collections, re, sys
rows = collections.defaultdict(list)
for line in sys.stdin:
    m = re.match(r"(\S+) (selected|plain) (.+): ([\d.]+)", line)
    if m:
        rows[(m[1], m[2])].append((float(m[4]), m[3]))
print("theme             row       dim texts (faintest)          czeka")
for (theme, row), values in rows.items():
    dim = [v for v in values if v[1] != "czeka"]
    low = min(dim)
    czeka = [v[0] for v in values if v[1] == "czeka"]
    print(f"{theme:17} {row:9} {low[0]:.2f}-{max(dim)[0]:.2f} ({low[1]:8})    {czeka[0]:.2f}")
'
