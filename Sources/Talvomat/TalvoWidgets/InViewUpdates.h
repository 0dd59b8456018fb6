#pragma once

// A widget shown in a shown parent asks, for itself and each of its parts,
// for a paint of its whole area at the next turn, wherever it stands by then.
// Qt looks at every such widget in the next paint, each against all its
// siblings, also when it lies far outside the window: a column of many new
// rows in a scroll area cost rows × rows there. Only what can be seen needs
// that paint; what comes into view later is painted as it does (a scroll or
// a move into view asks for it).

class QWidget;

/// Drops the shown paint of `widget` and of every part it has now (windows
/// such as its menus aside) while `widget` lies outside its window's view.
void askShownPaintsInViewOnly(QWidget* widget);
