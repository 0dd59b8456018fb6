/*
 * Shows one plugin at a time as a scrolling page built from the entry handed to setEntry and from
 * what the model knows about it. The entry is a copy kept here; the translation, the composition
 * and the busy state are read from the model at each rebuild. A new entry or one of four model
 * signals replaces the whole page, so anything that has to survive, such as the opened author's
 * text or the scroll position, is kept outside it or carried over by hand.
 */
#include "TalvoViews/Extensions/PluginDetail.h"

#include "TalvoViews/Extensions/BusySpinner.h"
#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsStyle.h"
#include "TalvoViews/Extensions/Format.h"
#include "TalvoServices/Opener.h"
#include "TalvoWidgets/PixelFont.h"
#include "TalvoWidgets/PlainToolTip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Style = ExtensionsStyle;
using TalvoCore::Plugins::PluginDetails;

PluginDetail::PluginDetail(ExtensionsModel* model, QWidget* parent)
    : QScrollArea(parent)
    , m_model(model)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the text width constant, so wrapped lines do not reflow
    // when a rebuild changes the page's height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A stop of its own, so that a long description scrolls by keys: named.
    setAccessibleName(QStringLiteral("Szczegóły wtyczki"));
    // The loop needs signals with the same parameter list, since their addresses share one type in
    // the initializer list. The signals may come before any entry is set, and rebuild reads
    // m_entry without checking it, hence the test.
    for (auto signal : {&ExtensionsModel::busyChanged, &ExtensionsModel::detailsChanged, &ExtensionsModel::polishChanged,
                        &ExtensionsModel::translatingChanged})
        connect(model, signal, this, [this] {
            if (m_entry)
                rebuild();
        });
}

// The author's text folds up when another plugin is chosen but stays open when the same one
// arrives with new data, for instance after being enabled. The IDs must therefore be compared
// before m_entry is overwritten. An entry equal to the one on show changes nothing and leaves the
// page as it is.
void PluginDetail::setEntry(const TalvoCore::Plugins::PluginEntry& entry)
{
    if (!m_entry || m_entry->pluginID != entry.pluginID)
        m_authorOpen = false;
    if (m_entry == entry && widget())
        return;
    m_entry = entry;
    rebuild();
}

