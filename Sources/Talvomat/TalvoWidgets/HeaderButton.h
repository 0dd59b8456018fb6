#pragma once

// The small icon button of pane headers and sidebar toolbars: 22 × 22, no
// bezel; the symbol in `muted`, on hover in `text` over a `highlight`
// rounded rectangle.

#include "TalvoCore/Themes/UIPalette.h"

#include <QAbstractButton>

class HeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    HeaderButton(const QString& symbol, const QString& help, QWidget* parent = nullptr);

    void setPalette(const TalvoCore::Themes::UIPalette& ui);
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return m_symbol; }
    bool isHovered() const { return m_hover; }
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_symbol;
    TalvoCore::Themes::UIPalette m_ui;
    bool m_hover = false;
};
