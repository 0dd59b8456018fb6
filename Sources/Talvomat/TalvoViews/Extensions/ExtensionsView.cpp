/*
 * Assembles the window around one model and keeps the two in step through signals. A user's action
 * writes to the model, the model announces the change, and a handler here redraws the part
 * concerned from what the model now holds. showTab, showMessage and syncSheet take no arguments
 * and read the model afresh, which lets the constructor call them for the first display too.
 * Changes of tab, query or plugin filter also ask the model to translate what has become visible.
 */
#include "TalvoViews/Extensions/ExtensionsView.h"

#include "TalvoViews/Extensions/CandidatesSheet.h"
#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsStyle.h"
#include "TalvoViews/Extensions/MarketplacesPane.h"
#include "TalvoViews/Extensions/PluginsPane.h"
#include "TalvoViews/Extensions/SkillsPane.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoWidgets/AccessibleFactory.h"
#include "TalvoWidgets/AccessibleNames.h"
#include "TalvoWidgets/EnterPressesButtons.h"
#include "TalvoWidgets/PixelFont.h"
#include "TalvoWidgets/ScrollingBody.h"
#include "TalvoWidgets/SegmentedControl.h"
#include "TalvoWidgets/WindowFitter.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace Style = ExtensionsStyle;
using Tab = ExtensionsModel::Tab;

namespace {

// These numbers must match the order of the labels given to SegmentedControl, the order in which
// the panes join the stack, and the cases of introText. Changing one alone would put a pane under
// another tab's name.
int tabIndex(Tab tab) { return tab == Tab::Wtyczki ? 0 : tab == Tab::Skille ? 1 : 2; }
// The inverse of tabIndex; an index outside 0 to 2, such as -1, becomes the Wtyczki tab.
Tab tabAt(int index) { return index == 1 ? Tab::Skille : index == 2 ? Tab::Marketplace : Tab::Wtyczki; }

} // namespace

// The result is shown as rich text, so a literal < or & added to these strings must be escaped.
// Index 0 and unknown numbers share the default text.
QString ExtensionsView::introText(int tab)
{
    switch (tab) {
    case 1:
        return QStringLiteral(
            "<b>Skille: </b>Skill to instrukcja w pliku SKILL.md (czasem ze skryptami), z której Claude sam korzysta, gdy "
            "temat pasuje — np. jak pisać opisy Allegro albo jak robić audyt SEO. Tu włączysz i wyłączysz każdy skill "
            "(wyłączony czeka w folderze skills-wylaczone) albo dodasz nowy z folderu, ZIP-a lub linku GitHub. Przed "
            "instalacją widać, co skill robi i czy nie zawiera ryzykownych poleceń.");
    case 2:
        return QStringLiteral(
            "<b>Marketplace'y: </b>Marketplace to katalog wtyczek (zwykle repozytorium na GitHubie). Oficjalny od "
            "Anthropic jest dodany od razu; tu dodasz inne — np. firmowy albo od autora, któremu ufasz — wpisując "
            "„właściciel/repo” albo adres. Instaluj tylko z miejsc, którym ufasz: wtyczka działa na Twoim komputerze.");
    default:
        return QStringLiteral(
            "<b>Wtyczki: </b>Gotowe paczki dla Claude Code od firm i społeczności. Wtyczka może dodać skille (wiedzę, jak "
            "coś robić), komendy /…, pomocników (agentów), automaty (hooki) albo połączenie z usługą przez MCP — np. z "
            "GitHubem, Figmą, bazą danych. Instalujesz jednym kliknięciem, włączasz i wyłączasz bez kasowania. Każda "
            "włączona wtyczka trochę zajmuje w pamięci Claude w każdej sesji — przy wtyczce widać ile.");
    }
}

