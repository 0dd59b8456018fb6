// The large-paste question is window-modal and answered later: the view (and
// its pane) may be closed while it is open. Kept out of the widget-only tests
// so that the sanitizer build runs it.

#include "Support/ScriptedDialogs.h"
#include "TalvoTerminal/TalvoTerminalView.h"

#include <QPointer>
#include <QTest>

class TerminalPasteQuestionTest : public QObject {
    Q_OBJECT

private slots:
    void answeredAfterTheViewIsGone();
    void answeredWhileTheViewLives();
};

void TerminalPasteQuestionTest::answeredAfterTheViewIsGone()
{
    ScriptedDialogs dialogs;
    dialogs.buttons = {0};
    QWidget window;
    QPointer<TalvoTerminalView> view = new TalvoTerminalView(&window);
    std::string written;
    connect(view, &TalvoTerminalView::inputSent, this,
            [&](QByteArrayView bytes) { written.append(bytes.data(), static_cast<std::size_t>(bytes.size())); });
    QVERIFY(!view->pasteText(QStringLiteral("rm -rf build\nmake")));
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts.first().title, QStringLiteral("Wkleić 2 linii?"));
    delete view.data();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QVERIFY(view.isNull());
    QVERIFY(written.empty());
}

void TerminalPasteQuestionTest::answeredWhileTheViewLives()
{
    ScriptedDialogs dialogs;
    dialogs.buttons = {0};
    QWidget window;
    auto* view = new TalvoTerminalView(&window);
    std::string written;
    connect(view, &TalvoTerminalView::inputSent, this,
            [&](QByteArrayView bytes) { written.append(bytes.data(), static_cast<std::size_t>(bytes.size())); });
    QVERIFY(!view->pasteText(QStringLiteral("ls\npwd")));
    QTRY_COMPARE(written, std::string("ls\rpwd"));
}

QTEST_MAIN(TerminalPasteQuestionTest)
#include "TerminalPasteQuestionTest.moc"
