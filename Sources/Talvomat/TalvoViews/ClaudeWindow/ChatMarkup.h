#pragma once

// How a chat message is shown: split into prose and fenced code, and prose
// rendered as HTML with inline Markdown only. The renderer escapes the text
// before adding any markup of its own, so a reply holding HTML is shown as text.

#include <QString>
#include <QUrl>

#include <vector>

namespace ChatMarkup {

struct Segment {
    QString text;
    bool code = false;
    bool operator==(const Segment&) const = default;
};

/// Prose and code in reading order. Pieces between "```" alternate prose and
/// code; a code piece loses its first line (the language tag); each piece is
/// trimmed of line breaks; empty pieces are left out.
std::vector<Segment> segments(const QString& text);

/// Inline Markdown (bold, italic, code, strike-through, links) as HTML with
/// all white space kept. Block syntax stays literal.
QString inlineHtml(const QString& prose);

/// Links from a reply open only with these schemes.
bool isAllowedLink(const QUrl& url);

/// Splits a long piece at line ends into parts of about `size` characters.
QStringList pieces(const QString& text, qsizetype size);

} // namespace ChatMarkup
