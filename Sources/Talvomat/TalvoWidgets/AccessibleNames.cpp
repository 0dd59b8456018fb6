#include "TalvoWidgets/AccessibleNames.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QHash>
#include <QKeySequence>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QToolButton>

namespace {

/// Keeps a button's name in step with its tool tip.
class ToolTipNamer : public QObject {
public:
    using QObject::QObject;

    static ToolTipNamer& shared()
    {
        static ToolTipNamer* namer = new ToolTipNamer;
        return *namer;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTipChange)
            if (auto* button = qobject_cast<QAbstractButton*>(watched))
                button->setAccessibleName(toolTipWords(button->toolTip()));
        return false;
    }
};

} // namespace

namespace {

QString toolTipWordsNow(const QString& toolTip)
{
    QString words = Qt::mightBeRichText(toolTip) ? QTextDocumentFragment::fromHtml(toolTip).toPlainText() : toolTip;
    words = words.trimmed();
    static const QRegularExpression trailingKeys(QStringLiteral("\\s*\\(([^()]+)\\)$"));
    const QRegularExpressionMatch match = trailingKeys.match(words);
    if (match.hasMatch()) {
        const QKeySequence keys = QKeySequence::fromString(match.captured(1), QKeySequence::NativeText);
        if (!keys.isEmpty() && keys.toString(QKeySequence::NativeText) == match.captured(1))
            words.truncate(match.capturedStart());
    }
    return words;
}

} // namespace

QString toolTipWords(const QString& toolTip)
{
    // The same few tips come back for every pane header and session row
    // (thousands of them in a large workspace), and each reading parses the
    // keys it names; the words are kept for the tips already seen.
    static QHash<QString, QString> known;
    if (const auto found = known.constFind(toolTip); found != known.cend())
        return *found;
    QString words = toolTipWordsNow(toolTip);
    if (known.size() >= 512)
        known.clear(); // tips made of changing texts: keep the memory bounded
    known.insert(toolTip, words);
    return words;
}

void nameByToolTip(QAbstractButton* button)
{
    button->installEventFilter(&ToolTipNamer::shared());
    if (!button->toolTip().isEmpty())
        button->setAccessibleName(toolTipWords(button->toolTip()));
}

void nameClearButton(QLineEdit* field)
{
    // Qt's clear button is a tool button of the field that shows the clear action.
    const auto* clear = field->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
    for (QToolButton* button : field->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (!clear || button->defaultAction() == clear)
            button->setAccessibleName(QStringLiteral("Wyczyść"));
}
