// The shortcut layer: the key map, the text form, the terminal's keys, and
// overrides stored and applied to a live menu bar.

#include "TalvoServices/Shortcuts.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoSettings/Preferences.h"

#include <QAction>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks the shortcut layer from written key specs to live menu actions: specs are mapped to Linux
// keys, parsed and serialized, and overrides kept in the settings are applied to a menu bar. Most
// conversions are tables, where a _data method supplies rows to the method of the same name. The
// menu tests build a ShortcutsTestWindow and address commands by paths such as "Plik/Nowy
// terminal". init points the settings store at a file in a fresh temporary folder before each row,
// so overrides stored by one test do not reach the next.
QKeySequence shortcutsTestKeys(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    return QKeySequence(QKeyCombination(modifiers, key));
}

constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;
constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kMeta = Qt::MetaModifier;

/// A window with a small menu bar like the application's.
struct ShortcutsTestWindow {
    // Builds the menus in the order in which entries() is expected to list them, so moving or
    // adding an item changes the expected paths. The shortcuts set here are the built-in ones that
    // a reset must bring back.
    ShortcutsTestWindow()
    {
        QMenu* file = window.menuBar()->addMenu(QStringLiteral("Plik"));
        newClaude = file->addAction(QStringLiteral("Nowa sesja Claude"));
        newClaude->setShortcut(shortcutsTestKeys(kCtrl | kShift, Qt::Key_T));
        newShell = file->addAction(QStringLiteral("Nowy terminal"));
        newShell->setShortcut(shortcutsTestKeys(kCtrl | kAlt | kShift, Qt::Key_T));
        file->addSeparator();
        closePane = file->addAction(QStringLiteral("Zamknij panel"));
        closePane->setShortcut(shortcutsTestKeys(kCtrl | kShift, Qt::Key_W));
        QMenu* view = window.menuBar()->addMenu(QStringLiteral("Widok"));
        bigger = view->addAction(QStringLiteral("Większa czcionka"));
        bigger->setShortcut(shortcutsTestKeys(kCtrl, Qt::Key_Equal));
        // An invisible action must not be listed as an entry.
        hidden = view->addAction(QStringLiteral("Ukryta"));
        hidden->setVisible(false);
        // Neither the submenu nor its item Ciemny appears among the expected entries.
        QMenu* theme = view->addMenu(QStringLiteral("Motyw"));
        theme->addAction(QStringLiteral("Ciemny"));
        QMenu* windows = window.menuBar()->addMenu(QStringLiteral("Okno"));
        windows->addAction(QStringLiteral("Minimalizuj"));
        // This item is visible and sits directly in a menu, so only the mark keeps it out of the
        // entries.
        Shortcuts::markNotAnEntry(windows->addAction(QStringLiteral("Talvomat")));
        // The twin gives the same command a second key, Ctrl+Plus beside Ctrl+Equal. It belongs to
        // the window and to no menu, so it has no menu path, and a conflict with it is reported
        // under the label in its property.
        twin = new QAction(&window);
        twin->setShortcut(shortcutsTestKeys(kCtrl, Qt::Key_Plus));
        twin->setProperty("talvoConflictLabel", QStringLiteral("Widok → Większa czcionka"));
        window.addAction(twin);
    }
    QMainWindow window;
    // The menus own the first five actions and the window owns twin, so these pointers are valid
    // only as long as window lives.
    QAction* newClaude;
    QAction* newShell;
    QAction* closePane;
    QAction* bigger;
    QAction* hidden;
    QAction* twin;
};

} // namespace

class ShortcutsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keyMap_data();
    void keyMap();
    void parse_data();
    void parse();
    void serialize_data();
    void serialize();
    void roundTrips();
    void terminalKeys_data();
    void terminalKeys();
    void keyEvents_data();
    void keyEvents();
    void entriesLeaveOutWhatIsNoCommand();
    void conflictsCompareKeysNotTexts();
    void clearSurvivesARestartAndResetRestores();
    void storedTerminalKeyIsIgnored();
    void illTypedStoreReadsAsNoOverrides_data();
    void illTypedStoreReadsAsNoOverrides();
    void superKeyIsCalledSuper();

