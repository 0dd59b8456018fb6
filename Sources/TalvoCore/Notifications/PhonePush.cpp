/*
 * Decides whether a session state deserves a phone push and builds the POST request for it,
 * without sending anything. shouldSend weighs the configuration, the state and the idle time.
 * request cleans the typed server and topic, checks the resulting address with isValidUrl and puts
 * the message into a JSON body; it does not repeat the state and idle tests, so a caller has to
 * ask shouldSend first. The URL check goes from scheme to characters to authority and stops at the
 * first failure. Apart from the one-time libsodium start in randomTopic, no state is kept between
 * calls.
 */
#include "Notifications/PhonePush.h"

#include "Json/Json.h"
#include "Support/HexDigit.h"
#include "Text/Unicode.h"

#include <algorithm>
#include <sodium.h>
#include <unicode/uchar.h>

namespace TalvoCore::Notifications::PhonePush {

namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return Support::hexDigit(c) >= 0; }

// Characters RFC 3986 allows nowhere in a URL, besides blanks and controls.
bool isForbiddenAscii(char c) { return std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos; }

bool isValidScheme(std::string_view scheme)
{
    if (scheme.empty() || !isAsciiAlpha(scheme.front()))
        return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
    });
}

// Everything after the scheme: printable ASCII but the forbidden few, %HH
// escapes, and non-ASCII characters other than blanks and controls (an
// internationalised host name).
bool hasValidCharacters(std::string_view rest)
{
    // Broken UTF-8 is refused first, because the second loop below decodes the text into code
    // points.
    if (!Text::isValidUtf8(rest))
        return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(rest[i]);
        if (c == '%') {
            // Both digits must exist before they are read: in "%4" at the end of the text, i + 2
            // equals the size and the escape is refused.
            if (i + 2 >= rest.size() || !isHexDigit(rest[i + 1]) || !isHexDigit(rest[i + 2]))
                return false;
            i += 2;
        } else if (c <= 0x20 || c == 0x7F || (c < 0x80 && isForbiddenAscii(static_cast<char>(c)))) {
            return false;
        }
    }
    // The byte loop lets bytes from 0x80 up pass, since one byte says nothing about its character.
    // Here whole characters are judged, so a no-break space (U+00A0) is refused.
    for (char32_t point : Text::toCodePoints(rest)) {
        const auto p = static_cast<UChar32>(point);
        if (point >= 0x80 && (u_isUWhiteSpace(p) || u_charType(p) == U_CONTROL_CHAR))
            return false;
    }
    return true;
}

// An authority needs a host; a port, when given, is digits.
bool hasValidAuthority(std::string_view authority)
{
    // User information is dropped up to the last '@', so the colon in "user:pw@host" is not taken
    // for the start of a port.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
        // A bracketed address holds colons of its own, so the port is looked for after ']':
        // "[::1]:8080" gives host "[::1]" and port ":8080". Empty brackets are refused.
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1)
            return false;
        port = host.substr(close + 1);
        if (!port.empty() && !port.starts_with(':'))
            return false;
        host = host.substr(0, close + 1);
    } else if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    if (host.empty())
        return false;
    // The port still carries its colon here. "host:" leaves an empty port, which passes, as all_of
    // is true for an empty range.
    if (!port.empty())
        port.remove_prefix(1);
    return std::all_of(port.begin(), port.end(), isAsciiDigit);
}

std::string normalisedServer(const std::string& configured)
{
    std::string server = Text::trimWhitespaceAndNewlines(configured);
    if (server.empty())
        server = defaultServer;
    if (server.find("://") == std::string::npos)
        server = "https://" + server;
    while (server.ends_with('/'))
        server.pop_back();
    return server;
}

} // namespace

bool isValidUrl(std::string_view url)
{
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || !isValidScheme(url.substr(0, colon)))
        return false;
    const std::string_view rest = url.substr(colon + 1);
    if (!hasValidCharacters(rest))
        return false;
    if (!rest.starts_with("//")) {
        // "https:" alone (a server typed as "https://") names no server.
        const std::string scheme = Text::lowercased(url.substr(0, colon));
        return scheme != "http" && scheme != "https";
    }
    const std::string_view afterSlashes = rest.substr(2);
    // The authority ends at the first '/', '?' or '#'. Without one, find_first_of gives npos and
    // substr takes the whole remainder.
    return hasValidAuthority(afterSlashes.substr(0, afterSlashes.find_first_of("/?#")));
}

bool shouldSend(const Workspace::SessionState& to, const PhonePushConfig& config, double idleSeconds)
{
    if (!config.enabled())
        return false;
    const bool qualifies = to.is<Workspace::SessionState::Waiting>()
        || (to.is<Workspace::SessionState::Done>() && config.alsoDone);
    if (!qualifies)
        return false;
    // Converting to double before multiplying keeps a huge minute count from overflowing the
    // integer. 5 minutes give 300 seconds; a negative setting counts as 0, so an idle time of 0 is
    // enough.
    const double minimum = static_cast<double>(std::max<std::int64_t>(config.idleMinutes, 0)) * 60.0;
    return idleSeconds >= minimum;
}

std::optional<HttpRequest> request(const PhonePushConfig& config, std::string_view title, std::string_view message,
                                   bool waiting)
{
    const std::string server = normalisedServer(config.server);
    const std::string topic = Text::trimSpacesAndTabs(config.topic);
    // The topic is trimmed as in PhonePushConfig::enabled, so both agree on what blank means.
    if (topic.empty() || !isValidUrl(server))
        return std::nullopt;
    Json::Value body = {
        {"topic", topic},
        {"title", std::string(title)},
        {"message", message.empty() ? std::string(waiting ? "Czeka na Ciebie" : "Gotowe") : std::string(message)},
        {"priority", waiting ? 4 : 3},
        {"tags", Json::Value::array({waiting ? "hourglass_flowing_sand" : "white_check_mark"})},
    };
    HttpRequest http;
    http.method = "POST";
    http.url = server;
    http.headers = {{"Content-Type", "application/json"}};
    http.body = Json::compact(body);
    http.timeoutSeconds = 15;
    return http;
}

std::string randomTopic()
{
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    // A function-local static runs the initialisation once, even when several threads make their
    // first call together.
    static const bool ready = sodium_init() >= 0;
    (void)ready; // randombytes_uniform seeds itself even if the call above failed
    std::string topic = "talvomat-";
    // randombytes_uniform picks each of the 36 characters with equal chance, which a plain
    // remainder would not; 20 of them give about 103 bits.
    for (int i = 0; i < 20; ++i)
        topic.push_back(kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))]);
    return topic;
}

} // namespace TalvoCore::Notifications::PhonePush
