#include "TalvoViews/Sidebar/BranchWatcher.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Git/Head.h"
#include "TalvoServices/NativePath.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoWidgets/FittedLabel.h"

namespace {

// HEAD is one line; a ref name is short.
constexpr std::uint64_t kLargestHead = 4096;
// A checkout writes HEAD.lock, then renames it: one read after the burst.
constexpr int kSettleMs = 50;

} // namespace

BranchWatcher::BranchWatcher(QObject* parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &BranchWatcher::reread);
    connect(&m_watcher, &NativeFileWatcher::fileChanged, this, [this](const QString&, const QByteArray& name) {
        if (name.isEmpty() || name == "HEAD")
            m_settle.start();
    });
}

void BranchWatcher::setFolder(const std::optional<QString>& folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    reread();
}

void BranchWatcher::reread()
{
    std::optional<QString> headFile;
    std::optional<QString> branch;
    if (m_folder) {
        auto head = TalvoCore::Git::headFile(NativePath::encodeStd(*m_folder));
        // A repository at the home folder is never shown, as in the changes.
        if (head && head->top != TalvoCore::Support::homeFolder()) {
            headFile = NativePath::decode(head->file);
            if (auto contents = TalvoCore::Files::readFile(head->file, kLargestHead))
                if (auto name = TalvoCore::Git::branchInHead(*contents))
                    branch = NativePath::decode(*name);
        }
    }
    // The folder that holds HEAD is watched; a watch the system dropped (the
    // folder went) or a new repository is set up again here.
    const QString folder = headFile ? headFile->left(headFile->lastIndexOf(QLatin1Char('/'))) : QString();
    if (headFile != m_headFile || (headFile && !m_watcher.files().contains(folder))) {
        if (!m_watcher.files().isEmpty())
            m_watcher.removePaths(m_watcher.files());
        if (headFile)
            m_watcher.addPath(folder);
    }
    const bool changed = headFile != m_headFile || branch != m_branch;
    m_headFile = std::move(headFile);
    m_branch = std::move(branch);
    if (changed)
        emit branchChanged();
}

void showBranch(FittedLabel* label, const BranchWatcher* source, std::optional<QString> listed)
{
    if (source && source->knowsHead())
        listed = source->branch();
    label->setVisible(listed.has_value());
    label->setFullText(QStringLiteral("⎇ ") + NativePath::shown(listed.value_or(QString())), listed.value_or(QString()));
}
