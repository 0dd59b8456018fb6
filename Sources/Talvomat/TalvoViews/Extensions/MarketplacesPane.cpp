/*
 * Shows the model's marketplaces as a list of rows under a field for adding one. Typing and clicks
 * go to the model, and its signals come back either to the field or to rebuild, which throws all
 * the rows away and makes them anew. No row is updated in place, so whatever a row shows has to be
 * read from the model during rebuild, and a pointer to a row is good only until the next one.
 */
#include "TalvoViews/Extensions/MarketplacesPane.h"

#include "TalvoViews/Extensions/BusySpinner.h"
#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsStyle.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoWidgets/AccessibleNames.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Style = ExtensionsStyle;

namespace {
constexpr const char* kOfficial = "claude-plugins-official";
}

MarketplacesPane::MarketplacesPane(ExtensionsModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* add = new QHBoxLayout;
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Dodaj marketplace: właściciel/repo z GitHuba albo adres"));
    m_field->setClearButtonEnabled(true);
    m_field->setAccessibleName(QStringLiteral("Dodaj marketplace"));
    nameClearButton(m_field);
    add->addWidget(m_field, 1);
    m_add = new QPushButton(QStringLiteral("Dodaj"), this);
    m_add->setAutoDefault(false);
    add->addWidget(m_add);
    m_spinner = new BusySpinner(this);
    add->addWidget(m_spinner);
    layout->addLayout(add);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes through the rows' buttons
    scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent because setWidget hands it to the scroll area, which then owns it.
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(12);
    scroll->setWidget(m_rows);
    layout->addWidget(scroll, 1);

    // Follows the model's text, not the field's. Spaces and tabs are trimmed first, so a field
    // holding just "  " leaves the button disabled.
    auto updateAdd = [this] {
        m_add->setEnabled(!TalvoCore::Text::trimSpacesAndTabs(m_model->newMarketplace().toStdString()).empty());
    };
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setNewMarketplace(text); });
    connect(m_field, &QLineEdit::returnPressed, model, &ExtensionsModel::addMarketplace);
    connect(m_add, &QPushButton::clicked, model, &ExtensionsModel::addMarketplace);
    // Carries changes made in the model back to the field. The comparison skips the echo of the
    // user's own typing, which would otherwise send the cursor to the end.
    connect(model, &ExtensionsModel::newMarketplaceChanged, this, [this, updateAdd] {
        if (m_field->text() != m_model->newMarketplace())
            m_field->setText(m_model->newMarketplace());
        updateAdd();
    });
    m_field->setText(model->newMarketplace());
    updateAdd();
    connect(model, &ExtensionsModel::marketplacesChanged, this, &MarketplacesPane::rebuild);
    // The plugin list matters here as well, since each row shows how many plugins come from its
    // marketplace.
    connect(model, &ExtensionsModel::pluginsChanged, this, &MarketplacesPane::rebuild);
    connect(model, &ExtensionsModel::busyChanged, this, &MarketplacesPane::rebuild);
    rebuild();
}

// Cleared rows remain children of m_rows, hidden, until the event loop deletes them. Without the
// isHidden test an old row of the same name could be returned in place of the current one.
QWidget* MarketplacesPane::row(const QString& name) const
{
    for (auto* child : m_rows->findChildren<QWidget*>(QStringLiteral("marketplace"), Qt::FindDirectChildrenOnly))
        if (!child->isHidden() && child->property("name").toString() == name)
            return child;
    return nullptr;
}

void MarketplacesPane::rebuild()
{
    // This spinner follows the key "marketplace", while each row's follows "mp:" plus its own
    // name, so the two kinds of work are shown apart.
    m_spinner->setVisible(m_model->isBusy("marketplace"));
    Style::clearLater(m_rowsLayout);
    // Counted in one pass before the rows are made: entries from x, x and y give 2 and 1. A
    // marketplace without entries gets 0, because operator[] adds a missing key with that value.
    std::map<std::string, int> counts;
    for (const auto& entry : m_model->plugins())
        ++counts[entry.marketplace];
    for (const auto& market : m_model->marketplaces()) {
        auto* row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("marketplace"));
        row->setProperty("name", QString::fromStdString(market.name));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(Style::label(QString::fromStdString(market.name), 12.5, row, false, QFont::DemiBold));
        texts->addWidget(Style::label(QString::fromStdString(market.source), 11, row, true));
        auto* count = Style::label(QStringLiteral("%1 wtyczek").arg(counts[market.name]), 11, row, true);
        count->setObjectName(QStringLiteral("count"));
        texts->addWidget(count);
        rowLayout->addLayout(texts, 1);
        if (m_model->isBusy("mp:" + market.name))
            rowLayout->addWidget(new BusySpinner(row));
        auto* refresh = new QPushButton(QStringLiteral("Odśwież"), row);
        refresh->setObjectName(QStringLiteral("update"));
        refresh->setAutoDefault(false);
        // The name is copied into the handler, since market refers to the model's list, which may
        // have changed by the time of the click.
        connect(refresh, &QPushButton::clicked, this, [this, name = market.name] { m_model->marketplace(name, QStringLiteral("update")); });
        rowLayout->addWidget(refresh);
        // Compared by exact name; the marketplace called kOfficial gets no button to remove it.
        if (market.name != kOfficial) {
            auto* remove = new QPushButton(QStringLiteral("Usuń"), row);
            remove->setObjectName(QStringLiteral("remove"));
            remove->setAutoDefault(false);
            QPalette palette = remove->palette();
            palette.setColor(QPalette::ButtonText, Style::red());
            remove->setPalette(palette);
            connect(remove, &QPushButton::clicked, this,
                    [this, name = market.name] { m_model->marketplace(name, QStringLiteral("remove")); });
            rowLayout->addWidget(remove);
        }
        m_rowsLayout->addWidget(row);
    }
    // Keeps the rows at the top when they are few. The stretch is a layout item too, so clearLater
    // takes it out and stretches do not pile up.
    m_rowsLayout->addStretch(1);
}
