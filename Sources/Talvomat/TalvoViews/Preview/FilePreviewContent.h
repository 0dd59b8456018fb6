#pragma once

// What the file preview shows for one path: a message, an image, the text
// with its syntax tokens, or a diff. Deciding and reading block, so both run
// on a pool thread; only the finished content reaches the GUI thread.

#include <QImage>
#include <QSet>
#include <QString>
#include <QVector>

#include <variant>

namespace FilePreviewContent {

inline constexpr qint64 kTextLimit = 2097152;      // 2 MiB, still shown
inline constexpr qint64 kImageLimit = 52428800;    // 50 MiB, still shown
inline constexpr qsizetype kHighlightLimit = 400000; // UTF-16 units; from here on uncoloured

/// The lower-case extensions tried as images first.
const QSet<QString>& imageExtensions();

struct Message {
    QString text;
    bool showReveal = true;
};

struct Image {
    QImage image;
};

/// 0 comment, 1 string, 2 number, 3 keyword.
struct Span {
    int start = 0;
    int length = 0;
    int kind = 0;
};

struct Text {
    QString text;
    QVector<Span> spans;
};

enum class LineKind { Hunk, Added, Removed, Context, Note };

struct Diff {
    /// Header lines are left out; a hunk line is already its label.
    QStringList lines;
    QVector<LineKind> kinds;
};

using Content = std::variant<Message, Image, Text, Diff>;

/// The file's size as the byte-count formatter writes it.
QString sizeText(qint64 bytes);

/// The content for `path`. Only a regular file (after following links) is
/// read, opened without blocking, and never past the limit plus one byte:
/// a link to a device or a FIFO in a repository cannot hang the preview.
Content load(const QString& path);

/// The file's changes against the last commit, or the "no changes" message.
Content loadDiff(const QString& path);

} // namespace FilePreviewContent
