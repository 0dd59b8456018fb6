/*
 * Hands Tab to focus travel and gives each editor its own widget-scoped shortcut, so several
 * fields in one window do not clash over it.
 */
#include "TalvoWidgets/TabMovesFocus.h"

#include <QKeySequence>
#include <QPlainTextEdit>
#include <QShortcut>

void tabMovesFocus(QPlainTextEdit* editor)
{
    editor->setTabChangesFocus(true);
    auto* insertTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), editor);
    insertTab->setContext(Qt::WidgetShortcut);
    QObject::connect(insertTab, &QShortcut::activated, editor, [editor] {
        if (!editor->isReadOnly())
            editor->insertPlainText(QStringLiteral("\t"));
    });
}
