/*
 * Lets the user add skills from a link or from disk, and lists the skills present with an on/off
 * pill and a context menu. The source text lives in the ExtensionsModel: typing, the disk chooser
 * and the Anthropic button write it there, skillSourceChanged brings it back to the field, and
 * prepare() starts the work on it. Rows are real widgets, thrown away and built anew by
 * rebuildRows() when the skills, the query or the translations change. The skill's name, kept in
 * Qt::UserRole, ties a row to its skill, and m_restoring marks list changes made by the code.
 */
#include "TalvoViews/Extensions/SkillsPane.h"

#include "TalvoViews/Extensions/BusySpinner.h"
#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsStyle.h"
#include "TalvoServices/DialogService.h"
#include "TalvoServices/Opener.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoWidgets/AccessibleNames.h"
#include "TalvoWidgets/PixelFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace Style = ExtensionsStyle;

namespace {

// Builds the look of the button for one state; the caller connects the click. The pill does not
// follow later changes, since a new one is made with each rebuild of the rows.
QPushButton* statePill(const ExtensionsModel::SkillInfo& skill, QWidget* parent)
{
    auto* pill = new QPushButton(skill.enabled ? QStringLiteral("Włączony") : QStringLiteral("Wyłączony"), parent);
    pill->setObjectName(QStringLiteral("pill"));
    pill->setFlat(true);
    pill->setAutoDefault(false);
    // One width for both labels keeps the names of all rows in line.
    pill->setFixedWidth(66);
    pill->setCursor(Qt::PointingHandCursor);
    pill->setFont(pixelFont(pill->font(), 10.5, QFont::Medium));
    pill->setToolTip(skill.enabled ? QStringLiteral("Claude z niego korzysta — kliknij, żeby wyłączyć")
                                   : QStringLiteral("Claude go nie widzi — kliknij, żeby włączyć"));
    QColor fill = skill.enabled ? Style::green() : Style::gray();
    // The style sheet below takes alpha as an integer from 0 to 255, so 0.22 arrives there as 56.
    fill.setAlphaF(0.22f);
    // The selector matches the object name set above; rename one without the other and the pill
    // loses its background.
    pill->setStyleSheet(QStringLiteral("QPushButton#pill { background: rgba(%1,%2,%3,%4); border: none; border-radius: 5px;"
                                       " padding: 3px 0; }")
                            .arg(fill.red())
                            .arg(fill.green())
                            .arg(fill.blue())
                            .arg(fill.alpha()));
    return pill;
}

} // namespace

