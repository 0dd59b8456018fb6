/*
 * Translates shortcuts between text, Qt key sequences and the live menu actions. Text goes through
 * split() and keyOf(), then either fromDesigned() remaps it or parse() takes it literally;
 * serialize() is the way back. The functions that change overrides store the text first, then set
 * the action through setLive(), which signals the Notifier, and end with settle(), which decides
 * who answers a shared key. Built-in keys and marks live as dynamic properties on the actions, so
 * apply() has to run before reset() can restore anything.
 */
#include "TalvoServices/Shortcuts.h"

#include "TalvoServices/MenuCommands.h"
#include "TalvoSettings/Preferences.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTranslator>
#include <QWidget>

#include <array>
#include <utility>

namespace Shortcuts {
namespace {

// Leaves out flags such as KeypadModifier, so a key from the numeric keypad compares equal to the
// same key elsewhere.
constexpr Qt::KeyboardModifiers kUsedModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;
constexpr const char* kBuiltinProperty = "talvoBuiltinShortcut";
constexpr const char* kNotAnEntryProperty = "talvoNotAnEntry";
constexpr const char* kEveryWindowProperty = "talvoEveryWindow";

struct KeyName {
    const char* name;
    Qt::Key key;
};

// Read in both directions, by keyOf() and serialize(). The names end up in stored overrides, so
// renaming one makes older texts unreadable. The size is written out and must grow with a new row.
constexpr std::array<KeyName, 27> kKeyNames{{
    {"enter", Qt::Key_Return},   {"tab", Qt::Key_Tab},          {"space", Qt::Key_Space},
    {"escape", Qt::Key_Escape},  {"backspace", Qt::Key_Backspace}, {"left", Qt::Key_Left},
    {"right", Qt::Key_Right},    {"up", Qt::Key_Up},            {"down", Qt::Key_Down},
    {"f1", Qt::Key_F1},          {"f2", Qt::Key_F2},            {"f3", Qt::Key_F3},
    {"f4", Qt::Key_F4},          {"f5", Qt::Key_F5},            {"f6", Qt::Key_F6},
    {"f7", Qt::Key_F7},          {"f8", Qt::Key_F8},            {"f9", Qt::Key_F9},
    {"f10", Qt::Key_F10},        {"f11", Qt::Key_F11},          {"f12", Qt::Key_F12},
    // Keys a PC keyboard has and a Mac's menus never used.
    {"delete", Qt::Key_Delete},  {"insert", Qt::Key_Insert},    {"home", Qt::Key_Home},
    {"end", Qt::Key_End},        {"pageup", Qt::Key_PageUp},    {"pagedown", Qt::Key_PageDown},
}};

/// The words and the key of a text, before any meaning is given to them.
struct Pieces {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool cmd = false;
    QString key;
};

Pieces split(const QString& spec)
{
    Pieces pieces;
    if (spec.isEmpty())
        return pieces;
    QStringList parts;
    // The separator can also be the key. "ctrl++" loses its last two characters, leaving "ctrl",
    // and "+" is added back as the key; a plain split would drop it as an empty part.
    if (spec.endsWith(QStringLiteral("++"))) {
        parts = spec.chopped(2).split(QLatin1Char('+'), Qt::SkipEmptyParts);
        parts.append(QStringLiteral("+"));
    } else {
        parts = spec.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    }
    // Order does not matter for the modifier words. Whatever is not one of the four words is taken
    // as the key, and the last such part wins.
    for (const QString& part : parts) {
        if (part == QLatin1String("ctrl"))
            pieces.ctrl = true;
        else if (part == QLatin1String("alt"))
            pieces.alt = true;
        else if (part == QLatin1String("shift"))
            pieces.shift = true;
        else if (part == QLatin1String("cmd"))
            pieces.cmd = true;
        else
            pieces.key = part;
    }
    // An upper-case letter is the letter with shift.
    if (pieces.key.size() == 1 && pieces.key[0].isLetter() && pieces.key[0].isUpper()) {
        // "cmd+T" becomes the key "t" with shift set, the same pieces as "shift+cmd+t", so later
        // code only compares lower-case letters.
        pieces.key = pieces.key.toLower();
        pieces.shift = true;
    }
    return pieces;
}

/// The Qt key for a key piece; Key_unknown when there is none.
Qt::Key keyOf(const QString& piece)
{
    for (const KeyName& name : kKeyNames)
        if (piece == QLatin1String(name.name))
            return name.key;
    if (piece.size() != 1)
        return Qt::Key_unknown;
    const QChar c = piece[0];
    // Control characters, the space and half of a surrogate pair are no keys of their own; the
    // space has to be written by its name.
    if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control || c.isSurrogate())
        return Qt::Key_unknown;
    // Qt's codes for Latin letters are those of the upper-case characters: "t" gives 0x54, which
    // is Qt::Key_T.
    return static_cast<Qt::Key>(c.toUpper().unicode());
}

bool isLetterKey(int key)
{
    // Qt numbers its special keys (arrows, F1, Return) from 0x01000000 up, so the upper bound
    // keeps them from being cut down to 16 bits and mistaken for a letter.
    return key > 0 && key <= 0xffff && QChar(static_cast<char16_t>(key)).isLetter();
}

Qt::KeyboardModifiers modifiersOf(const Pieces& pieces)
{
    Qt::KeyboardModifiers modifiers;
    if (pieces.ctrl)
        modifiers |= Qt::ControlModifier;
    if (pieces.alt)
        modifiers |= Qt::AltModifier;
    if (pieces.shift)
        modifiers |= Qt::ShiftModifier;
    if (pieces.cmd)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

/// Modifiers limited to the four that count; a lower-case letter code as the letter with shift.
std::optional<QKeyCombination> normalised(const QKeySequence& keys)
{
    // An empty sequence gives nullopt, which callers have to tell apart from a real key: two
    // commands without a shortcut do not share one.
    if (keys.isEmpty())
        return std::nullopt;
    const QKeyCombination combination = keys[0];
    Qt::KeyboardModifiers modifiers = combination.keyboardModifiers() & kUsedModifiers;
    int key = combination.key();
    if (isLetterKey(key) && QChar(static_cast<char16_t>(key)).isLower()) {
        key = QChar(static_cast<char16_t>(key)).toUpper().unicode();
        modifiers |= Qt::ShiftModifier;
    }
    return QKeyCombination(modifiers, static_cast<Qt::Key>(key));
}

QPointer<QMenuBar>& mainMenuPointer()
{
    // A QPointer turns null when the menu bar is destroyed, so mainMenu() then returns nullptr and
    // current() goes back to its fallback.
    static QPointer<QMenuBar> menu;
    return menu;
}

std::optional<Entry> entryFor(const QString& path, QMenuBar* menuBar)
{
    for (const Entry& entry : entries(menuBar))
        if (entry.path == path)
            return entry;
    return std::nullopt;
}

void setLive(QAction* action, const QKeySequence& keys)
{
    // Setting the same keys again stays silent, so listeners of changed() hear only of real
    // changes.
    if (!action || action->shortcut() == keys)
        return;
    action->setShortcut(keys);
    emit Notifier::instance()->changed();
}

/// The menu's commands in menu order, each of the window's own shortcuts
/// (the hidden twin of "Większa czcionka") right after the item it twins.
QList<QAction*> inMenuOrder(const QMenuBar* menuBar)
{
    QList<QAction*> ordered;
    QList<QAction*> twins;
    // Twins are recognised by their "talvoConflictLabel" property, whose text must equal the "menu
    // → title" label built below, arrow and spaces included. One that matches no entry comes last
    // and so is the last to claim a key.
    if (const QWidget* window = menuBar->window())
        for (QAction* action : window->actions())
            if (!action->property("talvoConflictLabel").toString().isEmpty())
                twins << action;
    for (const Entry& entry : entries(menuBar)) {
        if (!entry.action)
            continue;
        ordered << entry.action;
        const QString label = entry.menu + QStringLiteral(" → ") + entry.title;
        for (QAction* twin : std::as_const(twins))
            if (twin->property("talvoConflictLabel").toString() == label && !ordered.contains(twin))
                ordered << twin;
    }
    for (QAction* twin : std::as_const(twins))
        if (!ordered.contains(twin))
            ordered << twin;
    return ordered;
}

/// Two window shortcuts on one key make Qt fire neither, so of the commands
/// sharing a key only the first in menu order answers it. The others keep the
/// key (the menu and the settings still show what the user chose) in a
/// context that never matches: the menu bar never holds the focus.
void settle(const QMenuBar* menuBar)
{
    if (!menuBar)
        return;
    // Holds the keys already taken, as modifiers and key in one integer. If two items both have
    // Ctrl+Shift+T, the first inserts it and keeps a wide context, the second finds it and gets
    // WidgetShortcut.
    QSet<int> claimed;
    for (QAction* action : inMenuOrder(menuBar)) {
        const auto keys = normalised(action->shortcut());
        // An action without a shortcut claims nothing and counts as first, so it has its wide
        // context ready when it is given a key.
        const bool first = !keys || !claimed.contains(keys->toCombined());
        if (keys)
            claimed.insert(keys->toCombined());
        const Qt::ShortcutContext wide =
            action->property(kEveryWindowProperty).toBool() ? Qt::ApplicationShortcut : Qt::WindowShortcut;
        // The context is worked out afresh for each action on every run. When the first holder
        // gives up a key, the next one gets its wide context back, which is why each change of a
        // shortcut must be followed by settle().
        const Qt::ShortcutContext context = first ? wide : Qt::WidgetShortcut;
        if (action->shortcutContext() != context)
            action->setShortcutContext(context);
    }
}

} // namespace

QSet<QChar> commandLetters(const QStringList& designed)
{
    QSet<QChar> letters;
    for (const QString& text : designed) {
        const Pieces pieces = split(text);
        // "cmd+t" adds "t", while "cmd+T" does not, because split() has already turned the capital
        // into shift.
        if (pieces.cmd && !pieces.shift && !pieces.alt && !pieces.ctrl && pieces.key.size() == 1 && pieces.key[0].isLetter())
            letters.insert(pieces.key[0]);
    }
    return letters;
}

QKeySequence fromDesigned(const QString& designed, const QSet<QChar>& commandLetters)
{
    // The tests below run from the most special modifier set to the plainest, and the first that
    // matches decides. Moving one changes the keys that later cases receive.
    const Pieces pieces = split(designed);
    const Qt::Key key = keyOf(pieces.key);
    if (key == Qt::Key_unknown)
        return {};
    const bool letter = pieces.key.size() == 1 && pieces.key[0].isLetter();
    constexpr auto Ctrl = Qt::ControlModifier;
    constexpr auto Alt = Qt::AltModifier;
    constexpr auto Shift = Qt::ShiftModifier;
    auto keys = [](Qt::KeyboardModifiers modifiers, Qt::Key key) { return QKeySequence(QKeyCombination(modifiers, key)); };

    if (!pieces.cmd) // ⌃⇥, ⌃⇧⇥, F2: the same keys here
        return keys(modifiersOf(pieces), key);
    if (pieces.ctrl && pieces.alt)
        return keys(Ctrl | Alt | Shift, key);
    // "ctrl+cmd+1" becomes Ctrl+Alt+1, and shift is carried over when the design has it. Only the
    // F key is taken out, with or without shift.
    if (pieces.ctrl) // ⌃⌘: full screen is F11 by convention
        return key == Qt::Key_F ? keys({}, Qt::Key_F11) : keys(Ctrl | Alt | (pieces.shift ? Shift : Qt::NoModifier), key);
    if (pieces.alt) // ⌥⌘
        return keys(Alt | Shift, key);
    // Stands before the general letter rules, which would otherwise give Ctrl+Shift+G. "cmd+g"
    // becomes F3 and "cmd+G" Shift+F3.
    if (key == Qt::Key_G) // find next / previous
        return keys(pieces.shift ? Shift : Qt::NoModifier, Qt::Key_F3);
    if (!pieces.shift) {
        // "cmd+1" becomes Alt+1. A digit is no letter, so belongsToTerminal() does not count it
        // among the terminal's keys.
        if (key >= Qt::Key_1 && key <= Qt::Key_9)
            return keys(Alt, key);
        // Zoom-like signs, 0 and the comma can keep plain Ctrl, since the terminal's claim covers
        // letters only.
        if (key == Qt::Key_Equal || key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_0 || key == Qt::Key_Comma)
            return keys(Ctrl, key);
        // Shift is added to keep letters away from the terminal: "cmd+t" becomes Ctrl+Shift+T,
        // because Ctrl+T would belong to the program running there.
        return keys(Ctrl | Shift, key);
    }
    // With "t" in commandLetters, Ctrl+Shift+T is already the result of "cmd+t", so "cmd+T" moves
    // to Ctrl+Alt+Shift+T. Without it, "cmd+T" takes Ctrl+Shift+T itself.
    if (letter && commandLetters.contains(pieces.key[0]))
        return keys(Ctrl | Alt | Shift, key);
    return keys(Ctrl | Shift, key);
}

QKeySequence parse(const QString& spec)
{
    // No remapping here: "cmd+t" stays Super+T, unlike in fromDesigned(). Passing a designed text
    // through this function would give different keys.
    const Pieces pieces = split(spec);
    const Qt::Key key = keyOf(pieces.key);
    if (key == Qt::Key_unknown)
        return {};
    return QKeySequence(QKeyCombination(modifiersOf(pieces), key));
}

QString serialize(const QKeySequence& keys)
{
    const auto combination = normalised(keys);
    if (!combination)
        return {};
    const int key = combination->key();
    QString name;
    for (const KeyName& entry : kKeyNames)
        if (entry.key == key)
            name = QLatin1String(entry.name);
    // Table names come first, so the space is already written as "space" before the range check
    // turns away codes up to 0x20. Special keys missing from the table lie above 0xffff and give
    // the empty text.
    if (name.isEmpty()) {
        if (key <= 0x20 || key > 0xffff || key == 0x7f)
            return {};
        const QChar c(static_cast<char16_t>(key));
        if (c.category() == QChar::Other_Control || c.isSurrogate() || c.isSpace())
            return {};
        // Letters are written in lower case because split() reads a capital as shift: Ctrl+T
        // written as "ctrl+T" would come back as Ctrl+Shift+T.
        name = c.isLetter() ? QString(c.toLower()) : QString(c);
    }
    const Qt::KeyboardModifiers modifiers = combination->keyboardModifiers();
    QStringList words;
    if (modifiers & Qt::ControlModifier)
        words << QStringLiteral("ctrl");
    if (modifiers & Qt::AltModifier)
        words << QStringLiteral("alt");
    if (modifiers & Qt::ShiftModifier)
        words << QStringLiteral("shift");
    if (modifiers & Qt::MetaModifier)
        words << QStringLiteral("cmd");
    words << name;
    return words.join(QLatin1Char('+'));
}

QString display(const QKeySequence& keys)
{
    return keys.toString(QKeySequence::NativeText);
}

void nameSuperKey()
{
#ifndef Q_OS_MACOS
    // Qt takes its modifier names from translations, context "QShortcut":
    // answering that one word renames the key everywhere Qt writes it, while
    // the stored text form (PortableText) keeps "Meta".
    class SuperKeyName final : public QTranslator {
    public:
        using QTranslator::QTranslator;
        // No message file is loaded, so the base class would report an empty translator, which
        // installTranslator() does not accept as a successful install.
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* sourceText, const char*, int) const override
        {
            if (qstrcmp(context, "QShortcut") == 0 && qstrcmp(sourceText, "Meta") == 0)
                return QStringLiteral("Super");
            // A null string means "no translation here", and Qt goes on to ask the other
            // translators.
            return {};
        }
    };
    // Makes repeated calls harmless: one translator is installed, owned by the application object.
    // The pointer clears itself when that object is destroyed, and a call before the application
    // exists does nothing.
    static QPointer<QTranslator> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new SuperKeyName(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
#endif
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

std::optional<QKeySequence> fromKeyEvent(const QKeyEvent& event)
{
    int key = event.key();
    if (key == 0 || key == Qt::Key_unknown || isModifierKey(key))
        return std::nullopt;
    Qt::KeyboardModifiers modifiers = event.modifiers() & kUsedModifiers;
    // The keypad's Enter has a key code of its own, which the name table does not hold; as Return
    // it can be written as "enter".
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    // Qt reports Shift+Tab as Backtab. Turning it into Tab with shift gives "shift+tab", which
    // parse() reads back to the same sequence.
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        modifiers |= Qt::ShiftModifier;
    }
    QKeySequence keys(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
    // Whatever is returned can be stored: keys without a text form are turned down here, before
    // assign() would save them as the empty text.
    if (serialize(keys).isEmpty())
        return std::nullopt;
    return keys;
}

bool belongsToTerminal(const QKeySequence& keys)
{
    const auto combination = normalised(keys);
    if (!combination || !isLetterKey(combination->key()))
        return false;
    // Ctrl+C and Ctrl+Alt+C are the terminal's; Ctrl+Shift+C and Super+C are not. The empty
    // sequence has already returned false, so taking a shortcut away is not refused.
    const Qt::KeyboardModifiers modifiers = combination->keyboardModifiers();
    return (modifiers & (Qt::ControlModifier | Qt::AltModifier)) && !(modifiers & (Qt::ShiftModifier | Qt::MetaModifier));
}

QString withoutMnemonic(const QString& title)
{
    QString result;
    result.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == QLatin1Char('&')) {
            // A doubled mark yields one "&" and skips both characters, while a single one is
            // dropped: "&Plik" gives "Plik" and "A && B" gives "A & B".
            if (i + 1 < title.size() && title[i + 1] == QLatin1Char('&'))
                result += QLatin1Char('&'), ++i;
            continue;
        }
        result += title[i];
    }
    return result;
}

