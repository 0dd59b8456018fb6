/*
 * Draws the limits card and changes as little as it can. Each setter stores its input and calls
 * `rebuild`, which makes a fresh UsageCardContent from usage, cost, clock and calendar and
 * compares it with the one shown. Equal content ends there; content with the same lines is written
 * into the existing labels and bars by `showInPlace`; otherwise `build` clears the column and
 * makes its lines anew. The label and bar pointers belong to the lines of the last `build`, so
 * they and `m_content` must stay in step.
 */
#include "TalvoViews/Sidebar/UsageCard.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Sidebar/SidebarStyle.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

QLabel* label(const QString& text, int pixelSize, bool semibold, const QColor& colour, QWidget* parent)
{
    // Plain text keeps Qt from reading markup in a string that happens to look like HTML.
    auto* item = new QLabel(text, parent);
    item->setTextFormat(Qt::PlainText);
    styleLabel(item, colour, pixelSize, semibold);
    return item;
}

// Changes a label made by `label` only where it differs: an equal text or
// colour set again would still repaint it.
void showIn(QLabel* item, const QString& text, const QColor& colour)
{
    if (item->text() != text)
        item->setText(text);
    if (item->palette().color(QPalette::WindowText) != colour) {
        QPalette palette = item->palette();
        palette.setColor(QPalette::WindowText, colour);
        item->setPalette(palette);
    }
}

QColor levelColour(const TalvoCore::Themes::UIPalette& ui, TalvoCore::Claude::UsageLevel level)
{
    // Each colour goes through `textOnSurfaces` because it serves the percentage text as well as
    // the bar.
    switch (level) {
    case TalvoCore::Claude::UsageLevel::Critical:
        return ThemePalette::textOnSurfaces(ThemePalette::color(ui.error), ui);
    case TalvoCore::Claude::UsageLevel::Warning:
        return ThemePalette::textOnSurfaces(ThemePalette::color(ui.warning), ui);
    case TalvoCore::Claude::UsageLevel::Normal:
        break;
    }
    return ThemePalette::textOnSurfaces(ThemePalette::color(ui.accent), ui);
}

} // namespace

UsageBar::UsageBar(const QColor& track, const QColor& fill, double fraction, QWidget* parent)
    : QWidget(parent)
    , m_track(track)
    , m_fill(fill)
    , m_fraction(fraction)
{
    setFixedHeight(6);
}

void UsageBar::set(const QColor& track, const QColor& fill, double fraction)
{
    // The fraction is compared exactly, which suits a value computed the same way each time.
    if (track == m_track && fill == m_fill && fraction == m_fraction)
        return;
    m_track = track;
    m_fill = fill;
    m_fraction = fraction;
    update();
}

void UsageBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(track, m_track);
    // At zero the track stands alone. Otherwise 0.25 on a track 200 pixels wide fills the left 50.
    if (m_fraction <= 0)
        return;
    QPainterPath used;
    used.addRoundedRect(QRectF(0, 0, filledWidth(), height()), radius, radius);
    painter.fillPath(used, m_fill);
}

UsageCard::UsageCard(QWidget* parent)
    : QWidget(parent)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
{
    // The first built-in theme gives the `rebuild` below its colours, as labels are made before
    // `setColors` can have been called.
    m_palette = TalvoCore::Themes::BuiltinThemes::all().front().ui;
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(4);
    m_minute.setInterval(60 * 1000);
    connect(&m_minute, &QTimer::timeout, this, &UsageCard::rebuild);
    rebuild();
}

void UsageCard::setUsage(const std::optional<TalvoCore::Claude::UsageInfo>& usage)
{
    m_usage = usage;
    rebuild();
}

void UsageCard::setCost(const std::optional<TalvoCore::Costs::ConversationCost>& cost)
{
    m_cost = cost;
    rebuild();
}

void UsageCard::setColors(const TalvoCore::Themes::UIPalette& palette)
{
    m_palette = palette;
    // With `m_built` still true, `rebuild` would find equal content and return. `showInPlace`
    // would not do either: it leaves the heading and the waiting text alone.
    m_built = false; // the same lines in new colours
    rebuild();
}

void UsageCard::setClock(Clock clock)
{
    m_clock = std::move(clock);
    rebuild();
}

void UsageCard::setCalendar(const TalvoCore::Claude::UsageCalendar& calendar)
{
    m_calendar = calendar;
    rebuild();
}

// Only an idle timer is started: `start` on a running QTimer begins its interval again, so
// messages less than a minute apart would keep putting the tick off.
void UsageCard::rebuild()
{
    // The windows' resets and the age note move with the clock; the cost
    // line and the empty card do not.
    if (!m_usage)
        m_minute.stop();
    else if (!m_minute.isActive())
        m_minute.start();
    UsageCardContent content = UsageCardContent::at(m_usage, m_cost, m_clock(), m_calendar);
    if (m_built && content == m_content)
        return;
    // `showInPlace` compares with the old `m_content`, so the new one is stored only after it
    // succeeds.
    if (m_built && showInPlace(content)) {
        m_content = std::move(content);
        return;
    }
    build(std::move(content));
}

