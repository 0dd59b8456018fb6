#pragma once

// The read-only view of a file session's file: an image, highlighted text
// with line numbers, the file's git changes, or a message. Reading, decoding,
// highlighting and finding the lines run on a pool thread; a result that is
// no longer the newest load is dropped. The file is watched and reloaded 0.2 s after the
// last change, keeping the scroll position.

#include "TalvoServices/NativeFileWatcher.h"
#include "TalvoViews/Preview/FilePreviewContent.h"

#include <QColor>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Preferences;
class QLabel;
class QPushButton;
class QStackedLayout;
class PreviewTextView;
struct PreviewLines;
class PreviewImage;
class PreviewHighlighter;

namespace TalvoCore::Themes {
struct TerminalPalette;
}

struct PreviewColors {
    QColor foreground{0xd4, 0xd4, 0xd4};
    /// What the text is drawn on: the terminal's background in a pane.
    QColor background{0x1e, 0x1e, 0x1e};
    QColor selection{0x26, 0x4f, 0x78};
    /// Only the entries the palette has; a missing one reads as foreground.
    std::vector<QColor> ansi;

    static PreviewColors fromPalette(const TalvoCore::Themes::TerminalPalette& palette);
    QColor ansiOr(std::size_t index) const { return index < ansi.size() ? ansi[index] : foreground; }
    /// Entry `index` as text on `behind` (the background when not given):
    /// the terminal's marks are meant for a terminal, and several themes' green
    /// and red stay under 3:1 on their own background, so they are taken
    /// toward the foreground just far enough to read as text (and on toward
    /// black or white where the foreground falls short).
    QColor readableAnsi(std::size_t index, std::optional<QColor> behind = std::nullopt) const;
};

class FilePreviewView : public QWidget {
    Q_OBJECT

public:
    using Revealer = std::function<void(const QString& path)>;
    using Loader = std::function<FilePreviewContent::Content(const QString& path)>;

    /// Text shows in the terminal font of `preferences`, as it is when shown.
    explicit FilePreviewView(const Preferences& preferences, QWidget* parent = nullptr);
    ~FilePreviewView() override;

    /// Reloads every time, also for the same path and flag.
    void showFile(const QString& path, bool diff);
    /// Keeps the scroll position.
    void setColors(const PreviewColors& colors);

    void setRevealer(Revealer revealer) { m_revealer = std::move(revealer); }
    void setLoaders(Loader file, Loader diff);

    // What is shown, for tests and the pane.
    enum class Shown { Nothing, Text, Image, Message };
    Shown shown() const;
    QString messageText() const;
    bool revealShown() const;
    QString plainText() const;
    QWidget* textWidget() const;
    /// Line numbers as the ruler writes them for the visible lines.
    QStringList visibleLineNumbers() const;

signals:
    /// A load's result was applied (tests wait for it).
    void loaded();

private:
    void load(bool keepScroll);
    void apply(const FilePreviewContent::Content& content, const std::shared_ptr<const PreviewLines>& lines, bool keepScroll);
    void watch(int attempt);
    void scheduleReload();
    void showMessage(const QString& text, bool reveal);

    const Preferences& m_preferences;
    QStackedLayout* m_stack = nullptr;
    PreviewTextView* m_text = nullptr;
    PreviewImage* m_image = nullptr;
    QWidget* m_messagePage = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_reveal = nullptr;
    std::unique_ptr<PreviewHighlighter> m_highlighter;

    PreviewColors m_colors;
    std::optional<QString> m_path;
    bool m_diffMode = false;
    quint64 m_run = 0;
    NativeFileWatcher m_watcher;
    std::optional<QString> m_watchedPath;
    QTimer m_reloadTimer;
    Revealer m_revealer;
    Loader m_fileLoader;
    Loader m_diffLoader;
};
