#pragma once

// The card at the bottom of the sidebar: the plan's five-hour and weekly
// limits with their bars, when they reset, how old the figures are, and what
// the open sessions have cost. Changed only where what it shows changes:
// every status line of every session brings a usage message, and most change
// nothing a user sees; a new percentage or cost changes its line's text in
// place. Lines are made anew only when lines come or go (each new label is
// shown, laid out and polished, and asks the X server where the pointer is). While there are limits to show it looks once a minute,
// so that a reset that passes and the age note show without a new message;
// without them nothing it shows depends on the time, and it sleeps.

#include "TalvoViews/Sidebar/UsageCardContent.h"
#include "TalvoCore/Themes/UIPalette.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;
class UsageBar;

class UsageCard : public QWidget {
    Q_OBJECT

public:
    /// Seconds since 1970; replaced by tests.
    using Clock = std::function<double()>;

    explicit UsageCard(QWidget* parent = nullptr);

    void setUsage(const std::optional<TalvoCore::Claude::UsageInfo>& usage);
    void setCost(const std::optional<TalvoCore::Costs::ConversationCost>& cost);
    void setColors(const TalvoCore::Themes::UIPalette& palette);
    void setClock(Clock clock);
    void setCalendar(const TalvoCore::Claude::UsageCalendar& calendar);

    /// Shown now, for tests.
    const UsageCardContent& content() const { return m_content; }
    /// The texts of the card's lines from top to bottom.
    QStringList texts() const;

    /// Whether it looks again once a minute (tests).
    bool ticks() const { return m_minute.isActive(); }

public slots:
    /// Shows what holds now, when that differs from what is shown.
    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// Builds the card's lines for `content`.
    void build(UsageCardContent content);
    /// Shows `content` in the lines built, when it has the same lines.
    bool showInPlace(const UsageCardContent& content);

    /// The lines built, to be changed in place.
    struct RowParts {
        QLabel* label = nullptr;
        QLabel* percent = nullptr;
        UsageBar* bar = nullptr;
    };
    std::vector<RowParts> m_rowParts;
    QLabel* m_resetLabel = nullptr;
    QLabel* m_staleLabel = nullptr;
    QLabel* m_costLabel = nullptr;

    std::optional<TalvoCore::Claude::UsageInfo> m_usage;
    std::optional<TalvoCore::Costs::ConversationCost> m_cost;
    TalvoCore::Themes::UIPalette m_palette;
    TalvoCore::Claude::UsageCalendar m_calendar;
    Clock m_clock;
    QTimer m_minute;
    UsageCardContent m_content;
    bool m_built = false;
    QVBoxLayout* m_column = nullptr;
};

/// One limit's bar: a track capsule and, from the left, the used share.
class UsageBar : public QWidget {
    Q_OBJECT

public:
    UsageBar(const QColor& track, const QColor& fill, double fraction, QWidget* parent = nullptr);

    double fraction() const { return m_fraction; }
    QColor fill() const { return m_fill; }
    /// Repaints only when something differs.
    void set(const QColor& track, const QColor& fill, double fraction);
    /// The filled width for the current track width.
    qreal filledWidth() const { return width() * m_fraction; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_track;
    QColor m_fill;
    double m_fraction;
};
