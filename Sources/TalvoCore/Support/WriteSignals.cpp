/*
 * Sets both signals to ignored for the whole process, every thread included.
 */
#include "TalvoCore/Support/WriteSignals.h"

#include <csignal>

namespace TalvoCore::Support {

void ignoreWriteSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace TalvoCore::Support
