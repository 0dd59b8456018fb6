#pragma once

// Accessible names for controls that show a symbol instead of words: a
// button is named by the words of its tool tip, and a search field's clear
// button is named for what it does.

#include <QString>

class QAbstractButton;
class QLineEdit;

/// A tool tip's words: as plain text, without a key combination in
/// parentheses at the end (a screen reader gets the words, and the tip still
/// shows the key).
QString toolTipWords(const QString& toolTip);

/// Names `button` by its tool tip's words, now and whenever the tip changes.
void nameByToolTip(QAbstractButton* button);

/// Names the clear button of `field` "Wyczyść" (it has none until
/// setClearButtonEnabled(true)).
void nameClearButton(QLineEdit* field);