SkillsPane::SkillsPane(ExtensionsModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Add row.
    auto* add = new QHBoxLayout;
    add->setContentsMargins(10, 10, 10, 10);
    add->setSpacing(8);
    m_source = new QLineEdit(this);
    m_source->setPlaceholderText(
        QStringLiteral("Dodaj skill: link GitHub (właściciel/repo albo adres), ścieżka do folderu lub ZIP-a"));
    m_source->setClearButtonEnabled(true);
    m_source->setAccessibleName(QStringLiteral("Dodaj skill"));
    // Must follow setClearButtonEnabled(), which creates the button.
    nameClearButton(m_source);
    add->addWidget(m_source, 1);
    auto* disk = new QPushButton(QStringLiteral("Wybierz z dysku…"), this);
    disk->setAutoDefault(false);
    auto* diskMenu = new QMenu(disk);
    // The palette is copied each time the menu opens, so a change of the pane's colours in the
    // meantime is picked up.
    connect(diskMenu, &QMenu::aboutToShow, diskMenu, [diskMenu, this] { diskMenu->setPalette(palette()); });
    diskMenu->addAction(QStringLiteral("Folder ze skillem…"), this, [this] { chooseOnDisk(true); });
    diskMenu->addAction(QStringLiteral("Plik ZIP…"), this, [this] { chooseOnDisk(false); });
    disk->setMenu(diskMenu);
    add->addWidget(disk);
    m_check = new QPushButton(QStringLiteral("Sprawdź"), this);
    m_check->setAutoDefault(false);
    add->addWidget(m_check);
    m_spinner = new BusySpinner(this);
    add->addWidget(m_spinner);
    layout->addLayout(add);
    layout->addWidget(Style::divider(this));

    // Judges the model's text, not the field's, so it is right whichever side changed it. Spaces
    // and tabs alone leave the button disabled, while " a/b " enables it.
    auto updateCheck = [this] {
        m_check->setEnabled(!TalvoCore::Text::trimSpacesAndTabs(m_model->skillSource().toStdString()).empty());
    };
    // textEdited is emitted for the user's edits but not for setText(), so the handler below can
    // fill the field without writing back to the model.
    connect(m_source, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setSkillSource(text); });
    connect(m_source, &QLineEdit::returnPressed, this, [this] { m_model->prepare(m_model->skillSource()); });
    connect(m_check, &QPushButton::clicked, this, [this] { m_model->prepare(m_model->skillSource()); });
    connect(model, &ExtensionsModel::skillSourceChanged, this, [this, updateCheck] {
        // While the user types, the field already equals the model. Setting the same text again
        // would move the cursor to the end in the middle of an edit.
        if (m_source->text() != m_model->skillSource())
            m_source->setText(m_model->skillSource());
        updateCheck();
    });
    m_source->setText(model->skillSource());
    updateCheck();
    // Two separate actions share this spinner, so it stays visible until neither is running.
    auto updateSpinner = [this] {
        m_spinner->setVisible(m_model->isBusy("skill-źródło") || m_model->isBusy(ExtensionsModel::kInstallingSkills));
    };
    connect(model, &ExtensionsModel::busyChanged, this, updateSpinner);
    updateSpinner();

    // Middle: the empty state or the list.
    m_middle = new QStackedWidget(this);
    // The empty state is added first as page 0 and the list second as page 1; rebuildRows() and
    // showsEmptyState() go by these numbers.
    layout->addWidget(m_middle, 1);
    auto* empty = new QWidget(m_middle);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(Style::label(QStringLiteral("Nie masz jeszcze żadnych skilli."), 13, empty, false, QFont::Medium),
                           0, Qt::AlignHCenter);
    auto* explain = Style::label(
        QStringLiteral("Wklej wyżej link do repozytorium ze skillami — np. anthropics/skills (oficjalne od Anthropic: "
                       "dokumenty Word i PDF, arkusze, prezentacje, grafika) — albo wybierz folder lub ZIP z dysku. "
                       "Przed instalacją zobaczysz, co skill robi."),
        12, empty, true, QFont::Normal, true);
    explain->setObjectName(QStringLiteral("explanation"));
    explain->setAlignment(Qt::AlignHCenter);
    explain->setMaximumWidth(520);
    // Centred by two spacers that take only what the label leaves beyond its
    // 520 px: a label centred by layout alignment is measured at the full
    // width for its height but drawn narrower, and loses its last lines.
    QSizePolicy explainPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    explainPolicy.setHeightForWidth(true); // measured at the width it gets
    explain->setSizePolicy(explainPolicy);
    auto* explainRow = new QHBoxLayout;
    explainRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    explainRow->addWidget(explain);
    explainRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    emptyLayout->addLayout(explainRow);
    m_anthropic = new QPushButton(QStringLiteral("Pokaż skille od Anthropic"), empty);
    m_anthropic->setAutoDefault(false);
    // Works like typing the source and pressing the check button: the first call fills the field
    // through skillSourceChanged, the second starts the check.
    connect(m_anthropic, &QPushButton::clicked, this, [this] {
        m_model->setSkillSource(QStringLiteral("anthropics/skills"));
        m_model->prepare(QStringLiteral("anthropics/skills"));
    });
    emptyLayout->addWidget(m_anthropic, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_middle->addWidget(empty);

    m_list = new QListWidget(m_middle);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With this policy a right click is emitted as customContextMenuRequested, which is handled
    // below.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_middle->addWidget(m_list);
    // The item is null when the list is emptied, and that must not replace the model's selection.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!m_restoring && item)
            m_model->setSelectedSkill(item->data(Qt::UserRole).toString().toStdString());
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QListWidgetItem* item = m_list->itemAt(point);
        if (!item)
            return;
        const std::string name = item->data(Qt::UserRole).toString().toStdString();
        // Finds the skill by the name stored in the row. A name the model does not know opens no
        // menu.
        const auto skills = m_model->skills();
        auto found = std::find_if(skills.begin(), skills.end(), [&](const auto& s) { return s.name == name; });
        if (found == skills.end())
            return;
        // The actions work on copies. menu.exec() runs its own event loop, in which the rows may
        // be rebuilt and the items deleted while the menu is open.
        const auto skill = *found;
        QMenu menu(this);
        menu.setPalette(palette());
        const QString path = QString::fromStdString(skill.path);
        menu.addAction(QStringLiteral("Pokaż w menedżerze plików"), this, [path] { opener().reveal(path); });
        menu.addAction(QStringLiteral("Otwórz SKILL.md"), this,
                       [path] { opener().openWithDefault(path + QStringLiteral("/SKILL.md")); });
        menu.addSeparator();
        // The row is not removed here; it goes when skillsChanged rebuilds the list.
        menu.addAction(QStringLiteral("Usuń do Kosza…"), this, [this, skill] { m_model->removeSkill(skill); });
        menu.exec(m_list->viewport()->mapToGlobal(point));
    });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &SkillsPane::queueVisibleRows);

    // Has to exist before the first rebuildRows() at the end of this constructor, which ends by
    // writing the footer.
    m_footer = Style::label(QString(), 11, this, true);
    m_footer->setObjectName(QStringLiteral("footer"));
    m_footer->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_footer);

    connect(model, &ExtensionsModel::skillsChanged, this, &SkillsPane::rebuildRows);
    connect(model, &ExtensionsModel::queryChanged, this, &SkillsPane::rebuildRows);
    // A finished translation changes the text and perhaps the height of a row, so the rows are
    // rebuilt for it as well.
    connect(model, &ExtensionsModel::polishChanged, this, &SkillsPane::rebuildRows);
    // Moves the highlight to the model's selection. setCurrentRow() emits currentItemChanged at
    // once, and the flag keeps that from being sent back to the model.
    connect(model, &ExtensionsModel::selectedSkillChanged, this, [this] {
        m_restoring = true;
        for (int i = 0; i < m_list->count(); ++i)
            if (m_model->selectedSkill() && m_list->item(i)->data(Qt::UserRole).toString().toStdString() == *m_model->selectedSkill())
                m_list->setCurrentRow(i);
        m_restoring = false;
        m_model->translateVisible();
    });
    rebuildRows();
}

