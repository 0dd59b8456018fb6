/*
 * Keeps one shared trust record that install() creates, accept() adds to and git's trust check
 * consults, so an answer given in a pane counts for later git calls.
 */
#include "TalvoServices/RepositoryTrust.h"

#include "TalvoCore/Claude/FolderTrust.h"
#include "TalvoCore/Git/Git.h"
#include "TalvoCore/Support/Environment.h"
#include "TalvoCore/Support/HomeFolder.h"

#include <memory>
#include <mutex>

namespace RepositoryTrust {

namespace {

struct Shared {
    std::mutex mutex;
    std::shared_ptr<TalvoCore::Claude::FolderTrust> trust;
};

Shared& shared()
{
    static Shared instance;
    return instance;
}

// Returns a copy of the pointer, so the mutex is held only for the copy and the record survives a
// later install().
std::shared_ptr<TalvoCore::Claude::FolderTrust> current()
{
    std::lock_guard lock(shared().mutex);
    return shared().trust;
}

} // namespace

void install()
{
    auto trust = std::make_shared<TalvoCore::Claude::FolderTrust>(
        TalvoCore::Claude::FolderTrust::configFile(TalvoCore::Support::currentEnvironment()),
        TalvoCore::Support::userHomeFolder());
    {
        std::lock_guard lock(shared().mutex);
        shared().trust = trust;
    }
    // Git calls run on pool threads; the record is shared with them.
    TalvoCore::Git::setTrustCheck([trust](const std::string& folder) { return trust->isTrusted(folder); });
}

void accept(const std::string& folder)
{
    // Before install() there is no record, and the answer is dropped.
    if (auto trust = current())
        trust->accept(folder);
}

bool isTrusted(const std::string& folder)
{
    return TalvoCore::Git::isTrusted(folder);
}

} // namespace RepositoryTrust
