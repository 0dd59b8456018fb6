#include "TalvoViews/SettingsWindow/TerminalTab.h"

#include "TalvoSettings/Preferences.h"
#include "TalvoViews/SettingsWindow/SecondaryLabel.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QStyle>
#include <QVBoxLayout>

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
    outer->addStretch(1);

    // Each switch follows its preference from every writer (the menu also
    // writes "Kopiuj przy zaznaczaniu"), while the window is open too.
    auto pair = [this, group, column](const QString& label, const QString& explanation, Switch bound) {
        return addSwitch(group, column, label, explanation, bound);
    };
    m_copyOnSelect = pair(QStringLiteral("Kopiuj przy zaznaczaniu"),
                          QStringLiteral("Zaznaczony tekst od razu trafia do schowka (jak w Ghostty i iTerm)."),
                          {&Preferences::copyOnSelect, &Preferences::setCopyOnSelect, &Preferences::copyOnSelectChanged});
    m_autoTitles = pair(QStringLiteral("Nazwy sesji od Claude"),
                        QStringLiteral("Sesja przyjmuje tytuł, który Claude nadaje rozmowie (np. „Zmiana nazw sesji”). "
                                       "Nazwa nadana ręcznie (F2 albo dwuklik) zostaje."),
                        {&Preferences::autoTitles, &Preferences::setAutoTitles, &Preferences::autoTitlesChanged});
    m_restoreSessions = pair(QStringLiteral("Przywracaj sesje po uruchomieniu"),
                             QStringLiteral("Wracają projekty, układ paneli i rozmowy Claude (wznowione w tym samym miejscu). "
                                            "Terminale startują od nowa w tym samym folderze."),
                             {&Preferences::restoreSessions, &Preferences::setRestoreSessions,
                              &Preferences::restoreSessionsChanged});
    m_autoTrust = pair(QStringLiteral("Ufaj folderom bez pytania"),
                       QStringLiteral("Claude przy każdym starcie w katalogu domowym pyta „Czy ufasz temu folderowi?”. "
                                      "Włączone = Talvomat sam wybiera „Tak”. Wyłączone = w nagłówku panelu pojawia się "
                                      "przycisk „Ufam temu folderowi”."),
                       {&Preferences::autoTrustFolders, &Preferences::setAutoTrustFolders,
                        &Preferences::autoTrustFoldersChanged});
    m_textBlink = pair(QStringLiteral("Migający tekst"),
                       QStringLiteral("Programy mogą kazać tekstowi migać. Wyłączone = taki tekst stoi w miejscu, "
                                      "dla tych, którym ruch na ekranie przeszkadza."),
                       {&Preferences::textBlink, &Preferences::setTextBlink, &Preferences::textBlinkChanged});
}

QCheckBox* TerminalTab::addSwitch(QWidget* group, QVBoxLayout* column, const QString& label, const QString& explanation,
                                  Switch bound)
{
    auto* toggle = new QCheckBox(label, group);
    column->addWidget(toggle);
    auto* note = new SecondaryLabel(explanation, group);
    // Under the label, not under the box.
    note->setContentsMargins(toggle->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0, 0);
    column->addWidget(note);
    column->addSpacing(10);
    Preferences* preferences = &m_preferences;
    auto show = [toggle](bool on) {
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(on);
    };
    show((preferences->*bound.get)());
    connect(toggle, &QCheckBox::toggled, this, [preferences, set = bound.set](bool on) { (preferences->*set)(on); });
    connect(preferences, bound.changed, toggle, show);
    return toggle;
}
