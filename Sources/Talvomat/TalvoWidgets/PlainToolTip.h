#pragma once

// A tool tip for text from outside the program (titles of conversations,
// file names): Qt guesses rich text from the first tag it sees, so such text
// is escaped and handed over as rich text that shows it exactly as it is, on
// one line per line of the text.

#include <QString>

QString plainToolTip(const QString& text);
