// Entry of talvomat-hook; the modes live in HookCommand.

#include "TalvomatHook/HookCommand.h"

#include <csignal>

int main(int argc, char** argv)
{
    // A status line written to a reader that has gone must not end the
    // program with a signal instead of status 0.
    ::signal(SIGPIPE, SIG_IGN);
    try {
        TalvomatHook::run(argc, argv);
    } catch (...) {
        // Nothing may reach Claude Code: no message, no status.
    }
    return 0;
}
