/*
 * Paints box drawing and block element characters into one terminal cell with QPainter. draw()
 * sorts the code point into one of four helpers: filled blocks, rounded corners, diagonals, or
 * straight lines looked up as arms in kArms. Straight lines and blocks are filled rectangles on
 * whole pixels, while corners and diagonals are antialiased strokes. Nothing is kept between
 * calls; the caller passes in the light line's width, which lineWidthFor() can work out from the
 * cell size, and heavy and double lines are derived from it.
 */
#include "TalvoTerminal/BoxDrawing.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Arms of U+2500–U+257F as four digits, up, right, down, left:
// 0 none, 1 light, 2 heavy, 3 double. Dashes, arcs and diagonals are
// special-cased below; their entries give the plain line they resemble.
constexpr std::array<const char*, 128> kArms = {
    "0101", "0202", "1010", "2020", "0101", "0202", "1010", "2020", // 2500
    "0101", "0202", "1010", "2020", "0110", "0210", "0120", "0220", // 2508
    "0011", "0012", "0021", "0022", "1100", "1200", "2100", "2200", // 2510
    "1001", "1002", "2001", "2002", "1110", "1210", "2110", "1120", // 2518
    "2120", "2210", "1220", "2220", "1011", "1012", "2011", "1021", // 2520
    "2021", "2012", "1022", "2022", "0111", "0112", "0211", "0212", // 2528
    "0121", "0122", "0221", "0222", "1101", "1102", "1201", "1202", // 2530
    "2101", "2102", "2201", "2202", "1111", "1112", "1211", "1212", // 2538
    "2111", "1121", "2121", "2112", "2211", "1122", "1221", "2212", // 2540
    "1222", "2122", "2221", "2222", "0101", "0202", "1010", "2020", // 2548
    "0303", "3030", "0310", "0130", "0330", "0013", "0031", "0033", // 2550
    "1300", "3100", "3300", "1003", "3001", "3003", "1310", "3130", // 2558
    "3330", "1013", "3031", "3033", "0313", "0131", "0333", "1303", // 2560
    "3101", "3303", "1313", "3131", "3333", "0110", "0011", "1001", // 2568
    "1100", "0000", "0000", "0000", "0001", "1000", "0100", "0010", // 2570
    "0002", "2000", "0200", "0020", "0201", "1020", "0102", "2010", // 2578
};

// The number of pieces span() cuts a line into; 0 means a solid line.
int dashesOf(char32_t c)
{
    switch (c) {
    case 0x2504: case 0x2505: case 0x2506: case 0x2507:
        return 3;
    case 0x2508: case 0x2509: case 0x250A: case 0x250B:
        return 4;
    case 0x254C: case 0x254D: case 0x254E: case 0x254F:
        return 2;
    default:
        return 0;
    }
}

