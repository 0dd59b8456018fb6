// The decision on a key pressed while recording a shortcut, as one table:
// the physical Linux modifiers, Super for "cmd".

#include "TalvoViews/SettingsWindow/ShortcutRules.h"

#include <QTest>

using ShortcutRules::Decision;
// addColumn and QFETCH carry each value by its metatype, so the enum has to be known to Qt's type
// system.
Q_DECLARE_METATYPE(Decision::Kind)

class ShortcutRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with decisions() by the _data suffix and runs that method once for each
    // row.
    void decisions_data();
    void decisions();
};

void ShortcutRulesTest::decisions_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<Decision::Kind>("kind");
    QTest::addColumn<QString>("refusal");

    const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier, super = Qt::MetaModifier;
    const auto accept = Decision::Kind::Accept;
    const auto refuse = Decision::Kind::Refuse;
    // Refusals are compared with the rules' own constants, so rewording a message does not break
    // the table, but giving the wrong reason does.
    const QString first = ShortcutRules::kNeedsModifier;
    const QString second = ShortcutRules::kTerminalLetter;
    // Without a refusal the expected text is an empty QString, so the Accept, Cancel and Clear
    // rows also prove that no message comes along.
    const auto row = [&](const char* name, int key, int modifiers, Decision::Kind kind, const QString& refusal = {}) {
        QTest::newRow(name) << key << modifiers << kind << refusal;
    };
    row("Escape cancels", Qt::Key_Escape, 0, Decision::Kind::Cancel);
    row("Escape with modifiers cancels too", Qt::Key_Escape, ctrl | shift, Decision::Kind::Cancel);
    row("Backspace alone clears", Qt::Key_Backspace, 0, Decision::Kind::Clear);
    row("Delete alone clears", Qt::Key_Delete, 0, Decision::Kind::Clear);
    // Only the bare key clears. With Shift it is refused like typing, and with Ctrl it is an
    // ordinary shortcut.
    row("Shift+Backspace takes typing", Qt::Key_Backspace, shift, refuse, first);
    row("Ctrl+Backspace is accepted", Qt::Key_Backspace, ctrl, accept);
    row("a plain letter takes typing", Qt::Key_T, 0, refuse, first);
    row("Shift with a letter takes typing", Qt::Key_T, shift, refuse, first);
    row("AltGr+A arrives as ą and takes typing", 0x104, 0, refuse, first);
    row("Return alone takes typing", Qt::Key_Return, 0, refuse, first);
    row("Tab alone takes typing", Qt::Key_Tab, 0, refuse, first);
    // F5 and F12 need no Ctrl, Alt or Super, but F13 is refused even with Ctrl, so the limit for
    // function keys lies right after F12.
    row("F5 alone is accepted", Qt::Key_F5, 0, accept);
    row("Shift+F12 is accepted", Qt::Key_F12, shift, accept);
    row("F13 alone takes typing", Qt::Key_F13, 0, refuse, first);
    row("Ctrl+F13 cannot be stored", Qt::Key_F13, ctrl, refuse, first);
    row("Ctrl+F5 is accepted", Qt::Key_F5, ctrl, accept);
    row("Alt+F5 is accepted", Qt::Key_F5, alt, accept);
    row("Ctrl+C belongs to the terminal", Qt::Key_C, ctrl, refuse, second);
    row("Ctrl+R belongs to the terminal", Qt::Key_R, ctrl, refuse, second);
    row("Alt+B belongs to the terminal", Qt::Key_B, alt, refuse, second);
    row("Ctrl+Alt+T belongs to the terminal", Qt::Key_T, ctrl | alt, refuse, second);
    // Shift or Super added to Ctrl or Alt frees the letter: Ctrl+C is refused, Ctrl+Shift+C
    // passes.
    row("Ctrl+Shift+C is accepted", Qt::Key_C, ctrl | shift, accept);
    row("Alt+Shift+T is accepted", Qt::Key_T, alt | shift, accept);
    row("Super+T is accepted", Qt::Key_T, super, accept);
    row("Ctrl+Super+T is accepted", Qt::Key_T, ctrl | super, accept);
    row("Alt+Super+T is accepted", Qt::Key_T, alt | super, accept);
    row("Ctrl+1 is accepted", Qt::Key_1, ctrl, accept);
    row("Ctrl+Left is accepted", Qt::Key_Left, ctrl, accept);
    row("Alt+1 is accepted", Qt::Key_1, alt, accept);
    // 0x141 lies outside A–Z, so a test for ASCII letters alone would let it through.
    row("Ctrl with a Polish letter belongs to the terminal", 0x141 /* Ł */, ctrl, refuse, second);
    // The modifiers are not zero here, yet the key counts as plain; a bare "modifiers != 0" check
    // would accept it.
    row("the keypad flag does not count", Qt::Key_5, Qt::KeypadModifier, refuse, first);
}

void ShortcutRulesTest::decisions()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(Decision::Kind, kind);
    QFETCH(QString, refusal);
    const Decision decision =
        ShortcutRules::decide(QKeyCombination(Qt::KeyboardModifiers(modifiers), static_cast<Qt::Key>(key)));
    QCOMPARE(decision.kind, kind);
    QCOMPARE(decision.refusal, refusal);
}

QTEST_MAIN(ShortcutRulesTest)
#include "ShortcutRulesTest.moc"
