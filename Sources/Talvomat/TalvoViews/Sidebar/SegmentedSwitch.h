#pragma once

// The three-segment tab switch at the top of the sidebar. A click on a
// segment reports its mode, also when it is already selected.

#include "TalvoViews/Sidebar/SidebarState.h"
#include "TalvoCore/Themes/UIPalette.h"

#include <QWidget>

class SegmentedSwitch : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedSwitch(QWidget* parent = nullptr);

    void setMode(SidebarState::Mode mode);
    SidebarState::Mode mode() const { return m_mode; }
    void setColors(const TalvoCore::Themes::UIPalette& ui);
    /// The segment under a point, for clicks.
    std::optional<SidebarState::Mode> segmentAt(const QPoint& point) const;
    QSize sizeHint() const override;

signals:
    void clicked(SidebarState::Mode mode);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRectF segmentRect(int index) const;

    SidebarState::Mode m_mode = SidebarState::Mode::Sessions;
    TalvoCore::Themes::UIPalette m_ui;
};