// Builds the character from up to four arms, each running from its cell edge into the middle. The
// body of the crossing line is worked out first, because it decides how far each arm must reach.
void drawLines(QPainter& painter, const QRect& cell, char32_t c, const QColor& color, int light)
{
    // The table has 128 entries, so c must lie in U+2500–U+257F; a smaller value would wrap round,
    // being unsigned, and read outside it.
    const char* arms = kArms[c - 0x2500];
    const int heavy = light * 2;
    const int left = cell.left();
    const int top = cell.top();
    // One past the last pixel, unlike QRect::right(), so widths and heights are plain differences.
    const int right = cell.left() + cell.width();
    const int bottom = cell.top() + cell.height();
    // Centres on whole pixels, so a line in one row meets the same line in
    // the rows above and below exactly.
    const int cx = left + (cell.width() - light) / 2;
    const int cy = top + (cell.height() - light) / 2;
    auto thickness = [&](char arm) { return arm == '2' ? heavy : light; };
    // Where a crossing line's body lies, so arms meet without notches.
    auto across = [&](char a, char b, int centre) {
        // The digits compare as characters, so the stronger of two opposite arms sets the body:
        // double over heavy over light.
        const char arm = std::max(a, b);
        if (arm == '0')
            return std::pair{centre, centre + light};
        // A double body is three light widths: line, gap, line. With centre 10 and light 2 it
        // covers 8 to 14, with the gap from 10 to 12.
        if (arm == '3')
            return std::pair{centre - light, centre + 2 * light};
        const int t = thickness(arm);
        // A heavy line is shifted back by half its extra width, rounded down. With light 2 and
        // centre 10 it covers 9 to 13; with light 1 there is no shift and it covers 10 to 12.
        const int start = centre - (t - light) / 2;
        return std::pair{start, start + t};
    };
    const auto [vx0, vx1] = across(arms[0], arms[2], cx);
    const auto [hy0, hy1] = across(arms[1], arms[3], cy);
    // Double lines: two light lines a light width apart, on either side of
    // the centre line. Each line of an arm stops where it meets the nearer
    // line of a crossing arm, or, without one, turns the corner at the far
    // line, so corners, tees and crossings stay open inside.
    const bool up = arms[0] != '0';
    const bool rightArm = arms[1] != '0';
    const bool down = arms[2] != '0';
    const bool leftArm = arms[3] != '0';
    const int g = light;
    // A line from a0 to a1 along the axis (vertical or not), `t` thick,
    // starting at `along` across it; dashed for the dash characters.
    auto span = [&](bool axis, int a0, int a1, int along, int t = 0) {
        if (t == 0)
            t = light;
        auto fill = [&](int from, int to) {
            if (axis)
                painter.fillRect(QRect(along, from, t, to - from), color);
            else
                painter.fillRect(QRect(from, along, to - from, t), color);
        };
        const int dashes = dashesOf(c);
        if (dashes == 0) {
            fill(a0, a1);
            return;
        }
        const double step = double(a1 - a0) / dashes;
        for (int i = 0; i < dashes; ++i)
            fill(a0 + int(std::lround(i * step)), a0 + int(std::lround((i + 0.5) * step)) + 1);
    };
    // A double arm meeting single (or heavy) lines only: both its lines run
    // up to the far side of that line's body, so the corner or tee is closed
    // flush, as fonts draw ╘ ╓ ╞ ╥.
    const char verticalMost = std::max(arms[0], arms[2]);
    const char horizontalMost = std::max(arms[1], arms[3]);
    const bool verticalSingle = verticalMost == '1' || verticalMost == '2';
    const bool horizontalSingle = horizontalMost == '1' || horizontalMost == '2';
    auto vertical = [&](char arm, int y0, int y1) {
        if (arm == '0')
            return;
        if (arm == '3' && horizontalSingle) {
            // The direction is told from y0 alone, so the up arm must be passed with y0 equal to
            // top. horizontal() tells left from right in the same way, by x0.
            const bool isUp = y0 == top;
            span(true, isUp ? top : hy0, isUp ? hy1 : bottom, cx - g);
            span(true, isUp ? top : hy0, isUp ? hy1 : bottom, cx + g);
            return;
        }
        if (arm == '3') {
            const bool isUp = y0 == top;
            if (isUp) {
                // For ╚ there is no left arm, so the left line runs on to cy + 2g, the bottom of
                // the lower horizontal line, and closes the outer corner. The right line ends at
                // cy, the bottom of the upper one, and closes the inner corner.
                span(true, top, leftArm ? cy : cy + 2 * g, cx - g);
                span(true, top, rightArm ? cy : cy + 2 * g, cx + g);
            } else {
                span(true, leftArm ? cy + g : cy - g, bottom, cx - g);
                span(true, rightArm ? cy + g : cy - g, bottom, cx + g);
            }
            return;
        }
        const int t = thickness(arm);
        span(true, y0, y1, cx - (t - light) / 2, t);
    };
    auto horizontal = [&](char arm, int x0, int x1) {
        if (arm == '0')
            return;
        if (arm == '3' && verticalSingle) {
            const bool isLeft = x0 == left;
            span(false, isLeft ? left : vx0, isLeft ? vx1 : right, cy - g);
            span(false, isLeft ? left : vx0, isLeft ? vx1 : right, cy + g);
            return;
        }
        if (arm == '3') {
            const bool isLeft = x0 == left;
            if (isLeft) {
                span(false, left, up ? cx : cx + 2 * g, cy - g);
                span(false, left, down ? cx : cx + 2 * g, cy + g);
            } else {
                // The inner and outer lines swap with the vertical arm present: for ╚ the upper
                // line starts at cx + g and the lower at cx - g, matching the ends chosen in
                // vertical().
                span(false, up ? cx + g : cx - g, right, cy - g);
                span(false, down ? cx + g : cx - g, right, cy + g);
            }
            return;
        }
        const int t = thickness(arm);
        span(false, x0, x1, cy - (t - light) / 2, t);
    };
    const bool hasHorizontal = rightArm || leftArm;
    const bool hasVertical = up || down;
    // Each arm runs to the far side of the crossing body, so a corner such as ┏ gets its full
    // square. Without a crossing arm, opposite arms both cover the centre and leave no gap between
    // them.
    vertical(arms[0], top, hasHorizontal ? hy1 : cy + light);
    vertical(arms[2], hasHorizontal ? hy0 : cy, bottom);
    horizontal(arms[3], left, hasVertical ? vx1 : cx + light);
    horizontal(arms[1], hasVertical ? vx0 : cx, right);
}

