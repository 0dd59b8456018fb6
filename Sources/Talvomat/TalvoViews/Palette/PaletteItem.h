#pragma once

#include <QString>

#include <functional>

/// One row of the command palette: what the user can jump to or run.
struct PaletteItem {
    /// Which source made the item; selects its row's symbol.
    enum class Kind { Session, Action, Theme, Resume };

    /// Unique within one opening: "s-", "a-", "t-" or "resume-" and the identity of what it stands for.
    QString id;
    Kind kind = Kind::Action;
    QString title;
    QString subtitle;
    /// The menu command's live key sequence as text; empty for every other item.
    QString shortcut;
    /// What picking the item does; runs after the palette has closed.
    std::function<void()> run;

    static QString symbol(Kind kind)
    {
        switch (kind) {
        case Kind::Session: return QStringLiteral("terminal");
        case Kind::Action: return QStringLiteral("command");
        case Kind::Theme: return QStringLiteral("paintpalette");
        case Kind::Resume: return QStringLiteral("clock.arrow.circlepath");
        }
        return {};
    }
};
