#pragma once

namespace TalvoCore::Support {

/// A write to a closed pipe or socket (SIGPIPE) and a write past the
/// file-size limit (SIGXFSZ, `ulimit -f`) end a process by default. Ignored,
/// the write fails instead (EPIPE, EFBIG) and the caller says why. Children
/// started through Process or the terminal get every signal back at its
/// default.
void ignoreWriteSignals();

} // namespace TalvoCore::Support
