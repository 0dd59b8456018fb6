#include "Support/Time.h"

#include <chrono>

namespace TalvoCore::Time {

double now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace TalvoCore::Time