QWidget* PluginDetail::section(const QString& title, QWidget* content, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* heading = Style::label(title.toUpper(), 10.5, box, true, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(heading);
    // The content was made under another parent; moving it into the box ties its lifetime to the
    // section.
    content->setParent(box);
    layout->addWidget(content);
    return box;
}

// Makes one item for each kind of part the plugin has and skips empty kinds. Two skills named a
// and b give the line "Skille (2) — …" with "a, b" below it. If all the lists are empty and no
// token count is known, the block is empty too.
QWidget* PluginDetail::detailsBlock(const PluginDetails& details, QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("detailsBlock"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The items are references into details, so the table is good only during this call; the
    // labels get their own copies of the text.
    const struct {
        const char* title;
        const std::vector<std::string>& items;
        const char* hint;
    } lines[] = {
        {"Skille", details.skills, "wiedza, z której Claude sam korzysta, gdy temat pasuje"},
        {"Komendy", details.commands, "polecenia wpisywane jako /nazwa"},
        {"Agenci", details.agents, "pomocnicy, którym Claude oddaje część pracy"},
        {"Automaty (hooki)", details.hooks, "uruchamiają się same przy zdarzeniach sesji"},
        {"Połączenia MCP", details.mcpServers, "dostęp do zewnętrznej usługi albo programu"},
    };
    for (const auto& line : lines) {
        if (line.items.empty())
            continue;
        auto* item = new QWidget(block);
        auto* itemLayout = new QVBoxLayout(item);
        itemLayout->setContentsMargins(0, 0, 0, 0);
        itemLayout->setSpacing(1);
        itemLayout->addWidget(Style::label(QStringLiteral("%1 (%2) — %3")
                                               .arg(QString::fromUtf8(line.title))
                                               .arg(line.items.size())
                                               .arg(QString::fromUtf8(line.hint)),
                                           12, item, false, QFont::Medium, true));
        QStringList names;
        for (const auto& name : line.items)
            names << QString::fromStdString(name);
        auto* list = Style::label(names.join(QStringLiteral(", ")), 11.5, item, true, QFont::Normal, true);
        list->setTextInteractionFlags(Qt::TextSelectableByMouse);
        itemLayout->addWidget(list);
        layout->addWidget(item);
    }
    // Tests whether a count is present, not its value: a known 0 still gets its line, an unknown
    // one gets none.
    if (details.alwaysOnTokens)
        layout->addWidget(Style::label(Format::tokenLine(*details.alwaysOnTokens), 11.5, block, true, QFont::Normal, true));
    return block;
}

// Needs m_entry to be set. The new page is built completely beside the old one and swapped in at
// the end, so the old page and the button that led here stay alive while this runs.
void PluginDetail::rebuild()
{
    // A reference into m_entry, which the next setEntry overwrites. Handlers that outlive this
    // call must copy what they need from it, as id and url are copied below.
    const auto& p = *m_entry;
    const bool busy = m_model->isBusy(p.pluginID);
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    // Title and version.
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    auto* name = Style::label(QString::fromStdString(p.name), 18, content, false, QFont::DemiBold, true);
    name->setObjectName(QStringLiteral("title"));
    title->addWidget(name, 0, Qt::AlignBaseline);
    if (p.version)
        title->addWidget(Style::label(QString::fromStdString(*p.version), 11, content, true), 0, Qt::AlignBaseline);
    title->addStretch(1);
    layout->addLayout(title);

    QString origin = QStringLiteral("z marketplace „%1”").arg(QString::fromStdString(p.marketplace));
    // An unknown number of installs leaves the phrase out; 1250 adds " · zainstalowano 1,2 tys.
    // razy".
    if (p.installs)
        origin += QStringLiteral(" · zainstalowano %1 razy").arg(Format::count(*p.installs));
    auto* originLabel = Style::label(origin, 11.5, content, true, QFont::Normal, true);
    originLabel->setObjectName(QStringLiteral("origin"));
    layout->addWidget(originLabel);

    // What it is for.
    auto* purpose = new QWidget(content);
    auto* purposeLayout = new QVBoxLayout(purpose);
    purposeLayout->setContentsMargins(0, 0, 0, 0);
    purposeLayout->setSpacing(6);
    // The Polish text wins over the note that translation is under way, and with neither the place
    // stays empty. The author's own description is added below in all three cases, unless it is
    // blank.
    if (auto polish = m_model->pluginPolish(p)) {
        auto* text = Style::label(QString::fromStdString(*polish), 13, purpose, false, QFont::Normal, true);
        text->setObjectName(QStringLiteral("polish"));
        purposeLayout->addWidget(text);
    } else if (m_model->translating().contains(p.pluginID)) {
        purposeLayout->addWidget(Style::label(QStringLiteral("Tłumaczę opis…"), 12, purpose, true));
    }
    if (!p.description.empty()) {
        auto* toggle = new QToolButton(purpose);
        toggle->setObjectName(QStringLiteral("authorToggle"));
        toggle->setText(QStringLiteral("Opis autora (po angielsku)"));
        toggle->setFont(pixelFont(toggle->font(), 11.5));
        toggle->setCheckable(true);
        // Set before the connection is made, so restoring the state does not run the handler.
        toggle->setChecked(m_authorOpen);
        toggle->setAutoRaise(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(m_authorOpen ? Qt::DownArrow : Qt::RightArrow);
        auto* english = Style::label(QString::fromStdString(p.description), 12, purpose, true, QFont::Normal, true);
        english->setObjectName(QStringLiteral("authorText"));
        english->setTextInteractionFlags(Qt::TextSelectableByMouse);
        english->setVisible(m_authorOpen);
        // Opens and folds the text in place, without a rebuild, and records the choice in
        // m_authorOpen for the next page. With english as the context object, the connection ends
        // when that label is destroyed.
        connect(toggle, &QToolButton::toggled, english, [this, toggle, english](bool open) {
            m_authorOpen = open;
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            english->setVisible(open);
        });
        purposeLayout->addWidget(toggle, 0, Qt::AlignLeft);
        purposeLayout->addWidget(english);
    }
    layout->addWidget(section(QStringLiteral("Do czego służy"), purpose, content));

    // Actions.
    auto* actions = new QWidget(content);
    actions->setObjectName(QStringLiteral("actions"));
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (busy)
        row->addWidget(new BusySpinner(actions));
    const std::string id = p.pluginID;
    // The action string serves twice: as the button's object name and as the command passed to the
    // model. The outer lambda may capture by reference because it is used only within this call;
    // the click handler runs later and so copies id and action.
    auto addButton = [&](const QString& text, const QString& action) {
        auto* button = new QPushButton(text, actions);
        button->setObjectName(action);
        connect(button, &QPushButton::clicked, this, [this, id, action] { m_model->plugin(id, action); });
        row->addWidget(button);
        return button;
    };
    // Installing is the single action offered for a plugin that is not there yet, and it takes the
    // highlight colours. An installed one gets either the enable or the disable button, never
    // both, then update and uninstall.
    if (!p.installed) {
        auto* install = addButton(QStringLiteral("Zainstaluj"), QStringLiteral("install"));
        QPalette palette = install->palette();
        palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
        palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
        install->setPalette(palette);
    } else {
        if (p.enabled)
            addButton(QStringLiteral("Wyłącz"), QStringLiteral("disable"));
        else
            addButton(QStringLiteral("Włącz"), QStringLiteral("enable"));
        addButton(QStringLiteral("Aktualizuj"), QStringLiteral("update"));
        auto* remove = addButton(QStringLiteral("Odinstaluj"), QStringLiteral("uninstall"));
        QPalette palette = remove->palette();
        palette.setColor(QPalette::ButtonText, Style::red());
        remove->setPalette(palette);
    }
    if (p.sourceURL) {
        // StrictMode makes malformed text an invalid QUrl instead of repairing it. The button is
        // made only if isWebLink accepts the result.
        const QUrl url(QString::fromStdString(*p.sourceURL), QUrl::StrictMode);
        if (Opener::isWebLink(url)) {
            auto* link = new QPushButton(QStringLiteral("Źródło ↗"), actions);
            link->setObjectName(QStringLiteral("source"));
            link->setFlat(true);
            link->setCursor(Qt::PointingHandCursor);
            link->setFont(pixelFont(link->font(), 12));
            link->setToolTip(plainToolTip(url.toString()));
            QPalette palette = link->palette();
            palette.setColor(QPalette::ButtonText, ExtensionsStyle::link(palette));
            link->setPalette(palette);
            connect(link, &QPushButton::clicked, this, [url] { opener().openLink(url); });
            row->addWidget(link);
        }
    }
    row->addStretch(1);
    // Disabling the container disables every button in it, the source link included. The end of
    // the work is announced by busyChanged, whose rebuild makes an enabled row again.
    actions->setEnabled(!busy);
    layout->addWidget(actions);

    // Composition.
    if (p.installed) {
        // A missing key means that the composition is not known yet, so a waiting note stands in
        // until detailsChanged brings another rebuild. A key with empty lists counts as known and
        // gives an empty block.
        auto found = m_model->details().find(p.pluginID);
        QWidget* inner = found != m_model->details().end()
                             ? detailsBlock(found->second, content)
                             : Style::label(QStringLiteral("Sprawdzam skład…"), 12, content, true);
        layout->addWidget(section(QStringLiteral("Co dodaje"), inner, content));
    } else {
        layout->addWidget(Style::label(QStringLiteral("Skład (skille, komendy, MCP) i koszt w pamięci Claude zobaczysz po "
                                                      "instalacji. Wtyczkę zawsze możesz wyłączyć albo odinstalować."),
                                       11.5, content, true, QFont::Normal, true));
    }
    layout->addStretch(1);

    // Read before the page is taken out, since the bar's range belongs to the old content. When it
    // is set again below, setValue clamps it to the range of that moment, so 400 on a page that
    // scrolls only to 250 ends at 250.
    const int scroll = verticalScrollBar()->value();
    // The old content goes later: its button may be the one being clicked.
    if (QWidget* old = takeWidget())
        old->deleteLater();
    setWidget(content);
    verticalScrollBar()->setValue(scroll);
}