void drawArc(QPainter& painter, const QRect& cell, char32_t c, const QColor& color, int light)
{
    // The middle of the pixels drawLines() fills, so the stroke continues straight neighbours. For
    // width 9 and light 1 this is 4.5 from the left, and the pen covers exactly pixel 4.
    const double cx = cell.left() + (cell.width() - light) / 2 + light / 2.0;
    const double cy = cell.top() + (cell.height() - light) / 2 + light / 2.0;
    // Half the shorter side, so the curve takes up the narrow direction and a straight piece fills
    // the rest of the longer one.
    const double r = std::min(cell.width(), cell.height()) / 2.0;
    const double left = cell.left();
    const double right = cell.left() + cell.width();
    const double top = cell.top();
    const double bottom = cell.top() + cell.height();
    QPainterPath path;
    switch (c) {
    case 0x256D: // ╭ down and right
        path.moveTo(cx, bottom);
        path.lineTo(cx, cy + r);
        // Qt measures angles counterclockwise from three o'clock. Starting at 180 and sweeping -90
        // goes from the circle's leftmost point (cx, cy + r) to its top (cx + r, cy), so the path
        // stays unbroken.
        path.arcTo(QRectF(cx, cy, 2 * r, 2 * r), 180, -90);
        path.lineTo(right, cy);
        break;
    case 0x256E: // ╮ down and left
        path.moveTo(cx, bottom);
        path.lineTo(cx, cy + r);
        path.arcTo(QRectF(cx - 2 * r, cy, 2 * r, 2 * r), 0, 90);
        path.lineTo(left, cy);
        break;
    case 0x256F: // ╯ up and left
        path.moveTo(cx, top);
        path.lineTo(cx, cy - r);
        path.arcTo(QRectF(cx - 2 * r, cy - 2 * r, 2 * r, 2 * r), 0, -90);
        path.lineTo(left, cy);
        break;
    default: // ╰ up and right
        path.moveTo(cx, top);
        path.lineTo(cx, cy - r);
        path.arcTo(QRectF(cx, cy - 2 * r, 2 * r, 2 * r), 180, 90);
        path.lineTo(right, cy);
        break;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Flat caps end the stroke at the path's last point, instead of running on past the cell edge.
    painter.setPen(QPen(color, light, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // drawPath() would otherwise fill the inside of the curve with whatever brush the painter
    // holds.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void drawDiagonal(QPainter& painter, const QRect& cell, char32_t c, const QColor& color, int light)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(color, light, Qt::SolidLine, Qt::FlatCap));
    // QRectF's right and bottom are the true edges, left + width and top + height, so diagonals in
    // neighbouring cells meet at the shared corner.
    const QRectF box(cell);
    if (c == 0x2571 || c == 0x2573)
        painter.drawLine(box.topRight(), box.bottomLeft());
    if (c == 0x2572 || c == 0x2573)
        painter.drawLine(box.topLeft(), box.bottomRight());
    painter.restore();
}

void drawBlock(QPainter& painter, const QRect& cell, char32_t c, const QColor& color)
{
    const int x = cell.left();
    const int y = cell.top();
    const int w = cell.width();
    const int h = cell.height();
    // Takes fractions of the cell and rounds the edges rather than the sizes, so complementary
    // pieces meet without gap or overlap: at width 9 the left half covers 0 to 5 and the right
    // half 5 to 9.
    auto fill = [&](double fx0, double fy0, double fx1, double fy1) {
        const int x0 = x + int(std::lround(fx0 * w));
        const int x1 = x + int(std::lround(fx1 * w));
        const int y0 = y + int(std::lround(fy0 * h));
        const int y1 = y + int(std::lround(fy1 * h));
        painter.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), color);
    };
    if (c == 0x2580) {
        fill(0, 0, 1, 0.5);
    } else if (c >= 0x2581 && c <= 0x2588) {
        // Grows from the bottom by eighths: U+2581 in a cell 16 high fills the last 2 rows, and
        // U+2588 fills the whole cell.
        fill(0, 1 - (c - 0x2580) / 8.0, 1, 1);
    } else if (c >= 0x2589 && c <= 0x258F) {
        // These shrink as the code point rises, from 7/8 of the width at U+2589 to 1/8 at U+258F.
        fill(0, 0, (0x2590 - c) / 8.0, 1);
    } else if (c == 0x2590) {
        fill(0.5, 0, 1, 1);
    } else if (c >= 0x2591 && c <= 0x2593) {
        QColor shade = color;
        // Shades are an even tint, not a dot pattern: 1/4, 1/2 and 3/4 of the colour's own
        // opacity.
        shade.setAlphaF(color.alphaF() * (c - 0x2590) / 4.0);
        painter.fillRect(cell, shade);
    } else if (c == 0x2594) {
        fill(0, 0, 1, 1 / 8.0);
    } else if (c == 0x2595) {
        fill(7 / 8.0, 0, 1, 1);
    } else {
        // Quadrants: upper left, upper right, lower left, lower right.
        static constexpr std::array<int, 10> kQuadrants = {
            0b0010, 0b0001, 0b1000, 0b1011, 0b1001, 0b1110, 0b1101, 0b0100, 0b0110, 0b0111,
        };
        // The ten entries cover U+2596–U+259F. U+2599 takes entry 3, 0b1011, which fills every
        // quadrant but the upper right.
        const int bits = kQuadrants[c - 0x2596];
        if (bits & 0b1000)
            fill(0, 0, 0.5, 0.5);
        if (bits & 0b0100)
            fill(0.5, 0, 1, 0.5);
        if (bits & 0b0010)
            fill(0, 0.5, 0.5, 1);
        if (bits & 0b0001)
            fill(0.5, 0.5, 1, 1);
    }
}

} // namespace

namespace BoxDrawing {

int lineWidthFor(int cellWidth, int cellHeight)
{
    // An eighth of the cell width or of half its height, whichever is less, and at least one
    // pixel: 10 by 20 gives 1.25, so 1, and 12 by 24 gives 1.5, so 2.
    return std::max(1, static_cast<int>(std::lround(std::min(cellWidth, cellHeight / 2) / 8.0)));
}

// The code point must be one that handles() accepts, since the helpers index their tables without
// checking. Blocks are tested first, which leaves only U+257F and below for the line helpers;
// lineWidth has no effect on blocks.
void draw(QPainter& painter, const QRect& cell, char32_t codePoint, const QColor& color, int lineWidth)
{
    if (codePoint >= 0x2580) {
        drawBlock(painter, cell, codePoint, color);
    } else if (codePoint >= 0x256D && codePoint <= 0x2570) {
        drawArc(painter, cell, codePoint, color, lineWidth);
    } else if (codePoint >= 0x2571 && codePoint <= 0x2573) {
        drawDiagonal(painter, cell, codePoint, color, lineWidth);
    } else {
        drawLines(painter, cell, codePoint, color, lineWidth);
    }
}

} // namespace BoxDrawing