private:
    // One object serves the whole run. What it returns follows the file the store was last pointed
    // at, which lets a test imitate a restart by calling useFile again.
    Preferences m_preferences;
    // Replaced before each row, which also deletes the previous row's folder and its settings
    // file.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void ShortcutsTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
}

// Takes the store off the temporary file while its folder still exists; the folder goes when the
// next init replaces it or the test object is destroyed.
void ShortcutsTest::cleanup()
{
    SettingsStore::useFile(QString());
}

void ShortcutsTest::keyMap_data()
{
    QTest::addColumn<QString>("designed");
    QTest::addColumn<QKeySequence>("linux");
    // Letters some item uses with ⌘ alone: t, f, c, and not x.
    const auto row = [](const char* designed, QKeySequence keys) { QTest::newRow(designed) << QString::fromUtf8(designed) << keys; };
    // Ctrl with a bare letter belongs to the terminal, so cmd with a letter gains Shift.
    row("cmd+t", shortcutsTestKeys(kCtrl | kShift, Qt::Key_T));
    // A capital means Shift. Since t is also used with cmd alone, Ctrl+Shift+T is already taken
    // and Alt is added to keep the two apart.
    row("cmd+T", shortcutsTestKeys(kCtrl | kAlt | kShift, Qt::Key_T));
    row("shift+cmd+t", shortcutsTestKeys(kCtrl | kAlt | kShift, Qt::Key_T));
    // No item uses cmd+x, so Ctrl+Shift+X is free and the capital needs no Alt.
    row("cmd+X", shortcutsTestKeys(kCtrl | kShift, Qt::Key_X));
    // Alt with a bare letter is the terminal's too, so Shift is added here as well.
    row("alt+cmd+t", shortcutsTestKeys(kAlt | kShift, Qt::Key_T));
    row("alt+cmd+left", shortcutsTestKeys(kAlt | kShift, Qt::Key_Left));
    row("ctrl+cmd+1", shortcutsTestKeys(kCtrl | kAlt, Qt::Key_1));
    // An exception to the ctrl+cmd rule of the row above: this one becomes a lone function key, as
    // do cmd+g and cmd+G below with F3.
    row("ctrl+cmd+f", shortcutsTestKeys({}, Qt::Key_F11));
    // Digits 1 to 9 are represented by their two ends and go to Alt, while 0 stays on Ctrl.
    row("cmd+1", shortcutsTestKeys(kAlt, Qt::Key_1));
    row("cmd+9", shortcutsTestKeys(kAlt, Qt::Key_9));
    row("cmd+0", shortcutsTestKeys(kCtrl, Qt::Key_0));
    row("cmd+g", shortcutsTestKeys({}, Qt::Key_F3));
    row("cmd+G", shortcutsTestKeys(kShift, Qt::Key_F3));
    // Signs keep plain Ctrl, because the terminal claims only letters; terminalKeys_data has the
    // matching row for ctrl+=.
    row("cmd+=", shortcutsTestKeys(kCtrl, Qt::Key_Equal));
    row("cmd++", shortcutsTestKeys(kCtrl, Qt::Key_Plus));
    row("cmd+-", shortcutsTestKeys(kCtrl, Qt::Key_Minus));
    row("cmd+,", shortcutsTestKeys(kCtrl, Qt::Key_Comma));
    row("shift+cmd+enter", shortcutsTestKeys(kCtrl | kShift, Qt::Key_Return));
    // Specs without cmd pass through with their modifiers unchanged.
    row("ctrl+tab", shortcutsTestKeys(kCtrl, Qt::Key_Tab));
    row("ctrl+shift+tab", shortcutsTestKeys(kCtrl | kShift, Qt::Key_Tab));
    row("f2", shortcutsTestKeys({}, Qt::Key_F2));
    row("", QKeySequence());
}

void ShortcutsTest::keyMap()
{
    QFETCH(QString, designed);
    QFETCH(QKeySequence, linux);
    // Only lower-case letters with cmd as the sole modifier count. cmd+X implies Shift, alt+cmd+x
    // has a second modifier and cmd+1 is no letter, so six specs yield three letters.
    const QSet<QChar> letters = Shortcuts::commandLetters(
        {QStringLiteral("cmd+t"), QStringLiteral("cmd+f"), QStringLiteral("cmd+c"), QStringLiteral("cmd+X"),
         QStringLiteral("alt+cmd+x"), QStringLiteral("cmd+1")});
    QCOMPARE(letters, (QSet<QChar>{u't', u'f', u'c'}));
    QCOMPARE(Shortcuts::fromDesigned(designed, letters), linux);
}

