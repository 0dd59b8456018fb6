/*
 * Gives each kind of worktree failure its Polish sentence. The constructor renders that sentence
 * for the base class and also keeps the typed reason, so callers can branch on the cause instead
 * of on the text.
 */
#include "TalvoCore/Git/WorktreeError.h"

namespace TalvoCore::Git {

namespace {

// Merges several lambdas into one callable, so std::visit picks the handler by the alternative's
// type. An alternative of Reason that no handler accepts stops the build.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

// The base class is initialised before m_reason, so describe() still reads the reason before it is
// moved from.
WorktreeError::WorktreeError(Reason reason) : Support::UserError(describe(reason)), m_reason(std::move(reason)) {}

std::string WorktreeError::describe(const Reason& reason)
{
    return std::visit(
        Overloaded{
            [](const Git& git) { return git.text; },
            [](const Conflict& conflict) {
                std::string text = "Te same miejsca zmieniono w obu gałęziach — scalenie przerwane, nic nie zostało "
                                   "zmienione.\nPliki: ";
                for (std::size_t i = 0; i < conflict.files.size(); ++i)
                    text += (i ? ", " : "") + conflict.files[i];
                return text;
            },
            [](const MainDirty& dirty) {
                return "W głównym folderze są niezapisane zmiany, które scalenie by nadpisało.\n" + dirty.text;
            },
            [](const NotRepo&) { return std::string("Ten folder nie jest repozytorium git."); },
            [](const NoCommits&) {
                return std::string("Repozytorium nie ma jeszcze żadnego commita — najpierw zrób pierwszy commit.");
            },
        },
        reason);
}

} // namespace TalvoCore::Git
