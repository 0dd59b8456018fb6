#pragma once

#include <cstdlib>
#include <string>

#include <stdlib.h>

/// A private folder under /tmp for one fuzzing process, made at the first call.
inline const std::string& scratchFolder()
{
    static const std::string path = [] {
        char folder[] = "/tmp/talvo-fuzz-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        return std::string(folder);
    }();
    return path;
}
