#pragma once

// A ready-to-send HTTP request as a plain value. The core never talks to the
// network; the application maps this onto its own network stack.

#include <string>
#include <utility>
#include <vector>

namespace TalvoCore::Notifications {

struct HttpRequest {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeoutSeconds = 60;

    bool operator==(const HttpRequest&) const = default;
};

} // namespace TalvoCore::Notifications