QList<Entry> entries(const QMenuBar* menuBar)
{
    QList<Entry> result;
    if (!menuBar)
        return result;
    for (QAction* top : menuBar->actions()) {
        QMenu* menu = top->menu();
        if (!menu)
            continue;
        for (QAction* item : menu->actions()) {
            // What is skipped here is also out of reach for apply(), conflicts() and the
            // first-in-menu-order rule, since they all walk this list.
            if (item->isSeparator() || !item->isVisible() || item->menu() || item->property(kNotAnEntryProperty).toBool())
                continue;
            const QString title = withoutMnemonic(top->text());
            // The path joins the plain menu title with the item's text exactly as it stands.
            // Changing either text changes the identity, and an override stored under the old path
            // no longer finds its item.
            result.append(Entry{title + QLatin1Char('/') + item->text(), title, item->text(), item});
        }
    }
    return result;
}

void apply(const Preferences& preferences, QMenuBar* menuBar)
{
    const QMap<QString, QString> overrides = preferences.shortcutOverrides();
    for (const Entry& entry : entries(menuBar)) {
        QAction* action = entry.action;
        if (!action)
            continue;
        // Recorded before the override is set, and only once: a second apply() would otherwise
        // take the user's keys for the built-in ones, and reset() would restore those.
        if (!action->property(kBuiltinProperty).isValid())
            action->setProperty(kBuiltinProperty, QVariant::fromValue(action->shortcut()));
        const auto stored = overrides.constFind(entry.path);
        // A missing override leaves the action as it is, whereas a stored empty text parses to the
        // empty sequence and removes the shortcut.
        if (stored == overrides.cend())
            continue;
        const QKeySequence keys = parse(*stored);
        if (belongsToTerminal(keys))
            continue;
        setLive(action, keys);
    }
    settle(menuBar);
}

