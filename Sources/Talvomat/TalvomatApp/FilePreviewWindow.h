#pragma once

// The in-app preview of a file ("Podgląd" in the file tree and the changes
// list): one shared window that keeps the last file asked for. Asked again
// while it is on screen it shows the new file in place; otherwise it comes
// to the front. The file itself is shown by the sidebar's FilePreviewView
// (images, read-only highlighted text, messages); a button opens it with its
// default application. It opens inside the screen's available area at any
// scale, and Escape closes it.

#include <QSize>
#include <QWidget>

#include <optional>

class FilePreviewView;
class Preferences;
class QLabel;
class QPushButton;
class WindowFitter;

namespace TalvoCore::Themes {
struct Theme;
}

class FilePreviewWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{760, 560};
    static constexpr QSize kMinimumSize{360, 240};

    /// Text shows in the terminal font of `preferences`.
    explicit FilePreviewWindow(const Preferences& preferences, QWidget* parent = nullptr);

    /// Shows `path`: reloads in place when the window is visible, else shows
    /// the window and brings it to the front.
    void preview(const QString& path);
    const std::optional<QString>& path() const { return m_path; }
    void setTheme(const TalvoCore::Themes::Theme& theme);

    FilePreviewView* view() const { return m_view; }
    QPushButton* openButton() const { return m_open; }
    WindowFitter* fitter() const { return m_fitter; }

private:
    WindowFitter* m_fitter = nullptr;
    FilePreviewView* m_view = nullptr;
    QLabel* m_location = nullptr;
    QPushButton* m_open = nullptr;
    std::optional<QString> m_path;
    bool m_placed = false;
};