void ShortcutsTest::parse_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("ctrl+shift+t") << "ctrl+shift+t" << shortcutsTestKeys(kCtrl | kShift, Qt::Key_T);
    QTest::newRow("words in any order") << "shift+t+ctrl" << shortcutsTestKeys(kCtrl | kShift, Qt::Key_T);
    QTest::newRow("upper case is shift") << "ctrl+T" << shortcutsTestKeys(kCtrl | kShift, Qt::Key_T);
    QTest::newRow("cmd is Super") << "cmd+t" << shortcutsTestKeys(kMeta, Qt::Key_T);
    // The first plus separates and the second is the key itself.
    QTest::newRow("ctrl++") << "ctrl++" << shortcutsTestKeys(kCtrl, Qt::Key_Plus);
    QTest::newRow("alt+shift+left") << "alt+shift+left" << shortcutsTestKeys(kAlt | kShift, Qt::Key_Left);
    // CMD is not recognised as a modifier and is passed over without failing the spec, which
    // leaves a bare T. An unknown word in the key's place, as in the last row, gives an empty
    // sequence instead.
    QTest::newRow("words are case-sensitive") << "CMD+t" << shortcutsTestKeys({}, Qt::Key_T);
    QTest::newRow("f12") << "f12" << shortcutsTestKeys({}, Qt::Key_F12);
    // enter stands for Key_Return, the main key, and not for the keypad's Key_Enter.
    // keyEvents_data relies on the two being treated as one.
    QTest::newRow("enter") << "ctrl+shift+enter" << shortcutsTestKeys(kCtrl | kShift, Qt::Key_Return);
    QTest::newRow("comma") << "ctrl+," << shortcutsTestKeys(kCtrl, Qt::Key_Comma);
    QTest::newRow("empty") << "" << QKeySequence();
    // Modifiers with no key make no shortcut.
    QTest::newRow("cmd alone") << "cmd" << QKeySequence();
    QTest::newRow("plus alone") << "+" << QKeySequence();
    QTest::newRow("unknown name") << "ctrl+shift+Enter" << QKeySequence();
}

void ShortcutsTest::parse()
{
    QFETCH(QString, spec);
    QFETCH(QKeySequence, keys);
    QCOMPARE(Shortcuts::parse(spec), keys);
}

void ShortcutsTest::serialize_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("spec");
    // The modifiers are combined in another order here, yet the text has one fixed order, so equal
    // keys always give equal text.
    QTest::newRow("order ctrl alt shift cmd") << shortcutsTestKeys(kMeta | kShift | kAlt | kCtrl, Qt::Key_T)
                                              << "ctrl+alt+shift+cmd+t";
    QTest::newRow("plus") << shortcutsTestKeys(kCtrl, Qt::Key_Plus) << "ctrl++";
    QTest::newRow("named") << shortcutsTestKeys(kAlt | kShift, Qt::Key_Down) << "alt+shift+down";
    QTest::newRow("f2") << shortcutsTestKeys({}, Qt::Key_F2) << "f2";
    QTest::newRow("digit") << shortcutsTestKeys(kAlt, Qt::Key_3) << "alt+3";
    QTest::newRow("empty") << QKeySequence() << "";
    // A key with no name in the text form gives an empty text, not a half-written "ctrl+".
    QTest::newRow("unnamed key") << shortcutsTestKeys(kCtrl, Qt::Key_VolumeUp) << "";
}

void ShortcutsTest::serialize()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, spec);
    QCOMPARE(Shortcuts::serialize(keys), spec);
}

void ShortcutsTest::roundTrips()
{
    // Each spec must already be in the form serialize writes. "ctrl+T" would not fit here: it
    // parses to Ctrl+Shift+T and comes back as "ctrl+shift+t".
    const QStringList specs{QStringLiteral("ctrl+shift+t"), QStringLiteral("alt+shift+left"), QStringLiteral("ctrl++"),
                            QStringLiteral("ctrl+alt+shift+cmd+f12"), QStringLiteral("shift+tab"), QStringLiteral("ctrl+0"),
                            QStringLiteral("cmd+space"), QStringLiteral("ctrl+shift+ą"), QStringLiteral("ctrl+shift+pagedown")};
    for (const QString& spec : specs)
        QCOMPARE(Shortcuts::serialize(Shortcuts::parse(spec)), spec);
}

