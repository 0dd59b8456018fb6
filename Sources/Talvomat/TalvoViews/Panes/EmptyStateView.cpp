/*
 * Shows one of two cases, an active project or none, with the same two labels and two buttons.
 * refresh() alone decides the case: it reads the store, sets m_projectCase and derives the texts,
 * the title's size, the default button and the Return shortcuts from it. Signals of the store, the
 * theme and the shortcuts all lead there, and both button handlers call it before they choose a
 * command. Without session commands the handlers do nothing.
 */
#include "TalvoViews/Panes/EmptyStateView.h"

#include "TalvoServices/MenuCommands.h"
#include "TalvoServices/SessionCommands.h"
#include "TalvoServices/Shortcuts.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoWidgets/PixelFont.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The button names the key its menu command has now, the user's own when
// set; without a key, the title alone.
QString withKeys(const QString& title, MenuCommand command)
{
    const QString keys = Shortcuts::display(Shortcuts::current(command));
    return keys.isEmpty() ? title : title + QStringLiteral("  ") + keys;
}

QPushButton* makeEmptyStateButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setMinimumHeight(30);
    // Neither a click nor Tab gives the button the focus, so it can stay with the view itself.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

EmptyStateView::EmptyStateView(StoreAdapter& store, ThemeManager& themes, SessionCommands* commands, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_themes(themes)
    , m_commands(commands)
{
    setAutoFillBackground(true);
    // Holds the keyboard focus while shown, so Return reaches its shortcut.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    // Equal stretches above and below, and on both sides of the buttons, keep the block centred at
    // any size.
    column->addStretch(1);
    m_title = new QLabel(this);
    // The title may be a project's name, which must not be read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_line = new QLabel(this);
    m_line->setTextFormat(Qt::PlainText);
    m_line->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    column->addWidget(m_line);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    m_first = makeEmptyStateButton(this);
    m_second = makeEmptyStateButton(this);
    row->addWidget(m_first);
    row->addWidget(m_second);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);

    connect(m_first, &QPushButton::clicked, this, &EmptyStateView::first);
    connect(m_second, &QPushButton::clicked, this, &EmptyStateView::second);
    // Outside a dialog a default button has no Return of its own.
    m_return = new QShortcut(QKeySequence(Qt::Key_Return), this, this, &EmptyStateView::first, Qt::WidgetWithChildrenShortcut);
    // Qt gives the keypad's Enter a key code of its own, so there are two shortcuts, and refresh()
    // must switch them together.
    m_enter = new QShortcut(QKeySequence(Qt::Key_Enter), this, this, &EmptyStateView::first, Qt::WidgetWithChildrenShortcut);

    connect(&store, &StoreAdapter::activeProjectChanged, this, &EmptyStateView::refresh);
    connect(&store, &StoreAdapter::projectsChanged, this, &EmptyStateView::refresh);
    connect(&themes, &ThemeManager::currentChanged, this, &EmptyStateView::refresh);
    connect(Shortcuts::Notifier::instance(), &Shortcuts::Notifier::changed, this, &EmptyStateView::refresh);
    // The signals report later changes only; this call fills the labels and buttons for the first
    // time.
    refresh();
}

void EmptyStateView::refresh()
{
    const auto& store = m_store.store();
    std::optional<TalvoCore::Workspace::Project> project;
    if (auto active = store.activeProjectID())
        project = store.project(*active);
    // Depends on the project found, not on the id: an active id for which the store returns no
    // project counts as the no-project case.
    m_projectCase = project.has_value();

    applyColors(m_themes.current().ui);

    m_title->setFont(pixelFont(m_title->font(), m_projectCase ? 20 : 24, QFont::DemiBold));

    const QString newClaude = withKeys(QStringLiteral("Nowa sesja Claude"), MenuCommand::NewClaude);
    if (m_projectCase) {
        // The project can be dereferenced here because m_projectCase was set from has_value() in
        // this same call.
        m_title->setText(QString::fromStdString(project->name));
        m_line->setText(QStringLiteral("Brak otwartych sesji w tym projekcie."));
        m_first->setText(newClaude);
        m_second->setText(withKeys(QStringLiteral("Terminal"), MenuCommand::NewShell));
    } else {
        m_title->setText(QStringLiteral("Talvomat"));
        m_line->setText(QStringLiteral("Sesje startują z Twoją pełną pamięcią Claude."));
        m_first->setText(newClaude);
        m_second->setText(withKeys(QStringLiteral("Otwórz folder…"), MenuCommand::OpenFolder));
    }
    m_first->setDefault(!m_projectCase);
    // The shortcuts fire whichever button is the default, so in the project case they have to be
    // disabled as well.
    m_return->setEnabled(!m_projectCase);
    m_enter->setEnabled(!m_projectCase);
}

void EmptyStateView::applyColors(const TalvoCore::Themes::UIPalette& ui)
{
    // Each palette is copied, changed in one role and set back, which keeps its other roles. The
    // view's own goes first, so the labels' copies are taken after it.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemePalette::color(ui.background));
    setPalette(palette);
    QPalette title = m_title->palette();
    title.setColor(QPalette::WindowText, ThemePalette::color(ui.text));
    m_title->setPalette(title);
    QPalette line = m_line->palette();
    line.setColor(QPalette::WindowText, ThemePalette::color(ui.muted));
    m_line->setPalette(line);
}

void EmptyStateView::first()
{
    if (!m_commands)
        return;
    // Read again: the button may have been pressed after the case changed.
    refresh();
    if (m_projectCase)
        m_commands->newClaude(m_store.store().activeProjectID());
    else
        m_commands->newClaude(std::nullopt);
}

void EmptyStateView::second()
{
    if (!m_commands)
        return;
    // The store's changes arrive by signal, so m_projectCase may lag behind it; a stale true would
    // ask for a shell with no active project.
    refresh();
    if (m_projectCase)
        m_commands->newShell(m_store.store().activeProjectID());
    else
        m_commands->openProject();
}
