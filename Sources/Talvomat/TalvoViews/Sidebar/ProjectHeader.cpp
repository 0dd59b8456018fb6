#include "TalvoViews/Sidebar/ProjectHeader.h"

#include "TalvoServices/NativePath.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Sidebar/SidebarStyle.h"
#include "TalvoCore/Support/Environment.h"
#include "TalvoWidgets/InViewUpdates.h"
#include "TalvoWidgets/AccessibleNames.h"
#include "TalvoWidgets/ElidedLabel.h"
#include "TalvoWidgets/MenuButtonHover.h"
#include "TalvoWidgets/PlainToolTip.h"
#include "TalvoWidgets/SymbolIcon.h"
#include "TalvoCore/Workspace/SessionLauncher.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

QToolButton* menuButton(const QString& toolTip, QMenu* menu, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    nameByToolTip(button);
    // Reached by the sidebar's arrows (a project's menus by keyboard), not by
    // Tab from the terminal.
    button->setFocusPolicy(Qt::ClickFocus);
    button->setIconSize(QSize(12, 12));
    button->setFixedSize(20, 20);
    // No menu arrow: the symbol alone is the label.
    makePlainMenuButton(button, menu);
    return button;
}

/// "3 sesje": the count as a screen reader says it.
QString sessionCount(int count)
{
    const int lastTwo = count % 100;
    const int last = count % 10;
    if (count == 1)
        return QStringLiteral("1 sesja");
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return QStringLiteral("%1 sesje").arg(count);
    return QStringLiteral("%1 sesji").arg(count);
}

/// The menu item for a new shell session names the shell the user logs in with.
QString shellItemText()
{
    const std::string shell =
        TalvoCore::Workspace::SessionLauncher::loginShell(TalvoCore::Support::currentEnvironment());
    const QString name = QFileInfo(QString::fromStdString(shell)).fileName();
    return QStringLiteral("Terminal ") + (name.isEmpty() ? QStringLiteral("sh") : name);
}

} // namespace

ProjectHeader::ProjectHeader(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 10, 8, 4);
    column->setSpacing(1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    column->addLayout(row);
    m_name = new ElidedLabel(this);
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(11);
    nameFont.setWeight(QFont::DemiBold);
    m_name->setFont(nameFont);
    // Its full width when there is room; cut with "…" before the menus are pushed out.
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_branch = new QLabel(this);
    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    m_activity = new QLabel(this);
    m_activity->setTextFormat(Qt::PlainText);
    m_activity->setToolTip(QStringLiteral("Git pracuje nad kopią tego projektu — wynik pokaże się w oknie."));
    m_activity->hide();
    m_newMenu = new QMenu(this);
    m_projectMenu = new QMenu(this);
    for (QMenu* menu : {m_newMenu, m_projectMenu})
        connect(menu, &QMenu::aboutToShow, this, &ProjectHeader::fillMenusIfStale);
    m_newButton = menuButton(QStringLiteral("Nowa sesja w tym projekcie"), m_newMenu, this);
    m_projectButton =
        menuButton(QStringLiteral("Projekt: nazwa, menedżer plików, zamknięcie"), m_projectMenu, this);
    row->addWidget(m_name, 0);
    row->addWidget(m_branch);
    row->addWidget(m_count);
    row->addStretch(1);
    row->addWidget(m_newButton);
    row->addWidget(m_projectButton);
    // A running copy operation gets a line of its own: the row is full.
    column->addWidget(m_activity);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    askShownPaintsInViewOnly(this);
}

