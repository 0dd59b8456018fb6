// The question a pane asks before a paste would run line by line in its
// terminal: window-modal and answered later, so the view (and its pane) may be
// closed while it is open. Kept out of the widget-only tests so that the
// sanitizer build runs it.

#include "Support/ScriptedDialogs.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoViews/Panes/PasteQuestion.h"

#include <QPointer>
#include <QTest>

class PasteQuestionTest : public QObject {
    Q_OBJECT

private slots:
    void askedWithItsWords();
    void answered_data();
    void answered();
};

namespace {

// A view in a window, with the question asked through scripted dialogs.
struct Asking {
    explicit Asking(int button)
    {
        dialogs.buttons = {button};
        askBeforeRunningPastes(*view);
        QObject::connect(view, &TalvoTerminalView::inputSent, view, [this](QByteArrayView bytes) {
            written.append(bytes.data(), static_cast<std::size_t>(bytes.size()));
        });
    }
    ScriptedDialogs dialogs;
    QWidget window;
    QPointer<TalvoTerminalView> view = new TalvoTerminalView(&window);
    std::string written;
};

} // namespace

void PasteQuestionTest::askedWithItsWords()
{
    Asking asking(1);
    QVERIFY(!asking.view->pasteText(QStringLiteral("a\nb\nc")));
    QCOMPARE(asking.dialogs.alerts.size(), 1);
    const DialogAlert& alert = asking.dialogs.alerts.first();
    QCOMPARE(alert.title, QStringLiteral("Wkleić 3 linii?"));
    QCOMPARE(alert.info, QStringLiteral("Program w tym panelu nie obsługuje wklejania bloków — każda linia zostanie od razu wykonana jak polecenie."));
    QCOMPARE(alert.buttons, (QStringList{QStringLiteral("Wklej"), QStringLiteral("Anuluj")}));
    QCOMPARE(alert.style, DialogAlert::Style::Warning);
}

void PasteQuestionTest::answered_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("pasted while the view lives") << 0 << false << QByteArray("ls\rpwd");
    QTest::newRow("refused") << 1 << false << QByteArray();
    QTest::newRow("answered after the view is gone") << 0 << true << QByteArray();
}

void PasteQuestionTest::answered()
{
    QFETCH(int, button);
    QFETCH(bool, closed);
    QFETCH(QByteArray, expected);

    Asking asking(button);
    QVERIFY(!asking.view->pasteText(QStringLiteral("ls\npwd")));
    QCOMPARE(asking.dialogs.alerts.size(), 1);
    QVERIFY(asking.written.empty()); // the answer comes later
    if (closed)
        delete asking.view.data();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(asking.view.isNull(), closed);
    QCOMPARE(QByteArray::fromStdString(asking.written), expected);
}

QTEST_MAIN(PasteQuestionTest)
#include "PasteQuestionTest.moc"
