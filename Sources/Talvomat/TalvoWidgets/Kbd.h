#pragma once

// A key cap: the shortcut's text at 10 px in `dim`, 4 px padding left and
// right, in a rounded border of `line`.

#include "TalvoCore/Themes/UIPalette.h"

#include <QWidget>

#include <optional>

class QPainter;

class Kbd : public QWidget {
    Q_OBJECT
public:
    explicit Kbd(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setPalette(const TalvoCore::Themes::UIPalette& ui);

    /// The padding and border around the text: no cap is narrower.
    static constexpr int kMinimumWidth = 4 + 4 + 2;

    /// The cap's size for `text` drawn from `base` (its family, at 10 px).
    static QSize capSize(const QString& text, const QFont& base);
    /// Paints a cap filling `area`; for views that draw rows themselves.
    static void paint(QPainter& painter, const QRect& area, const QString& text, const QFont& base,
                      const TalvoCore::Themes::UIPalette& ui);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QFont capFont(const QFont& base);

    QString m_text;
    TalvoCore::Themes::UIPalette m_ui;
    mutable std::optional<QSize> m_size; // measured once per text and font
};
