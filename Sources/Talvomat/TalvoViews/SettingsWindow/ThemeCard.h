#pragma once

// One tile of the theme grid: a miniature of the application in one theme's
// own colours (sidebar, divider, a terminal with four lines of Claude Code
// output, a strip of key colours) above a caption with the name, "ciemny" or
// "jasny" and an optional badge. The selection border is the accent colour of
// the window's palette, not of the card's theme.
//
// The painting is one function, so the grid paints a hundred cards in one
// widget without a widget per card; the widget is for a single card (tests,
// previews). A colour string that does not parse paints magenta.

#include "TalvoCore/Themes/Theme.h"

#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

class ThemeCard : public QWidget {
    Q_OBJECT
public:
    inline static constexpr int kPreviewHeight = 84;
    inline static constexpr int kStripHeight = 6;
    inline static constexpr int kMinimumWidth = 200;

    ThemeCard(TalvoCore::Themes::Theme theme, std::optional<QString> badge, bool selected, QWidget* parent = nullptr);

    void setBadge(std::optional<QString> badge);
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /// The card's height: preview, strip and caption (the caption follows the font metrics).
    static int cardHeight();
    /// Paints the card into `rect` with the window's palette `palette`.
    static void paint(QPainter& painter, const QRectF& rect, const TalvoCore::Themes::Theme& theme,
                      const std::optional<QString>& badge, bool selected, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TalvoCore::Themes::Theme m_theme;
    std::optional<QString> m_badge;
    bool m_selected;
};