// The terminal owns letters pressed with Ctrl, Alt or both. Adding Shift or Super frees the
// combination, and digits, signs and function keys are free as well.
void ShortcutsTest::terminalKeys_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("terminal");
    QTest::newRow("ctrl+c") << shortcutsTestKeys(kCtrl, Qt::Key_C) << true;
    QTest::newRow("alt+b") << shortcutsTestKeys(kAlt, Qt::Key_B) << true;
    QTest::newRow("ctrl+alt+r") << shortcutsTestKeys(kCtrl | kAlt, Qt::Key_R) << true;
    // Qt key codes for letters are the upper-case characters, so ł is given as 0x141, which is Ł.
    // Letters outside ASCII count as letters too.
    QTest::newRow("ctrl+ł") << shortcutsTestKeys(kCtrl, static_cast<Qt::Key>(0x141)) << true;
    QTest::newRow("ctrl+shift+c") << shortcutsTestKeys(kCtrl | kShift, Qt::Key_C) << false;
    QTest::newRow("ctrl+cmd+c") << shortcutsTestKeys(kCtrl | kMeta, Qt::Key_C) << false;
    QTest::newRow("alt+1") << shortcutsTestKeys(kAlt, Qt::Key_1) << false;
    QTest::newRow("ctrl+=") << shortcutsTestKeys(kCtrl, Qt::Key_Equal) << false;
    QTest::newRow("f2") << shortcutsTestKeys({}, Qt::Key_F2) << false;
    // Ties the rule to parse, whose result for typed text must be recognised like a sequence built
    // by hand.
    QTest::newRow("parsed ctrl+t") << Shortcuts::parse(QStringLiteral("ctrl+t")) << true;
}

void ShortcutsTest::terminalKeys()
{
    QFETCH(QKeySequence, keys);
    QFETCH(bool, terminal);
    QCOMPARE(Shortcuts::belongsToTerminal(keys), terminal);
}

void ShortcutsTest::keyEvents_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("spec");
    QTest::newRow("shift+ctrl+T") << int(Qt::Key_T) << int(kCtrl | kShift) << "ctrl+shift+t";
    QTest::newRow("ctrl+tab") << int(Qt::Key_Tab) << int(kCtrl) << "ctrl+tab";
    // Qt reports Shift+Tab as Key_Backtab. It must come out as Tab with Shift, or a recorded key
    // would never equal a parsed "ctrl+shift+tab".
    QTest::newRow("backtab") << int(Qt::Key_Backtab) << int(kCtrl | kShift) << "ctrl+shift+tab";
    // The keypad's Enter is folded into Return and its keypad flag dropped, so both Enter keys
    // record the same shortcut.
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(kCtrl | kShift | Qt::KeypadModifier) << "ctrl+shift+enter";
    // Pressing a modifier on its own is not yet a shortcut. An empty spec in this table means that
    // fromKeyEvent returns no value.
    QTest::newRow("bare modifier") << int(Qt::Key_Control) << int(kCtrl) << "";
    QTest::newRow("super") << int(Qt::Key_Super_L) << int(kMeta) << "";
}

void ShortcutsTest::keyEvents()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, spec);
    const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    const auto keys = Shortcuts::fromKeyEvent(event);
    // Checked before the value is read, so a row that expects nothing fails if any keys come back.
    QCOMPARE(keys.has_value(), !spec.isEmpty());
    if (keys)
        QCOMPARE(Shortcuts::serialize(*keys), spec);
}

void ShortcutsTest::entriesLeaveOutWhatIsNoCommand()
{
    ShortcutsTestWindow fixture;
    QStringList paths;
    for (const auto& entry : Shortcuts::entries(fixture.window.menuBar()))
        paths << entry.path;
    // The comparison covers order as well as content: menus from left to right, items from top to
    // bottom, with the separator giving no path.
    QCOMPARE(paths, (QStringList{QStringLiteral("Plik/Nowa sesja Claude"), QStringLiteral("Plik/Nowy terminal"),
                                 QStringLiteral("Plik/Zamknij panel"), QStringLiteral("Widok/Większa czcionka"),
                                 QStringLiteral("Okno/Minimalizuj")}));
    // A missing menu bar is allowed and gives an empty list.
    QVERIFY(Shortcuts::entries(nullptr).isEmpty());
}