bool assign(Preferences& preferences, const QString& path, const QKeySequence& keys, QMenuBar* menuBar)
{
    // Checked before anything is written, so a refusal leaves both the stored overrides and the
    // menu untouched.
    if (belongsToTerminal(keys))
        return false;
    QMap<QString, QString> overrides = preferences.shortcutOverrides();
    overrides.insert(path, serialize(keys));
    preferences.setShortcutOverrides(overrides);
    // The live action gets the keys as read back from their text, so it shows the same as after a
    // later apply(). A path with no item in the menu is still stored.
    if (auto entry = entryFor(path, menuBar))
        setLive(entry->action, parse(serialize(keys)));
    settle(menuBar);
    return true;
}

void reset(Preferences& preferences, const QString& path, QMenuBar* menuBar)
{
    QMap<QString, QString> overrides = preferences.shortcutOverrides();
    overrides.remove(path);
    preferences.setShortcutOverrides(overrides);
    if (auto entry = entryFor(path, menuBar); entry && entry->action) {
        const QVariant builtin = entry->action->property(kBuiltinProperty);
        // Needs the value recorded by apply(); without it the override is dropped but the action
        // keeps its present keys.
        if (builtin.isValid())
            setLive(entry->action, builtin.value<QKeySequence>());
    }
    settle(menuBar);
}

