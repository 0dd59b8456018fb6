#pragma once

#include <QString>
#include <QTextDocument>

// The text a tool tip puts on screen: QToolTip renders whatever looks like rich
// text as rich text, and anything else as it stands.
inline QString shownToolTip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}
