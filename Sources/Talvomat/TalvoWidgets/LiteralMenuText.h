#pragma once

// A menu item, tab or button title made of text from outside the program (a
// theme's or file's name, a link): Qt reads "&" there as the mark of a
// keyboard accelerator and hides it, so "R&D" would show as "RD".

#include <QString>

QString literalMenuText(QString text);
