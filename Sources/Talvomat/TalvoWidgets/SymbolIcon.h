#pragma once

// The bundled symbol images (SVG in the resources under ":/icons/<name>.svg",
// keyed by the symbol names the views use: "magnifyingglass", "sparkles",
// "terminal", …), painted in a colour of the caller's choice. Desktop icon
// themes differ and many lack these symbols, so none is taken from them.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace SymbolIcon {

/// The SVG's path in the resources; empty when no such symbol is bundled.
QString resourcePath(const QString& symbol);

/// The symbol drawn into `size` × `size` logical pixels in `color`, at the
/// device pixel ratio given. A null pixmap for an unknown symbol.
QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);

/// An icon of the symbol in `color` at the common menu and button sizes.
QIcon icon(const QString& symbol, const QColor& color);

} // namespace SymbolIcon