void resetAll(Preferences& preferences, QMenuBar* menuBar)
{
    // The paths are collected beforehand, because each reset() rewrites the stored overrides while
    // the loop runs.
    const QStringList paths = preferences.shortcutOverrides().keys();
    for (const QString& path : paths)
        reset(preferences, path, menuBar);
    preferences.setShortcutOverrides({});
}

void clear(Preferences& preferences, const QString& path, QMenuBar* menuBar)
{
    QMap<QString, QString> overrides = preferences.shortcutOverrides();
    // The empty text has to be stored rather than the path removed: a missing path means "built-in
    // keys", so the shortcut would return with the next start.
    overrides.insert(path, QString());
    preferences.setShortcutOverrides(overrides);
    if (auto entry = entryFor(path, menuBar))
        setLive(entry->action, QKeySequence());
    settle(menuBar);
}

QKeySequence builtin(const QAction* action)
{
    return action ? action->property(kBuiltinProperty).value<QKeySequence>() : QKeySequence();
}

QStringList conflicts(const QKeySequence& keys, const QString& exceptPath, const QMenuBar* menuBar)
{
    QStringList result;
    const auto wanted = normalised(keys);
    // Without this check, the empty sequence would match each command that has no shortcut, since
    // two empty optionals compare equal.
    if (!wanted || !menuBar)
        return result;
    QSet<const QAction*> listed;
    for (const Entry& entry : entries(menuBar)) {
        // Noted before the skip below, so the excepted command cannot come back through the
        // window's own actions.
        listed.insert(entry.action);
        if (entry.path == exceptPath || !entry.action)
            continue;
        if (normalised(entry.action->shortcut()) == wanted)
            result << entry.menu + QStringLiteral(" → ") + entry.title;
    }
    // The window's own shortcuts outside the menus (the hidden twin of a menu item).
    if (const QWidget* window = menuBar->window()) {
        for (const QAction* action : window->actions()) {
            const QString label = action->property("talvoConflictLabel").toString();
            if (listed.contains(action) || label.isEmpty())
                continue;
            // All shortcuts of a window action are compared, not just its primary one, and the
            // label is added once even if several of them match.
            for (const QKeySequence& shortcut : action->shortcuts())
                if (normalised(shortcut) == wanted && !result.contains(label))
                    result << label;
        }
    }
    return result;
}

