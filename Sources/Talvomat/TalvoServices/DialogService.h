#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QIcon;
class QWidget;

/// One alert or question. Texts are shown as plain text: they may hold file names or tool output.
struct DialogAlert {
    enum class Style { Information, Warning, Critical };

    QString title;       ///< the message text
    QString info;        ///< the informative text under it; empty: none
    QStringList buttons; ///< in order, the first is the default; empty: one "OK"
    Style style = Style::Warning;
    int defaultButton = 0; ///< the button Return answers
    int escapeButton = -1; ///< the button Esc answers; -1: the last
};

/// A one-line text prompt: the confirming button, then "Anuluj".
struct DialogTextPrompt {
    QString title;
    QString info;
    QString value;
    QString placeholder;
    QString button;
};

struct DialogFileChoice {
    QString caption;
    QString directory;     ///< where the chooser starts; empty: the home folder
    bool folder = false;   ///< one folder instead of files
    bool multiple = false; ///< several files
};

/// The program's icon, as informing alerts show it.
QIcon programIcon();

/// Every alert, question, text prompt and file chooser of the application goes through the one
/// service in use, so that headless tests can script the answers.
class DialogService {
public:
    virtual ~DialogService() = default;

    /// Application-modal. Returns the index of the chosen button, or -1 when the alert was dismissed.
    virtual int alert(QWidget* parent, const DialogAlert& alert) = 0;

    /// Window-modal on `window` when there is one, else application-modal. `done` runs after this
    /// call has returned, with the index of the chosen button or -1; never when `window` is gone by then.
    virtual void question(QWidget* window, const DialogAlert& alert, std::function<void(int button)> done) = 0;

    /// Like `question`; `done` runs only when the user confirms, with the text as typed (not trimmed).
    virtual void prompt(QWidget* window, const DialogTextPrompt& prompt, std::function<void(const QString& text)> done) = 0;

    /// Application-modal. The chosen paths; empty when cancelled.
    virtual QStringList choosePaths(QWidget* parent, const DialogFileChoice& choice) = 0;
};

/// The service in use: Qt's dialogs unless a test has put its own in place.
DialogService& dialogService();

/// Puts `service` in place (not owned); nullptr puts Qt's dialogs back.
void setDialogService(DialogService* service);
