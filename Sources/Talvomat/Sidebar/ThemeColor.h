#pragma once

// A theme's colour text as a QColor: magenta when it does not parse, so a
// broken theme shows where it is broken.

#include <QColor>

#include <string_view>

QColor themeColor(std::string_view text);