QWidget* SkillsPane::spinner() const
{
    return m_spinner;
}

// Follows the page chosen in rebuildRows(), so a search without matches does not count as the
// empty state.
bool SkillsPane::showsEmptyState() const { return m_middle->currentIndex() == 0; }

void SkillsPane::rebuildRows()
{
    // Both clear() and setCurrentItem() below emit currentItemChanged; without the flag a rebuild
    // would overwrite the model's selection.
    m_restoring = true;
    // Read before clear() empties the list, and put back once the rows are there again, so that
    // switching one skill does not send the reader to the top.
    const int scroll = m_list->verticalScrollBar()->value();
    m_list->clear();
    for (const auto& skill : m_model->visibleSkills()) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, QString::fromStdString(skill.name));
        auto* rowWidget = new QWidget(m_list->viewport()); // in the window: its palette
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(10);
        auto* pill = statePill(skill, rowWidget);
        // Captures a copy of the skill as drawn, so a click asks for the opposite of the state the
        // user sees. The rebuild that follows a change gives the new pill a new copy.
        connect(pill, &QPushButton::clicked, this, [this, skill] { m_model->setSkill(skill, !skill.enabled); });
        row->addWidget(pill, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        auto* name = Style::label(QString::fromStdString(skill.name), 12.5, rowWidget, !skill.enabled, QFont::DemiBold);
        name->setObjectName(QStringLiteral("name"));
        nameRow->addWidget(name);
        if (skill.isLink) {
            auto* link = Style::label(QStringLiteral("🔗"), 10, rowWidget, true);
            link->setObjectName(QStringLiteral("link"));
            link->setToolTip(QStringLiteral("Dowiązanie (np. do skilli w vaulcie)"));
            nameRow->addWidget(link);
        }
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        // Until a translation is there, the row shows the author's description.
        const auto polish = m_model->skillPolish(skill.name, skill.description);
        auto* description = Style::label(QString::fromStdString(polish ? *polish : skill.description), 11.5, rowWidget,
                                         true, QFont::Normal, true);
        description->setObjectName(QStringLiteral("description"));
        // Limits the row to three lines of description: at a line spacing of 15 px that is 45 px,
        // and the rest is cut off.
        description->setMaximumHeight(3 * description->fontMetrics().lineSpacing());
        texts->addWidget(description);
        row->addLayout(texts, 1);
        // The list takes a row's height from the item, not from the widget placed on it. The hint
        // is therefore copied, and only after the row has all its content.
        item->setSizeHint(rowWidget->sizeHint());
        // The list takes ownership of the row widget, so the clear() of the next rebuild also
        // disposes of it.
        m_list->setItemWidget(item, rowWidget);
        // With nothing selected the optional is empty and equals no name, so no row is
        // highlighted.
        if (m_model->selectedSkill() == skill.name)
            m_list->setCurrentItem(item);
    }
    m_list->verticalScrollBar()->setValue(scroll);
    m_restoring = false;
    // Asks for all skills, not the visible ones: a search that finds nothing leaves an empty list
    // and not the invitation to add a first skill.
    m_middle->setCurrentIndex(m_model->skills().empty() ? 0 : 1);
    updateFooter();
    // Waits for the event loop, because the new rows have no reliable rectangles until the list
    // has laid them out.
    QTimer::singleShot(0, this, &SkillsPane::queueVisibleRows);
}

