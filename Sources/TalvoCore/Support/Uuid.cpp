#include "TalvoCore/Support/Uuid.h"

#include "TalvoCore/Support/HexDigit.h"

#include <sodium.h>

namespace TalvoCore::Support {

Uuid Uuid::random()
{
    Uuid uuid;
    // randombytes_buf initialises libsodium's generator itself when needed.
    randombytes_buf(uuid.bytes.data(), uuid.bytes.size());
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    // Where each byte's two digits stand (a workspace file holds tens of
    // thousands of ids, all read at the start).
    static constexpr std::uint8_t kDigitsAt[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    // Each character's value from a table: random digits and letters would
    // make the comparisons' branches miss half the time.
    static constexpr auto kValues = [] {
        std::array<std::int8_t, 256> values{};
        for (int c = 0; c < 256; ++c)
            values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(hexDigit(static_cast<char>(c)));
        return values;
    }();
    Uuid uuid;
    int invalid = 0;
    for (std::size_t byte = 0; byte < 16; ++byte) {
        const int high = kValues[static_cast<unsigned char>(text[kDigitsAt[byte]])];
        const int low = kValues[static_cast<unsigned char>(text[kDigitsAt[byte] + 1])];
        invalid |= high | low; // negative once any is not a digit
        uuid.bytes[byte] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (invalid < 0)
        return std::nullopt;
    return uuid;
}

std::string Uuid::text() const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

bool Uuid::isNil() const
{
    for (auto b : bytes)
        if (b != 0)
            return false;
    return true;
}

} // namespace TalvoCore::Support