void ShortcutsTest::conflictsCompareKeysNotTexts()
{
    ShortcutsTestWindow fixture;
    QMenuBar* bar = fixture.window.menuBar();
    // The path names the command about to receive the keys. Nowy terminal holds them already, so
    // it is reported in its display form, with an arrow where the path has a slash.
    QCOMPARE(Shortcuts::conflicts(Shortcuts::parse(QStringLiteral("ctrl+alt+shift+t")), QStringLiteral("Plik/Zamknij panel"), bar),
             QStringList{QStringLiteral("Plik → Nowy terminal")});
    // Upper-case T and t with shift are one shortcut.
    QCOMPARE(Shortcuts::conflicts(Shortcuts::parse(QStringLiteral("ctrl+alt+T")), QString(), bar),
             QStringList{QStringLiteral("Plik → Nowy terminal")});
    // A command does not conflict with itself, so giving it the keys it already has raises
    // nothing.
    QVERIFY(Shortcuts::conflicts(Shortcuts::parse(QStringLiteral("ctrl+alt+shift+t")), QStringLiteral("Plik/Nowy terminal"), bar)
                .isEmpty());
    // Ciemny and Minimalizuj have no shortcut, and an empty sequence must not match them.
    QVERIFY(Shortcuts::conflicts(QKeySequence(), QString(), bar).isEmpty());
    // The hidden twin is no entry and still holds its key.
    QCOMPARE(Shortcuts::conflicts(Shortcuts::parse(QStringLiteral("ctrl++")), QString(), bar),
             QStringList{QStringLiteral("Widok → Większa czcionka")});
}

void ShortcutsTest::clearSurvivesARestartAndResetRestores()
{
    const QKeySequence closeKeys = shortcutsTestKeys(kCtrl | kShift, Qt::Key_W);
    {
        // The inner scope destroys this window before the second run begins, so nothing can carry
        // over through its actions.
        ShortcutsTestWindow fixture;
        Shortcuts::apply(m_preferences, fixture.window.menuBar());
        // Created after apply, so the single signal counted below comes from clear.
        QSignalSpy changed(Shortcuts::Notifier::instance(), &Shortcuts::Notifier::changed);
        Shortcuts::clear(m_preferences, QStringLiteral("Plik/Zamknij panel"), fixture.window.menuBar());
        QVERIFY(fixture.closePane->shortcut().isEmpty());
        QCOMPARE(changed.count(), 1);
        QVERIFY(Shortcuts::assign(m_preferences, QStringLiteral("Plik/Nowa sesja Claude"), Shortcuts::parse(QStringLiteral("alt+shift+n")),
                                  fixture.window.menuBar()));
        // Ctrl+R is the terminal's, so assign returns false and leaves the action with the
        // shortcut it had.
        QVERIFY(!Shortcuts::assign(m_preferences, QStringLiteral("Plik/Nowy terminal"), Shortcuts::parse(QStringLiteral("ctrl+r")),
                                   fixture.window.menuBar()));
        QCOMPARE(fixture.newShell->shortcut(), shortcutsTestKeys(kCtrl | kAlt | kShift, Qt::Key_T));
    }
    // The next run reads what the last one stored, from the file.
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    // A cleared shortcut is stored as an empty text, which differs from having no override:
    // without that entry the built-in key would return at the next start. The refused ctrl+r has
    // left no trace.
    const QMap<QString, QString> stored{{QStringLiteral("Plik/Zamknij panel"), QString()},
                                        {QStringLiteral("Plik/Nowa sesja Claude"), QStringLiteral("alt+shift+n")}};
    QCOMPARE(m_preferences.shortcutOverrides(), stored);
    // The new window starts with the built-in shortcuts, so whatever differs after apply was read
    // from the store.
    ShortcutsTestWindow fixture;
    QMenuBar* bar = fixture.window.menuBar();
    Shortcuts::apply(m_preferences, bar);
    QVERIFY(fixture.closePane->shortcut().isEmpty());
    QCOMPARE(Shortcuts::display(fixture.closePane->shortcut()), QString());
    QCOMPARE(fixture.newClaude->shortcut(), shortcutsTestKeys(kAlt | kShift, Qt::Key_N));
    // The built-in shortcut stays known while an override hides it, and reset depends on that.
    QCOMPARE(Shortcuts::builtin(fixture.closePane), closeKeys);

    Shortcuts::reset(m_preferences, QStringLiteral("Plik/Zamknij panel"), bar);
    QCOMPARE(fixture.closePane->shortcut(), closeKeys);
    QCOMPARE(Shortcuts::display(fixture.closePane->shortcut()), QStringLiteral("Ctrl+Shift+W"));
    // The reset above named one path only, so the override of Nowa sesja Claude is still there for
    // this call to remove.
    Shortcuts::resetAll(m_preferences, bar);
    QCOMPARE(fixture.newClaude->shortcut(), shortcutsTestKeys(kCtrl | kShift, Qt::Key_T));
    QVERIFY(m_preferences.shortcutOverrides().isEmpty());
    // An override of a command that no longer exists stays stored and does nothing.
    m_preferences.setShortcutOverrides({{QStringLiteral("Plik/Dawno usunięte"), QStringLiteral("ctrl+shift+z")}});
    Shortcuts::apply(m_preferences, bar);
    QCOMPARE(m_preferences.shortcutOverrides().size(), 1);
}