void SkillsPane::updateFooter()
{
    // Counts all skills regardless of the search. Of five skills with three enabled, the text says
    // 3 and 2. The size is made signed to match the type count_if returns.
    const auto& skills = m_model->skills();
    const auto enabled = std::count_if(skills.begin(), skills.end(), [](const auto& s) { return s.enabled; });
    m_footer->setText(QStringLiteral("%1 włączonych, %2 wyłączonych · prawy przycisk: menedżer plików, SKILL.md, usuń")
                          .arg(enabled)
                          .arg(qsizetype(skills.size()) - enabled));
}

void SkillsPane::chooseOnDisk(bool folder)
{
    DialogFileChoice choice;
    choice.caption = folder ? QStringLiteral("Folder ze skillem (z plikiem SKILL.md)")
                            : QStringLiteral("ZIP ze skillem (z plikiem SKILL.md)");
    choice.folder = folder;
    // An empty answer means no choice was made, and the source text stays as it was.
    const QStringList paths = dialogService().choosePaths(window(), choice);
    if (paths.isEmpty())
        return;
    // Stores the path first so that the field shows what is being checked. Only the first path is
    // used.
    m_model->setSkillSource(paths.front());
    m_model->prepare(paths.front());
}

void SkillsPane::queueVisibleRows()
{
    // Nothing is in view while the list is hidden, for example behind the empty state.
    if (!m_list->isVisible())
        return;
    const QRect area = m_list->viewport()->rect();
    const auto skills = m_model->visibleSkills();
    // Row i and skills[i] belong together because rebuildRows() adds the rows in the order of
    // visibleSkills(). The second bound guards the access if the model's list has become shorter
    // than the rows on screen.
    for (int i = 0; i < m_list->count() && i < int(skills.size()); ++i)
        if (m_list->visualItemRect(m_list->item(i)).intersects(area))
            m_model->want(skills[std::size_t(i)]);
}

void SkillsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The pane may have been filled while hidden, when queueVisibleRows() returns early, so the
    // visible rows are asked for again here, after the layout has settled.
    QTimer::singleShot(0, this, &SkillsPane::queueVisibleRows);
}