QMenuBar* mainMenu()
{
    return mainMenuPointer().data();
}

void setMainMenu(QMenuBar* menuBar)
{
    // Setting the same menu bar again announces nothing.
    if (mainMenuPointer() == menuBar)
        return;
    mainMenuPointer() = menuBar;
    emit Notifier::instance()->changed();
}

QKeySequence current(const QString& path, const QKeySequence& fallback)
{
    const auto entry = entryFor(path, mainMenu());
    // A command whose shortcut was taken away returns the empty sequence, not the fallback, so
    // texts do not name a key that no longer works.
    return entry && entry->action ? entry->action->shortcut() : fallback;
}

QKeySequence current(MenuCommand command)
{
    return current(MenuCommands::path(command), MenuCommands::keys(command));
}

Notifier* Notifier::instance()
{
    // Created at the first call and kept until the program ends, so connections to it outlast the
    // menu bar.
    static Notifier notifier;
    return &notifier;
}

void markNotAnEntry(QAction* action)
{
    action->setProperty(kNotAnEntryProperty, true);
}

void markForEveryWindow(QAction* action)
{
    // The property makes the choice last: settle() reads it when it sets contexts again and would
    // otherwise narrow the action to WindowShortcut. The direct call covers the time until then.
    action->setProperty(kEveryWindowProperty, true);
    action->setShortcutContext(Qt::ApplicationShortcut);
}

} // namespace Shortcuts
