/*
 * Collects terminal output in a bounded tail and checks it later in the event loop, with
 * m_checkPending keeping a second check from being queued.
 */
#include "TalvoViews/Panes/FolderTrustWatcher.h"

#include "TalvoTerminal/TalvoTerminalView.h"

#include <QString>

FolderTrustWatcher::FolderTrustWatcher(QObject* parent)
    : QObject(parent)
{
}

TalvoTerminalView* FolderTrustWatcher::view() const
{
    return m_view;
}

void FolderTrustWatcher::observe(TalvoTerminalView* view)
{
    disconnect(m_connection);
    m_view = view;
    m_tail.clear();
    // The bytes are a view that owns nothing, so they must be copied during the signal, not after
    // it.
    if (view)
        m_connection = connect(view, &TalvoTerminalView::outputReceived, this, &FolderTrustWatcher::append,
                               Qt::DirectConnection);
}

void FolderTrustWatcher::setWatching(bool watching)
{
    m_watching = watching;
    if (!watching)
        m_tail.clear();
}

void FolderTrustWatcher::append(QByteArrayView bytes)
{
    if (!m_watching)
        return;
    m_tail.append(bytes);
    // At 16385 bytes the first 8193 go and 8192 stay.
    if (m_tail.size() > kTailLimit)
        m_tail.remove(0, m_tail.size() - kTailKeep);
    if (m_checkPending)
        return;
    m_checkPending = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared first, so output arriving during the check can queue another.
        m_checkPending = false;
        checkNow();
    }, Qt::QueuedConnection);
}

void FolderTrustWatcher::checkNow()
{
    if (!m_watching)
        return;
    // Invalid UTF-8 (a character cut at the start of the tail) is replaced,
    // never rejected.
    const std::string text = QString::fromUtf8(m_tail.right(kCheckBytes)).toStdString();
    emit trustDialogChanged(TalvoCore::Claude::ClaudePrompts::trustDialog(text));
}
