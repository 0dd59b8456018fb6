/*
 * Builds the settings page of switches inside one group box. The constructor calls a local helper
 * once per switch, and each call appends a checkbox and its note to the same column, so call order
 * is display order. After that, data runs both ways through the preferences: a toggle writes its
 * flag at once, and a watched change sets the checkbox again. The page keeps a reference to the
 * model's preferences, which must outlive it.
 */
#include "TalvoViews/SettingsWindow/TerminalTab.h"

#include "TalvoSettings/Preferences.h"
#include "TalvoViews/SettingsWindow/SecondaryLabel.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// A switch under `group` bound to a Bool preference, with its explanation
// under it. It follows the preference from every writer (the menu also
// writes "Kopiuj przy zaznaczaniu"), while the window is open too.
QCheckBox* addSwitch(QWidget* group, QVBoxLayout* column, const QString& label, const QString& explanation,
                     Preferences& preferences, Preferences::Key key)
{
    auto* toggle = new QCheckBox(label, group);
    column->addWidget(toggle);
    // Indented by the style's indicator width plus 6, read once here: a 16 pixel indicator gives
    // 22.
    auto* note = new SecondaryLabel(explanation, group);
    // Under the label, not under the box.
    note->setContentsMargins(toggle->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0, 0);
    column->addWidget(note);
    column->addSpacing(10);
    auto show = [toggle, &preferences, key] {
        // Without the blocker, setChecked() would emit toggled and write the value just read
        // straight back into the preferences.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(preferences.flag(key));
    };
    show();
    // The toggle is also the context object, so Qt drops the connection when the checkbox dies;
    // the preferences are captured by reference.
    QObject::connect(toggle, &QCheckBox::toggled, toggle, [&preferences, key](bool on) { preferences.setFlag(key, on); });
    preferences.watch(key, toggle, show);
    return toggle;
}

} // namespace

TerminalTab::TerminalTab(SettingsModel& model, QWidget* parent)
    : QWidget(parent)
    , m_preferences(model.preferences())
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(this);
    auto* column = new QVBoxLayout(group);
    column->setSpacing(4);
    outer->addWidget(group);
    // The stretch takes the spare height, so the group stays at the top instead of growing with
    // the window.
    outer->addStretch(1);

    using Key = Preferences::Key;
    auto pair = [this, group, column](const QString& label, const QString& explanation, Key key) {
        return addSwitch(group, column, label, explanation, m_preferences, key);
    };
    m_copyOnSelect = pair(QStringLiteral("Kopiuj przy zaznaczaniu"),
                          QStringLiteral("Zaznaczony tekst od razu trafia do schowka (jak w Ghostty i iTerm)."),
                          Key::CopyOnSelect);
    m_autoTitles = pair(QStringLiteral("Nazwy sesji od Claude"),
                        QStringLiteral("Sesja przyjmuje tytuł, który Claude nadaje rozmowie (np. „Zmiana nazw sesji”). "
                                       "Nazwa nadana ręcznie (F2 albo dwuklik) zostaje."),
                        Key::AutoTitles);
    m_restoreSessions = pair(QStringLiteral("Przywracaj sesje po uruchomieniu"),
                             QStringLiteral("Wracają projekty, układ paneli i rozmowy Claude (wznowione w tym samym miejscu). "
                                            "Terminale startują od nowa w tym samym folderze."),
                             Key::RestoreSessions);
    // The switch just stores the flag; nothing in this constructor answers the trust question.
    m_autoTrust = pair(QStringLiteral("Ufaj folderom bez pytania"),
                       QStringLiteral("Claude przy każdym starcie w katalogu domowym pyta „Czy ufasz temu folderowi?”. "
                                      "Włączone = Talvomat sam wybiera „Tak”. Wyłączone = w nagłówku panelu pojawia się "
                                      "przycisk „Ufam temu folderowi”."),
                       Key::AutoTrustFolders);
    m_textBlink = pair(QStringLiteral("Migający tekst"),
                       QStringLiteral("Programy mogą kazać tekstowi migać. Wyłączone = taki tekst stoi w miejscu, "
                                      "dla tych, którym ruch na ekranie przeszkadza."),
                       Key::TextBlink);
}

