#include "TalvoViews/ClaudeWindow/ChatMarkup.h"

#include "TalvoServices/Opener.h"

#include <QRegularExpression>

namespace ChatMarkup {

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimLineBreaks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isLineBreak(text[start])) ++start;
    while (end > start && isLineBreak(text[end - 1])) --end;
    return text.mid(start, end - start);
}

/// The first line feed that stands alone: CR LF is one character in the
/// reply's own terms and does not end a language line.
qsizetype firstLoneLineFeed(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r'))) return i;
    return -1;
}

QString linkHtml(const QString& label, const QString& escapedUrl)
{
    // The URL text is already escaped; decode it for the scheme test only.
    QString raw = escapedUrl;
    raw.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    if (!isAllowedLink(QUrl(raw, QUrl::StrictMode))) return label;
    return QStringLiteral("<a href=\"") + escapedUrl + QStringLiteral("\">") + label + QStringLiteral("</a>");
}

/// Where a link `[label](address)` that starts at `open` (a "[") ends, one
/// past its closing ")", or -1. The label holds no "]" and no line break; the
/// address holds no white space, and parentheses inside it must balance, so
/// "https://example.org/a_(b)" stays whole and the link's own ")" is not
/// left behind as text.
qsizetype linkEnd(const QString& text, qsizetype open, qsizetype& labelEnd)
{
    qsizetype i = open + 1;
    while (i < text.size() && text[i] != QLatin1Char(']') && text[i] != QLatin1Char('\n')) ++i;
    if (i == open + 1 || i + 1 >= text.size() || text[i] != QLatin1Char(']') || text[i + 1] != QLatin1Char('(')) return -1;
    labelEnd = i;
    int depth = 0;
    for (i += 2; i < text.size() && !text[i].isSpace(); ++i) {
        if (text[i] == QLatin1Char('(')) {
            ++depth;
        } else if (text[i] == QLatin1Char(')')) {
            if (depth == 0) return i == labelEnd + 2 ? -1 : i + 1;
            --depth;
        }
    }
    return -1;
}

QString renderPlain(const QString& text)
{
    static const QRegularExpression bold(QStringLiteral(R"(\*\*(?=\S)(.+?)(?<=\S)\*\*|__(?=\S)(.+?)(?<=\S)__)"));
    static const QRegularExpression italic(QStringLiteral(R"((?<![\w*])\*(?=\S)([^*\n]+?)(?<=\S)\*(?![\w*])|(?<![\w_])_(?=\S)([^_\n]+?)(?<=\S)_(?![\w_]))"));
    static const QRegularExpression strike(QStringLiteral(R"(~~(?=\S)(.+?)(?<=\S)~~)"));

    const QString html = text.toHtmlEscaped();
    // Links first, so that emphasis markers inside an address stay untouched.
    // Each link waits behind a mark "<n>": the escaped text holds no "<" of
    // its own, so no reply can spell a mark and pull in a link it does not hold.
    QString out;
    QStringList links;
    qsizetype last = 0;
    for (qsizetype open = html.indexOf(QLatin1Char('[')); open >= 0; open = html.indexOf(QLatin1Char('['), open + 1)) {
        qsizetype labelEnd = 0;
        const qsizetype end = linkEnd(html, open, labelEnd);
        if (end < 0) continue;
        out += html.mid(last, open - last);
        links << linkHtml(html.mid(open + 1, labelEnd - open - 1), html.mid(labelEnd + 2, end - labelEnd - 3));
        out += QStringLiteral("<%1>").arg(links.size() - 1);
        last = end;
        open = end - 1;
    }
    out += html.mid(last);
    out.replace(bold, QStringLiteral("<b>\\1\\2</b>"));
    out.replace(italic, QStringLiteral("<i>\\1\\2</i>"));
    out.replace(strike, QStringLiteral("<s>\\1</s>"));
    static const QRegularExpression mark(QStringLiteral(R"(<(\d+)>)"));
    QString done;
    last = 0;
    for (auto it = mark.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        done += out.mid(last, m.capturedStart() - last) + links[m.captured(1).toInt()];
        last = m.capturedEnd();
    }
    return done + out.mid(last);
}

} // namespace

std::vector<Segment> segments(const QString& text)
{
    std::vector<Segment> out;
    const QStringList parts = text.split(QStringLiteral("```"));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString piece = parts[i];
        const bool code = i % 2 == 1;
        if (code) {
            const qsizetype lf = firstLoneLineFeed(piece);
            if (lf >= 0) piece = piece.mid(lf + 1);
        }
        piece = trimLineBreaks(piece);
        if (!piece.isEmpty()) out.push_back({piece, code});
    }
    return out;
}

QString inlineHtml(const QString& prose)
{
    // Inline code first: nothing inside backticks is Markdown.
    static const QRegularExpression code(QStringLiteral("`([^`\n]+)`"));
    QString body;
    qsizetype last = 0;
    for (auto it = code.globalMatch(prose); it.hasNext();) {
        const auto m = it.next();
        body += renderPlain(prose.mid(last, m.capturedStart() - last));
        body += QStringLiteral("<code>") + m.captured(1).toHtmlEscaped() + QStringLiteral("</code>");
        last = m.capturedEnd();
    }
    body += renderPlain(prose.mid(last));
    body.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + body + QStringLiteral("</span>");
}

bool isAllowedLink(const QUrl& url)
{
    return Opener::isOpenable(url, Opener::Links::WebAndMail);
}

QStringList pieces(const QString& text, qsizetype size)
{
    QStringList out;
    qsizetype start = 0;
    while (text.size() - start > size) {
        qsizetype cut = text.indexOf(QLatin1Char('\n'), start + size);
        if (cut < 0 || cut - start > size * 2) {
            cut = start + size; // one very long line: cut it anyway, between whole code points
            if (text[cut - 1].isHighSurrogate()) ++cut;
        } else {
            ++cut;
        }
        out << text.mid(start, cut - start);
        start = cut;
    }
    if (start < text.size() || out.isEmpty()) out << text.mid(start);
    return out;
}

} // namespace ChatMarkup
