#pragma once

// A failed step of an update; what() is the finished Polish sentence.

#include <stdexcept>
#include <string>

namespace TalvoCore::Updates {

class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace TalvoCore::Updates
