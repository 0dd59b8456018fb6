#pragma once

// Showing a file in the file manager, opening it with its default
// application, and opening links from outside, behind one injectable service
// so tests can record instead of launching programs. A reveal never opens the
// file itself; opening an executable or a .desktop file (which would run a
// program) asks first. The rule for which links from outside open (the
// terminal's, the chat's, a marketplace's) is here and nowhere else.

#include <QString>

class QUrl;

class Opener {
public:
    virtual ~Opener() = default;
    /// The file manager with the item selected (FileManager1.ShowItems), else its folder.
    virtual void reveal(const QString& path) = 0;
    /// The default application (a folder: the file manager, and a message when none
    /// answers); false when nothing was opened (declined or failed).
    virtual bool openWithDefault(const QString& path) = 0;
    /// Which links from outside may open: web links, and in the chat mail
    /// addresses too.
    enum class Links { Web, WebAndMail };
    /// A link from outside in the browser (or the mail program), when
    /// isOpenable() allows it; false for anything else, which is not opened.
    bool openLink(const QUrl& url, Links allowed = Links::Web);

    /// http and https with a host; with WebAndMail also mailto with an address.
    static bool isOpenable(const QUrl& url, Links allowed);
    static bool isWebLink(const QUrl& url) { return isOpenable(url, Links::Web); }

protected:
    /// Hands a link that passed the rule to the desktop.
    virtual bool browse(const QUrl& url);
};

/// The opener in use: the desktop's unless a test has put its own in place.
Opener& opener();
/// Puts `replacement` in place (not owned); nullptr puts the desktop's back.
void setOpener(Opener* replacement);
