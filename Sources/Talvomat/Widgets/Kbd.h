#pragma once

// A key cap: the shortcut's text at 10 px in `dim`, 4 px padding left and
// right, in a rounded border of `line`.

#include "Themes/UIPalette.h"

#include <QWidget>

class Kbd : public QWidget {
    Q_OBJECT
public:
    explicit Kbd(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setPalette(const TalvoCore::Themes::UIPalette& ui);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont capFont() const;

    QString m_text;
    TalvoCore::Themes::UIPalette m_ui;
};
