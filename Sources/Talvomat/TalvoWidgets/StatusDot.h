#pragma once

// A session's state as a dot: 8 × 8 in the state's palette colour, inside a
// 14 × 14 halo of the same colour at 25 % while Claude works or waits.

#include "TalvoCore/Themes/UIPalette.h"
#include "TalvoCore/Workspace/SessionState.h"

#include <QWidget>

class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(QWidget* parent = nullptr);

    void setState(const TalvoCore::Workspace::SessionState& state);
    void setPalette(const TalvoCore::Themes::UIPalette& ui);
    const TalvoCore::Workspace::SessionState& state() const { return m_state; }

    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TalvoCore::Workspace::SessionState m_state = TalvoCore::Workspace::SessionState::idle();
    TalvoCore::Themes::UIPalette m_ui;
};
