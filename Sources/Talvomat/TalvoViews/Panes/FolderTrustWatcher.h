#pragma once

// Watches a Claude session's raw terminal output for Claude Code's
// folder-trust question, for the pane that owns the session.
//
// While watching, every piece of output the terminal view reports is added to
// a bounded tail (cut back to its last kTailKeep bytes once it grows past
// kTailLimit); a check of the tail's last kCheckBytes is queued once per turn
// of the event loop, however many pieces arrive, and its result goes out
// through trustDialogChanged(). Deciding what to do with it (the trust button,
// the keys that answer) is the pane's business. GUI thread only.

#include "TalvoCore/Claude/ClaudePrompts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>

#include <optional>

class TalvoTerminalView;

class FolderTrustWatcher : public QObject {
    Q_OBJECT
public:
    using TrustDialog = TalvoCore::Claude::ClaudePrompts::TrustDialog;

    static constexpr qsizetype kTailLimit = 16384;
    static constexpr qsizetype kTailKeep = 8192;
    static constexpr qsizetype kCheckBytes = 4096;

    explicit FolderTrustWatcher(QObject* parent = nullptr);

    /// The view whose output is watched; a new view (a restart) replaces the
    /// old one and empties the tail. nullptr stops observing.
    void observe(TalvoTerminalView* view);
    TalvoTerminalView* view() const;

    /// Off empties the tail; a check already queued then reports nothing.
    void setWatching(bool watching);
    bool isWatching() const { return m_watching; }
    const QByteArray& tail() const { return m_tail; }

    /// Adds what the terminal shows already to the tail, for a pane that
    /// comes to a session whose output it did not see.
    void seed(QByteArrayView text) { append(text); }

    /// Checks the tail now (only while watching) and reports the result.
    void checkNow();

signals:
    /// The question as the last check found it: nullopt = no question.
    void trustDialogChanged(std::optional<TalvoCore::Claude::ClaudePrompts::TrustDialog> result);

private:
    void append(QByteArrayView bytes);

    QPointer<TalvoTerminalView> m_view;
    QMetaObject::Connection m_connection;
    bool m_watching = false;
    bool m_checkPending = false;
    QByteArray m_tail;
};
