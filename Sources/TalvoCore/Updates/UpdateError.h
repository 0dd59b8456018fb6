#pragma once

// A failed step of an update; what() is the finished Polish sentence.

#include "TalvoCore/Support/UserError.h"

namespace TalvoCore::Updates {

class UpdateError : public Support::UserError {
public:
    using Support::UserError::UserError;
};

} // namespace TalvoCore::Updates