void ProjectHeader::showProject(const TalvoCore::Workspace::Project& project, int count, bool active,
                         const TalvoCore::Themes::UIPalette& ui)
{
    const bool menusChange = project.id != m_project.id || project.worktree != m_project.worktree;
    m_project = project;
    const QString name = QString::fromStdString(project.name).toUpper();
    m_name->setText(name);
    // Read as the project is named, not spelt out in capitals.
    if (const QString spoken = NativePath::shown(QString::fromStdString(project.name)); spoken != m_name->accessibleName()) {
        m_name->setAccessibleName(spoken);
        setAccessibleName(spoken);
    }
    m_name->setColor(ThemePalette::color(active ? ui.text : ui.muted));
    m_branch->setVisible(project.worktree.has_value());
    if (project.worktree) {
        const QPixmap branch = SymbolIcon::pixmap(QStringLiteral("arrow.triangle.branch"), 10,
                                                  ThemePalette::color(ui.accent), devicePixelRatioF());
        if (m_branch->pixmap().cacheKey() != branch.cacheKey())
            m_branch->setPixmap(branch);
        const QString copy = QStringLiteral("Osobna kopia repo na gałęzi ") + QString::fromStdString(project.worktree->branch);
        m_branch->setToolTip(plainToolTip(copy + QStringLiteral(" — menu ⋯ → Scal")));
        if (const QString spoken = NativePath::shown(copy); spoken != m_branch->accessibleName()) {
            m_branch->setAccessibleName(spoken);
            m_branch->setAccessibleDescription(QStringLiteral("Scalisz ją z menu projektu."));
        }
    }
    m_count->setText(QString::number(count));
    if (const QString spoken = sessionCount(count); spoken != m_count->accessibleName())
        m_count->setAccessibleName(spoken);
    styleLabel(m_count, ThemePalette::dimText(ui), 11);
    styleLabel(m_activity, ThemePalette::color(ui.accent), 11);
    // A button given an icon repaints and lays out again even when it is the
    // same: every header is shown again at each arrangement of the list, and
    // a paint asked for out of view costs the next paint a look at it.
    if (const QColor symbols = ThemePalette::color(ui.muted); symbols != m_symbolColor) {
        m_symbolColor = symbols;
        m_newButton->setIcon(SymbolIcon::icon(QStringLiteral("plus"), symbols));
        m_projectButton->setIcon(SymbolIcon::icon(QStringLiteral("ellipsis"), symbols));
    }
    setToolTip(plainToolTip(QString::fromStdString(project.path)));
    // Else a screen reader reads the tool tip's markup as the description.
    if (const QString path = NativePath::shown(QString::fromStdString(project.path)); path != accessibleDescription())
        setAccessibleDescription(path);
    // Filled when first opened: a restored workspace shows all its project
    // headers before its first frame, and few of their menus are ever opened.
    if (menusChange)
        m_menusStale = true;
}

QMenu* ProjectHeader::newSessionMenu()
{
    fillMenusIfStale();
    return m_newMenu;
}

QMenu* ProjectHeader::projectMenu()
{
    fillMenusIfStale();
    return m_projectMenu;
}

void ProjectHeader::fillMenusIfStale()
{
    if (std::exchange(m_menusStale, false))
        fillMenus();
}

void ProjectHeader::fillMenus()
{
    const TalvoCore::Support::Uuid id = m_project.id;
    QPointer<ProjectHeader> self(this);
    auto add = [id, self](QMenu* menu, const QString& text, Action action) {
        menu->addAction(text, menu, [id, self, action] {
            if (self)
                emit self->actionChosen(action, id);
        });
    };
    m_newMenu->clear();
    add(m_newMenu, QStringLiteral("Nowa sesja Claude"), Action::NewClaude);
    add(m_newMenu, QStringLiteral("Wznów rozmowę…"), Action::ShowResume);
    add(m_newMenu, shellItemText(), Action::NewShell);
    m_newMenu->addSeparator();
    add(m_newMenu, QStringLiteral("Sesja w osobnej kopii (git)…"), Action::NewWorktreeSession);

    m_projectMenu->clear();
    add(m_projectMenu, QStringLiteral("Zmień nazwę…"), Action::RenameProject);
    add(m_projectMenu, QStringLiteral("Przyciski poleceń…"), Action::ShowButtonsEditor);
    add(m_projectMenu, QStringLiteral("Pokaż w menedżerze plików"), Action::ShowFolder);
    add(m_projectMenu, QStringLiteral("Kopiuj ścieżkę"), Action::CopyPath);
    m_projectMenu->addSeparator();
    if (m_project.worktree) {
        add(m_projectMenu,
            QStringLiteral("Scal do ") + QString::fromStdString(m_project.worktree->base)
                + QStringLiteral(" i zamknij kopię…"),
            Action::FinishWorktree);
        add(m_projectMenu, QStringLiteral("Usuń kopię bez scalania…"), Action::DiscardWorktree);
        m_projectMenu->addSeparator();
    }
    add(m_projectMenu, QStringLiteral("Zamknij projekt"), Action::CloseProject);
}

void ProjectHeader::setActivity(const QString& activity)
{
    m_activity->setText(activity);
    m_activity->setVisible(!activity.isEmpty());
}

QString ProjectHeader::activityText() const { return m_activity->isHidden() ? QString() : m_activity->text(); }

QString ProjectHeader::nameText() const { return m_name->text(); }
QColor ProjectHeader::nameColor() const { return m_name->color(); }
QString ProjectHeader::countText() const { return m_count->text(); }
bool ProjectHeader::hasWorktreeMarker() const { return !m_branch->isHidden(); }
QString ProjectHeader::worktreeToolTip() const { return hasWorktreeMarker() ? m_branch->toolTip() : QString(); }

void ProjectHeader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QWidget::mousePressEvent(event);
}

void ProjectHeader::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}
