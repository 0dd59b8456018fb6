/*
 * Turns inotify events into fileChanged signals, a batch at a time. addPath fills a table from
 * watch descriptor to path; the socket notifier, the rest timer and takeWaiting all lead to
 * tellWaiting, which drains the descriptor, looks each event up in that table and emits the
 * changes, then batchTold. With a rest set, notifier and timer take turns at waking the thread. A
 * receiver may change the watches or delete the object during an emit, so members are touched
 * afterwards only once a QPointer has been checked.
 */
#include "TalvoServices/NativeFileWatcher.h"

#include "TalvoServices/NativePath.h"

#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t kFolderEvents = kFileEvents | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

} // namespace

NativeFileWatcher::NativeFileWatcher(QObject* parent)
    : QObject(parent)
    , m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd) {
        m_notifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &NativeFileWatcher::readEvents);
    }
    m_rest.setSingleShot(true);
    connect(&m_rest, &QTimer::timeout, this, &NativeFileWatcher::restEnded);
}

NativeFileWatcher::~NativeFileWatcher() = default;

bool NativeFileWatcher::addPath(const QString& path)
{
    if (!m_fd || path.isEmpty())
        return false;
    const QByteArray bytes = NativePath::encode(path);
    struct stat st {};
    if (::stat(bytes.constData(), &st) != 0)
        return false;
    // An inode already watched gives back its old descriptor, so setting up an unchanged path
    // again only rewrites its row, while a replaced file gets a new descriptor and a second row.
    const int wd = ::inotify_add_watch(m_fd.get(), bytes.constData(), S_ISDIR(st.st_mode) ? kFolderEvents : kFileEvents);
    if (wd < 0)
        return false;
    m_paths.insert(wd, path);
    return true;
}

void NativeFileWatcher::removePaths(const QStringList& paths)
{
    for (auto it = m_paths.begin(); it != m_paths.end();) {
        if (paths.contains(it.value())) {
            ::inotify_rm_watch(m_fd.get(), it.key());
            // The row goes at once, so events still queued for this watch, its closing IN_IGNORED
            // among them, find no path in tellWaiting and are skipped.
            it = m_paths.erase(it);
        } else {
            ++it;
        }
    }
}

QStringList NativeFileWatcher::files() const
{
    // A path set up again over a replaced file has two watches until the
    // old file's is dropped.
    QStringList paths = m_paths.values();
    paths.removeDuplicates();
    return paths;
}

bool NativeFileWatcher::watches(const QString& path) const
{
    for (const QString& watched : m_paths)
        if (watched == path)
            return true;
    return false;
}

void NativeFileWatcher::setRest(int milliseconds)
{
    m_rest.setInterval(std::max(0, milliseconds));
}

void NativeFileWatcher::takeWaiting()
{
    if (m_fd)
        tellAndRest();
}

void NativeFileWatcher::readEvents()
{
    tellAndRest();
}

bool NativeFileWatcher::tellAndRest()
{
    // A receiver may delete the watcher.
    const QPointer<NativeFileWatcher> alive(this);
    const bool told = tellWaiting();
    // alive comes first: the interval is a member and may be gone after the signals.
    if (!alive || !told || m_rest.interval() == 0)
        return false;
    // Events arriving now keep the descriptor readable, so an enabled notifier would fire again at
    // once; restEnded enables it after a rest that brought nothing.
    m_notifier->setEnabled(false);
    m_rest.start();
    return true;
}

void NativeFileWatcher::restEnded()
{
    // Changes came during the rest: another rest after them. None: listening
    // again (an event coming meanwhile leaves the descriptor readable).
    const QPointer<NativeFileWatcher> alive(this);
    const bool told = tellWaiting();
    if (!alive)
        return;
    if (told)
        m_rest.start();
    else
        m_notifier->setEnabled(true);
}

bool NativeFileWatcher::tellWaiting()
{
    // Sixteen events with the longest possible name fit, so a read never fails because the next
    // event is too large.
    alignas(struct inotify_event) char buffer[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
    QList<QPair<QString, QByteArray>> changes;
    for (;;) {
        const ssize_t length = ::read(m_fd.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        // The descriptor is non-blocking, so an empty queue ends the loop with EAGAIN instead of
        // holding the thread.
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            const auto found = m_paths.constFind(event->wd);
            if (found == m_paths.constEnd())
                continue;
            // A copy, because the IN_IGNORED branch removes the row that found points to and still
            // needs the path.
            const QString path = found.value();
            if (event->mask & IN_IGNORED) {
                // The system dropped the watch: the file is gone.
                m_paths.remove(event->wd);
                changes.append({path, QByteArray()});
                continue;
            }
            const QByteArray name = event->len ? QByteArray(event->name, static_cast<qsizetype>(::strnlen(event->name, event->len)))
                                               : QByteArray();
            // Three writes to one file within a batch are told once; entries "a" and "b" of one
            // folder are told separately.
            if (!changes.contains(qMakePair(path, name)))
                changes.append({path, name});
        }
    }
    // Told after the reading: a receiver may set up watches again.
    if (changes.isEmpty())
        return false;
    const QPointer<NativeFileWatcher> alive(this);
    for (const auto& [path, name] : changes) {
        emit fileChanged(path, name);
        // True although the object is gone: both callers test their own QPointer before they use
        // the result.
        if (!alive)
            return true;
    }
    emit batchTold();
    return true;
}