ExtensionsView::ExtensionsView(ExtensionsModel* model, const TalvoCore::Themes::Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // A plain widget as a top-level window: say so, as Qt does for dialogs.
    AccessibleFactory::setRole(this, QAccessible::Window);
    enterPressesButtons();
    m_fitter = new WindowFitter(this, kMinimumSize);
    setAutoFillBackground(true);
    // Before any part is made: their secondary colours are taken from it.
    QPalette palette = ThemePalette::palette(theme);
    palette.setColor(QPalette::Window, ThemePalette::color(theme.ui.background));
    setPalette(palette);

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    addScrollingBody(this, body, kMinimumSize);
    layout->setSpacing(0);

    // Bar.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(12);
    m_tabs = new SegmentedControl({QStringLiteral("Wtyczki"), QStringLiteral("Skille"), QStringLiteral("Marketplace'y")}, this);
    m_tabs->setFixedWidth(360);
    bar->addWidget(m_tabs);
    m_search = new QLineEdit(this);
    m_search->setClearButtonEnabled(true);
    nameClearButton(m_search);
    m_search->setMinimumWidth(320);
    bar->addWidget(m_search);
    bar->addStretch(1);
    layout->addLayout(bar);

    // Intro.
    auto* introRow = new QHBoxLayout;
    introRow->setContentsMargins(12, 0, 12, 8);
    introRow->setSpacing(8);
    auto* icon = new QLabel(this);
    // Takes the desktop theme's icon first and falls back to the style's own where the theme has
    // none.
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-information"), style()->standardIcon(QStyle::SP_MessageBoxInformation))
                        .pixmap(14, 14));
    icon->setContentsMargins(0, 1, 0, 0);
    introRow->addWidget(icon, 0, Qt::AlignTop);
    m_intro = new QLabel(this);
    m_intro->setTextFormat(Qt::RichText); // our own text: the title in bold
    m_intro->setWordWrap(true);
    m_intro->setFont(pixelFont(m_intro->font(), 11.5));
    QPalette introPalette = m_intro->palette();
    introPalette.setColor(QPalette::WindowText, Style::secondary(introPalette));
    m_intro->setPalette(introPalette);
    introRow->addWidget(m_intro, 1);
    layout->addLayout(introRow);
    layout->addWidget(Style::divider(this));

    // Panes.
    m_panes = new QStackedWidget(this);
    m_plugins = new PluginsPane(model, m_panes);
    m_skills = new SkillsPane(model, m_panes);
    m_marketplaces = new MarketplacesPane(model, m_panes);
    m_panes->addWidget(m_plugins);
    m_panes->addWidget(m_skills);
    m_panes->addWidget(m_marketplaces);
    layout->addWidget(m_panes, 1);

    // Banner.
    m_bannerBox = new QWidget(this);
    auto* bannerLayout = new QVBoxLayout(m_bannerBox);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    bannerLayout->setSpacing(0);
    bannerLayout->addWidget(Style::divider(m_bannerBox));
    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(12, 8, 12, 8);
    m_banner = Style::label(QString(), 12, m_bannerBox, false, QFont::Normal, true);
    m_banner->setObjectName(QStringLiteral("banner"));
    m_banner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines, clipped rather than elided: the whole text stays selectable.
    m_banner->setMaximumHeight(2 * m_banner->fontMetrics().lineSpacing());
    m_banner->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bannerRow->addWidget(m_banner, 1);
    m_bannerOK = new QPushButton(QStringLiteral("OK"), m_bannerBox);
    m_bannerOK->setFlat(true);
    m_bannerOK->setAutoDefault(false);
    bannerRow->addWidget(m_bannerOK, 0, Qt::AlignVCenter);
    bannerLayout->addLayout(bannerRow);
    layout->addWidget(m_bannerBox);

    connect(m_tabs, &SegmentedControl::chosen, this, [this](int index) { m_model->setTab(tabAt(index)); });
    // textEdited, unlike textChanged, is not emitted by setText, so the queryChanged handler can
    // fill the field without sending the query back to the model.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setQuery(text); });
    connect(m_bannerOK, &QPushButton::clicked, this, [this] { m_model->setMessage(std::nullopt); });
    connect(model, &ExtensionsModel::tabChanged, this, [this] {
        showTab();
        m_model->translateVisible();
    });
    connect(model, &ExtensionsModel::queryChanged, this, [this] {
        // While the user types, the field already holds the query; calling setText anyway would
        // move the cursor to the end in the middle of an edit.
        if (m_search->text() != m_model->query())
            m_search->setText(m_model->query());
        m_model->translateVisible();
    });
    connect(model, &ExtensionsModel::pluginFilterChanged, this, [this] { m_model->translateVisible(); });
    connect(model, &ExtensionsModel::messageChanged, this, &ExtensionsView::showMessage);
    connect(model, &ExtensionsModel::candidatesChanged, this, &ExtensionsView::syncSheet);

    // The signals report changes only, so what the model already holds is read once by hand, after
    // all the widgets exist.
    m_search->setText(model->query());
    showTab();
    showMessage();
    syncSheet();
}

void ExtensionsView::keyPressEvent(QKeyEvent* event)
{
    // As the settings window does: an Escape that no field used closes it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Closing only hides the window; the object lives until its owner deletes it and can be
        // shown again.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ExtensionsView::showTab()
{
    const int index = tabIndex(m_model->tab());
    m_tabs->setCurrent(index);
    m_panes->setCurrentIndex(index);
    m_intro->setText(introText(index));
    // Hidden, not cleared, so the query is still there on return to the other tabs. The wording
    // chosen below for index 2 is the plugin one, which stays out of sight with the field.
    m_search->setVisible(index != 2);
    m_search->setPlaceholderText(index == 1 ? QStringLiteral("Szukaj skilla")
                                            : QStringLiteral("Szukaj wtyczki, np. github, figma, bezpieczeństwo"));
    m_search->setAccessibleName(index == 1 ? QStringLiteral("Szukaj skilla") : QStringLiteral("Szukaj wtyczki"));
}

void ExtensionsView::showMessage()
{
    // Without a message the whole box goes, divider included, and the label is emptied so that no
    // old text stays behind.
    m_bannerBox->setVisible(m_model->message().has_value());
    m_banner->setText(m_model->message().value_or(QString()));
}

// Brings the sheet in line with the candidates: none closes it; some create it, or rebuild an
// existing one, and open it if it is not visible. It looks at the present state of both, so a
// repeated call does no harm.
void ExtensionsView::syncSheet()
{
    if (m_model->candidates().empty()) {
        if (m_sheet && m_sheet->isVisible()) {
            // close() emits finished before it returns, so the flag tells the handler below that
            // the model is already empty. Without it the handler would call setCandidates again
            // while the model's own change is still being handled.
            m_closingSheet = true;
            m_sheet->close();
            m_closingSheet = false;
        }
        return;
    }
    if (!m_sheet) {
        // Made at the first need and then kept, with this window as its parent. Connecting here,
        // once, leaves a single handler however often the sheet opens.
        m_sheet = new CandidatesSheet(m_model, this);
        // Closed by Escape, the title bar or the window manager: the review ends.
        connect(m_sheet, &QDialog::finished, this, [this] {
            if (!m_closingSheet)
                m_model->setCandidates({});
        });
    } else {
        m_sheet->rebuild();
    }
    // open() blocks input to this window but returns at once, so the end of the review arrives
    // through finished and not as a return value.
    if (!m_sheet->isVisible())
        m_sheet->open();
}