void ShortcutsTest::storedTerminalKeyIsIgnored()
{
    // Written straight to the settings, past the check in assign, as an edited file could be.
    // apply therefore has to turn down terminal keys itself, and the built-in Ctrl+Shift+T stays.
    m_preferences.setShortcutOverrides({{QStringLiteral("Plik/Nowa sesja Claude"), QStringLiteral("ctrl+t")}});
    ShortcutsTestWindow fixture;
    Shortcuts::apply(m_preferences, fixture.window.menuBar());
    QCOMPARE(fixture.newClaude->shortcut(), shortcutsTestKeys(kCtrl | kShift, Qt::Key_T));
}

void ShortcutsTest::illTypedStoreReadsAsNoOverrides_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("a text") << QByteArray(R"({"shortcutOverrides": "ctrl+t"})");
    // The value "f4" is well formed, yet no override is expected at all: one value of the wrong
    // type voids the whole set.
    QTest::newRow("a number inside") << QByteArray(R"({"shortcutOverrides": {"Plik": {"Nowy terminal": 3, "Zamknij panel": "f4"}}})");
    QTest::newRow("a list") << QByteArray(R"({"shortcutOverrides": ["Plik/Nowy terminal"]})");
}

void ShortcutsTest::illTypedStoreReadsAsNoOverrides()
{
    QFETCH(QByteArray, file);
    const QString path = m_folder->filePath(QStringLiteral("Ill.json"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    // Called once the file is closed, so that the text is on disk before the store reads it.
    SettingsStore::useFile(path);
    QVERIFY(m_preferences.shortcutOverrides().isEmpty());
}

void ShortcutsTest::superKeyIsCalledSuper()
{
    const QKeySequence keys(QKeyCombination(kMeta | kShift, Qt::Key_K));
    // Needed before display: the name shown for the Meta modifier is what this call changes.
    Shortcuts::nameSuperKey();
    const QString shown = Shortcuts::display(keys);
    QVERIFY2(shown.contains(QStringLiteral("Super")) && !shown.contains(QStringLiteral("Meta")), qPrintable(shown));
    QVERIFY(shown.endsWith(QStringLiteral("+K")));
    // Only the words shown change: the stored form and the keys themselves stay.
    QCOMPARE(Shortcuts::serialize(keys), QStringLiteral("shift+cmd+k"));
    QCOMPARE(Shortcuts::parse(QStringLiteral("shift+cmd+k")), keys);
    // Qt's portable text must still read back to the same keys after the renaming.
    QCOMPARE(QKeySequence(keys.toString(QKeySequence::PortableText), QKeySequence::PortableText), keys);
}

QTEST_MAIN(ShortcutsTest)
#include "ShortcutsTest.moc"