// The comparison comes before any change, so a false leaves the lines untouched for `build`. Row
// labels are rewritten too: when a single row goes from the five-hour window to the weekly one,
// the count is still 1 and the label must follow.
bool UsageCard::showInPlace(const UsageCardContent& content)
{
    // The same lines: the empty state or the same windows, and the same
    // optional lines below them.
    if (content.empty != m_content.empty || content.rows.size() != m_content.rows.size()
        || content.staleNote.has_value() != m_content.staleNote.has_value()
        || content.costLine.has_value() != m_content.costLine.has_value())
        return false;
    const QColor text = ThemePalette::color(m_palette.text);
    const QColor dim = ThemePalette::dimText(m_palette);
    if (!content.empty) {
        for (std::size_t i = 0; i < content.rows.size(); ++i) {
            const UsageCardRow& row = content.rows[i];
            // The index is in range because `build` adds one entry per row of `m_content`, and the
            // row counts were just found equal.
            const RowParts& parts = m_rowParts[i];
            const QColor level = levelColour(m_palette, row.level);
            showIn(parts.label, QString::fromStdString(row.label), text);
            showIn(parts.percent, QString::fromStdString(row.percent), row.percentInLevelColour ? level : text);
            parts.bar->set(ThemePalette::color(m_palette.highlight), level, row.fraction);
        }
        showIn(m_resetLabel, QString::fromStdString(content.resetLine), dim);
        if (content.staleNote)
            showIn(m_staleLabel, QString::fromStdString(*content.staleNote), dim);
    }
    if (content.costLine)
        showIn(m_costLabel, QString::fromStdString(*content.costLine),
               ThemePalette::textOnSurfaces(ThemePalette::color(m_palette.muted), m_palette));
    return true;
}

void UsageCard::build(UsageCardContent content)
{
    m_content = std::move(content);
    m_built = true;
    // Taking an item out of a layout deletes neither it nor its widget, so both are deleted here.
    // A row is a nested layout whose labels belong to the card and would stay visible if only the
    // layout went. Spacers have neither widget nor layout.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        else if (QLayout* layout = item->layout()) {
            while (QLayoutItem* inner = layout->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item;
    }
    m_rowParts.clear();
    m_resetLabel = nullptr;
    m_staleLabel = nullptr;
    m_costLabel = nullptr;

    const QColor text = ThemePalette::color(m_palette.text);
    const QColor dim = ThemePalette::dimText(m_palette);
    if (m_content.empty) {
        m_column->addWidget(label(QString::fromUtf8(kUsageCardHeading), 12, true, text, this));
        QLabel* waiting = label(QString::fromUtf8(kUsageCardWaiting), 11, false, dim, this);
        // Without wrapping, the label's minimum width would be that of the whole sentence on one
        // line.
        waiting->setWordWrap(true);
        m_column->addWidget(waiting);
    } else {
        for (const auto& row : m_content.rows) {
            const QColor level = levelColour(m_palette, row.level);
            RowParts parts;
            auto* line = new QHBoxLayout;
            line->setSpacing(4);
            parts.label = label(QString::fromStdString(row.label), 12, false, text, this);
            line->addWidget(parts.label);
            line->addStretch(1);
            parts.percent = label(QString::fromStdString(row.percent), 12, true,
                                  row.percentInLevelColour ? level : text, this);
            parts.percent->setObjectName(QStringLiteral("percent"));
            line->addWidget(parts.percent);
            m_column->addLayout(line);
            parts.bar = new UsageBar(ThemePalette::color(m_palette.highlight), level, row.fraction, this);
            m_column->addWidget(parts.bar);
            m_column->addSpacing(4);
            m_rowParts.push_back(parts);
        }
        // Made whenever there are rows, so `showInPlace` can write to it without a check; the
        // stale and cost labels stay null without their line.
        m_resetLabel = label(QString::fromStdString(m_content.resetLine), 11, false, dim, this);
        m_column->addWidget(m_resetLabel);
        if (m_content.staleNote) {
            m_staleLabel = label(QString::fromStdString(*m_content.staleNote), 11, false, dim, this);
            m_column->addWidget(m_staleLabel);
        }
    }
    if (m_content.costLine) {
        m_column->addSpacing(2);
        QLabel* costLine =
            label(QString::fromStdString(*m_content.costLine), 11, false, ThemePalette::textOnSurfaces(ThemePalette::color(m_palette.muted), m_palette), this);
        costLine->setToolTip(QString::fromUtf8(kUsageCardCostTooltip));
        m_column->addWidget(costLine);
        m_costLabel = costLine;
    }
    update();
}

// Walks the layout rather than the content, so it reports what the labels really show. In a row
// the label comes before the percentage; bars and spacing are passed over.
QStringList UsageCard::texts() const
{
    QStringList out;
    for (int i = 0; i < m_column->count(); ++i) {
        QLayoutItem* item = m_column->itemAt(i);
        if (auto* single = qobject_cast<QLabel*>(item->widget()))
            out << single->text();
        else if (QLayout* line = item->layout())
            for (int j = 0; j < line->count(); ++j)
                if (auto* part = qobject_cast<QLabel*>(line->itemAt(j)->widget()))
                    out << part->text();
    }
    return out;
}

void UsageCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFrame(painter, rect(), 10, ThemePalette::color(m_palette.card), ThemePalette::color(m_palette.line));
}
