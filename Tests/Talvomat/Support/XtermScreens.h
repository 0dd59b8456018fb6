#pragma once

// Screens as xterm 379 leaves them, and the model's in the same form, for
// tests that compare the two: a fixture holds a byte stream (recorded from a
// real program, or written by hand), the grid it is fed to, a resize and
// bytes after it, and what xterm showed after all that, as
// scripts/xterm-screen.py reads it off xterm and writes it (see there):
//
//     scrollback:
//     |a saved line's text
//      4444          (its backgrounds: "-" default, 0-f the 16 colours, x other)
//     screen:
//     |a row's text
//     cursor ROW COLUMN
//
// A saved line's backgrounds go as far as its text (xterm prints no more of
// it), a row's over the whole width.

#include "TalvoTerminalModel/TerminalCore.h"

#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QStringList>

#include <optional>
#include <string_view>

namespace TerminalTestSupport {

struct XtermFixture {
    QString name;
    QSize size; ///< columns × rows
    QByteArray input;
    std::optional<QSize> resize;
    QByteArray after;
    QString expected;
};

/// The fixture's escaped lines as bytes: \e \r \n \t \a \b \\ and \xHH, the
/// rest (UTF-8) as it is; line ends are not part of them.
inline QByteArray unescapedBytes(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        const QByteArray text = line.toUtf8();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != '\\' || i + 1 >= text.size()) {
                bytes += text[i];
                continue;
            }
            const char kind = text[++i];
            switch (kind) {
            case 'e': bytes += '\x1b'; break;
            case 'r': bytes += '\r'; break;
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case 'a': bytes += '\x07'; break;
            case 'b': bytes += '\x08'; break;
            case 'x':
                bytes += static_cast<char>(text.mid(i + 1, 2).toInt(nullptr, 16));
                i += 2;
                break;
            default: bytes += kind; break;
            }
        }
    }
    return bytes;
}

inline QSize fixtureSize(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    return parts.size() == 2 ? QSize(parts[1].toInt(), parts[0].toInt()) : QSize();
}

/// Reads a fixture; an empty name when it cannot be read.
inline XtermFixture readXtermFixture(const QString& path)
{
    XtermFixture fixture;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fixture;
    fixture.name = QFileInfo(path).completeBaseName();
    QString section;
    QStringList input;
    QStringList after;
    QStringList expected;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (section != QLatin1String("expect")) {
            if (line.startsWith(QLatin1Char('#')))
                continue;
            if (line.startsWith(QLatin1String("size "))) {
                fixture.size = fixtureSize(line.mid(5));
                continue;
            }
            if (line.startsWith(QLatin1String("resize "))) {
                fixture.resize = fixtureSize(line.mid(7));
                continue;
            }
            if (line == QLatin1String("input") || line == QLatin1String("after") || line == QLatin1String("expect")) {
                section = line;
                continue;
            }
        }
        if (section == QLatin1String("input"))
            input << line;
        else if (section == QLatin1String("after"))
            after << line;
        else if (section == QLatin1String("expect"))
            expected << line;
    }
    while (!expected.isEmpty() && expected.last().isEmpty())
        expected.removeLast();
    fixture.input = unescapedBytes(input);
    fixture.after = unescapedBytes(after);
    fixture.expected = expected.join(QLatin1Char('\n'));
    return fixture;
}

/// The background a cell shows, as the fixtures write it.
inline QChar backgroundLetter(const TerminalCell& cell, bool shownReversed)
{
    using namespace TerminalCellCodes;
    std::uint32_t colour = cell.background;
    bool reversed = shownReversed && (cell.attributes & Reverse);
    if (reversed)
        colour = cell.foreground;
    if (colour == kDefaultColor)
        return reversed ? QLatin1Char('x') : QLatin1Char('-');
    if ((colour & kTagMask) == kIndexedTag && (colour & 0xFF) < 16)
        return QLatin1Char("0123456789abcdef"[colour & 0xFF]);
    return QLatin1Char('x');
}

/// The model's scroll-back, screen and cursor in the fixtures' form. A
/// saved line is taken as xterm prints it (reverse video not applied),
/// a row as xterm's dump shows it.
inline QString xtermScreen(const TerminalCore& core)
{
    QStringList lines;
    std::vector<TerminalCell> cells;
    std::vector<char32_t> marks;
    auto show = [&](std::int64_t line, bool whole) {
        core.lineCells(line, cells, marks);
        QStringList characters; // a character and its marks
        QString backs;
        std::size_t mark = 0;
        for (const TerminalCell& cell : cells) {
            if (cell.codePoint == TerminalCellCodes::kContinuation)
                continue;
            const char32_t character = cell.codePoint == 0 ? U' ' : cell.codePoint;
            QString shown = QString::fromUcs4(&character, 1);
            for (int i = 0; i < cell.combining; ++i)
                shown += QString::fromUcs4(&marks[mark + static_cast<std::size_t>(i)], 1);
            mark += cell.combining;
            characters << shown;
            backs += backgroundLetter(cell, whole);
        }
        while (!characters.isEmpty() && characters.last() == QLatin1String(" "))
            characters.removeLast();
        if (!whole)
            backs.truncate(characters.size());
        while (backs.endsWith(QLatin1Char('-')))
            backs.chop(1);
        lines << QLatin1Char('|') + characters.join(QString());
        if (!backs.isEmpty())
            lines << QLatin1Char(' ') + backs;
    };
    lines << QStringLiteral("scrollback:");
    for (std::int64_t line = core.firstLine(); line < core.screenTop(); ++line)
        show(line, false);
    lines << QStringLiteral("screen:");
    for (std::int64_t line = core.screenTop(); line < core.endLine(); ++line)
        show(line, true);
    const TerminalPoint cursor = core.cursor();
    lines << QStringLiteral("cursor %1 %2").arg(cursor.line - core.screenTop() + 1).arg(cursor.column + 1);
    return lines.join(QLatin1Char('\n'));
}

/// Feeds the fixture to `core` (of its size), resized in between as the
/// user's pane would be: a width the program held gives way to it.
inline void replay(TerminalCore& core, const XtermFixture& fixture)
{
    core.feed(std::string_view(fixture.input.constData(), static_cast<std::size_t>(fixture.input.size())));
    if (fixture.resize) {
        core.releaseColumns();
        core.resize(fixture.resize->height(), fixture.resize->width());
    }
    core.feed(std::string_view(fixture.after.constData(), static_cast<std::size_t>(fixture.after.size())));
}

} // namespace TerminalTestSupport
