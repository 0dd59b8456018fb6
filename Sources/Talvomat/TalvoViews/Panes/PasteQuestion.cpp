/*
 * Answers the view's paste question with a dialog whose callback keeps its own copy of the text
 * until a button is chosen. Call it once for each new view, as a second call would ask twice.
 */
#include "TalvoViews/Panes/PasteQuestion.h"

#include "TalvoServices/DialogService.h"
#include "TalvoTerminal/TalvoTerminalView.h"

#include <QPointer>

void askBeforeRunningPastes(TalvoTerminalView& view)
{
    QObject::connect(&view, &TalvoTerminalView::pasteQuestionRequested, &view, [&view](const QString& text, int lines) {
        DialogAlert alert;
        alert.title = QStringLiteral("Wkleić %1 linii?").arg(lines);
        alert.info = QStringLiteral("Program w tym panelu nie obsługuje wklejania bloków — każda linia zostanie od razu wykonana jak polecenie.");
        alert.buttons = {QStringLiteral("Wklej"), QStringLiteral("Anuluj")};
        alert.style = DialogAlert::Style::Warning;
        // The pane may be closed while the question is open.
        QPointer<TalvoTerminalView> self(&view);
        // Button 0 is "Wklej"; any other answer drops the text.
        dialogService().question(view.window(), alert, [self, text](int button) {
            if (self && button == 0)
                self->sendPaste(text);
        });
    });
}
