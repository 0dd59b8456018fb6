/*
 * Checks the property list reader on XML and binary input, and the import of a binary colour
 * preset. Binary input is built in memory: BinaryList collects encoded objects, hands back their
 * indexes as references, and bytes() lays them out with an offset table and a trailer. A container
 * can therefore name objects added before it, while some damaged lists name indexes in advance or
 * ones that do not exist. Broken input of both forms goes through expectRefused, which compares
 * the whole message.
 */
#include "TalvoCore/PropertyList/PropertyList.h"
#include "TalvoCore/Themes/ThemeImport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

using namespace TalvoCore;
using PropertyList::PropertyListError;
using PlistValue = PropertyList::Value;

namespace {

// Fills the string from its end: i = 0 puts the lowest byte last, so bigEndian(0x1234, 2) gives 12
// 34. Bytes that do not fit in size are dropped, and size must not exceed 8, since a 64-bit value
// cannot be shifted by 64 or more.
std::string bigEndian(std::uint64_t value, std::size_t size)
{
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[size - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// Writes the binary form from objects already encoded, with one-byte object
// references and two-byte offsets.
struct BinaryList {
    std::vector<std::string> objects;

    // Returns the position of the new object, which is its reference number. It is cut to one
    // byte, so references are unique only up to 256 objects.
    std::uint8_t add(std::string encoded)
    {
        objects.push_back(std::move(encoded));
        return static_cast<std::uint8_t>(objects.size() - 1);
    }
    // The high half of the byte is the type, the low half the count. From 15 on the low half is F
    // and the count follows as a two-byte integer: marker(0x6, 16) gives 6F 11 00 10. The count
    // must stay below 65536.
    static std::string marker(unsigned type, std::size_t count)
    {
        if (count < 15)
            return std::string(1, static_cast<char>((type << 4) | count));
        return std::string(1, static_cast<char>((type << 4) | 0x0F)) + "\x11" + bigEndian(count, 2);
    }
    std::uint8_t ascii(const std::string& text) { return add(marker(0x5, text.size()) + text); }
    std::uint8_t real(double value) { return add("\x23" + bigEndian(std::bit_cast<std::uint64_t>(value), 8)); }
    std::uint8_t integer(std::uint8_t value) { return add("\x10" + std::string(1, static_cast<char>(value))); }
    // For type 0xD the marker counts pairs while the body holds two references for each, so 36
    // references are announced as 18.
    std::uint8_t container(unsigned type, const std::vector<std::uint8_t>& references)
    {
        std::string body = marker(type, type == 0xD ? references.size() / 2 : references.size());
        for (std::uint8_t reference : references)
            body.push_back(static_cast<char>(reference));
        return add(body);
    }
    // The format wants all key references first, then the values in the same order; interleaving
    // them would pair the wrong objects.
    std::uint8_t dictionary(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& members)
    {
        std::vector<std::uint8_t> references;
        for (const auto& member : members)
            references.push_back(member.first);
        for (const auto& member : members)
            references.push_back(member.second);
        return container(0xD, references);
    }

    // Each offset is taken before its object is appended, the first being 8, just after the
    // header. The trailer has 32 bytes: six zeros, offset size 2, reference size 1, then object
    // count, top object and table offset in eight bytes each. A nonzero count replaces the true
    // number of objects, so a test can announce a larger table than the one written.
    std::string bytes(std::uint64_t top, std::uint64_t count = 0) const
    {
        std::string out = "bplist00";
        std::string table;
        for (const std::string& object : objects) {
            table += bigEndian(out.size(), 2);
            out += object;
        }
        const std::size_t tableOffset = out.size();
        out += table;
        out += std::string(6, '\0') + "\x02\x01";
        out += bigEndian(count ? count : objects.size(), 8) + bigEndian(top, 8) + bigEndian(tableOffset, 8);
        return out;
    }
};

struct RefusedCase {
    const char* name;
    const char* message;
    std::string bytes;
};

// The failure after parse is reached only when the bytes were accepted. An exception of another
// type is not caught here and fails the test.
template <std::size_t N>
void expectRefused(const RefusedCase (&cases)[N])
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PropertyList::parse(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const PropertyListError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// A body that leaves an element open runs into the closing plist tag added here, so the cut short
// row expects plist as the tag found.
std::string xml(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">"
        + body + "</plist>\n";
}

} // namespace

TEST(ThemeImportPropertyList, ReadsTheXmlForm)
{
    const PlistValue list = PropertyList::parse(xml(R"(
        <!-- komentarz -->
        <dict>
            <key>Tekst &amp; &lt;znaki&gt; &quot;&apos; &#261;&#x17C;</key><string><![CDATA[<surowe> & ]]>x</string>
            <key>Pusty</key><string/>
            <key>Liczby</key><array><integer>-42</integer><real> 0.5 </real><real>1e-3</real><integer>0x1F</integer></array>
            <key>Prawda</key><true/>
            <key>Fałsz</key><false/>
            <key>Dane</key><data>
                aGVs
                bG8=
            </data>
            <key>Data</key><date>2001-01-02T00:00:00Z</date>
            <key>Puste</key><dict/>
        </dict>)"));
    // Stops the test on a wrong shape, because the lines below index directly; keys[i] belongs to
    // items[i].
    ASSERT_EQ(list.type, PlistValue::Type::Dictionary);
    ASSERT_EQ(list.keys.size(), 8u);
    EXPECT_EQ(list.keys[0], "Tekst & <znaki> \"' ąż");
    EXPECT_EQ(list.items[0].text, "<surowe> & x");
    EXPECT_EQ(list.find("Pusty")->text, "");
    const PlistValue& numbers = *list.find("Liczby");
    ASSERT_EQ(numbers.items.size(), 4u);
    EXPECT_EQ(numbers.items[0].integer, -42);
    EXPECT_EQ(numbers.items[1].real, 0.5);
    EXPECT_EQ(numbers.items[2].real, 0.001);
    EXPECT_EQ(numbers.items[3].integer, 31);
    EXPECT_TRUE(list.find("Prawda")->boolean);
    EXPECT_EQ(list.find("Fałsz")->type, PlistValue::Type::Boolean);
    EXPECT_FALSE(list.find("Fałsz")->boolean);
    EXPECT_EQ(list.find("Dane")->text, "hello");
    // A date is kept in real as seconds since the start of 2001 in UTC, so one day later is 86400.
    EXPECT_EQ(list.find("Data")->real, 86400);
    EXPECT_EQ(list.find("Puste")->type, PlistValue::Type::Dictionary);
    EXPECT_EQ(list.find("Brak"), nullptr);
}

TEST(ThemeImportPropertyList, RefusesBrokenXmlWithPolishMessages)
{
    // The integer out of range is 2^63, one above the largest signed 64-bit value. In the trailing
    // content row the second string is added outside xml(), after the closing plist tag.
    const RefusedCase cases[] = {
        {"not a property list", "Plik nie jest listą właściwości (ani XML, ani binarną).", "kolory"},
        {"empty", "Plik nie jest listą właściwości (ani XML, ani binarną).", ""},
        {"cut short", "Lista właściwości jest uszkodzona: oczekiwano </string>, jest <plist>.",
         xml("<dict><key>a</key><string>b")},
        {"unknown element", "Lista właściwości jest uszkodzona: nieznany znacznik <colour>.",
         xml("<dict><key>a</key><colour>b</colour></dict>")},
        {"key without value", "Lista właściwości jest uszkodzona: brak wartości dla klucza „a”.",
         xml("<dict><key>a</key></dict>")},
        {"value without key", "Lista właściwości jest uszkodzona: oczekiwano <key>, jest <string>.",
         xml("<dict><string>a</string></dict>")},
        {"mismatched closing tag", "Lista właściwości jest uszkodzona: oczekiwano </string>, jest <array>.",
         xml("<array><string>a</array>")},
        {"bad real", "Lista właściwości jest uszkodzona: niepoprawna liczba „1,5”.", xml("<real>1,5</real>")},
        {"bad integer", "Lista właściwości jest uszkodzona: niepoprawna liczba całkowita „12a”.",
         xml("<integer>12a</integer>")},
        {"integer out of range", "Lista właściwości jest uszkodzona: niepoprawna liczba całkowita „9223372036854775808”.",
         xml("<integer>9223372036854775808</integer>")},
        {"unknown entity", "Lista właściwości jest uszkodzona: nieznana encja „&nbsp;”.",
         xml("<string>&nbsp;</string>")},
        {"surrogate character reference", "Lista właściwości jest uszkodzona: błędne odwołanie znakowe „&#xD800;”.",
         xml("<string>&#xD800;</string>")},
        {"bad base64", "Lista właściwości jest uszkodzona: niepoprawne dane base64.", xml("<data>ab$c</data>")},
        {"bad date", "Lista właściwości jest uszkodzona: niepoprawna data „wczoraj”.", xml("<date>wczoraj</date>")},
        {"text inside true", "Lista właściwości jest uszkodzona: treść w <true>.", xml("<true>tak</true>")},
        {"trailing content", "Lista właściwości jest uszkodzona: nadmiarowa treść po wartości.",
         xml("<string>a</string>") + "<string>b</string>"},
        {"unclosed comment", "Lista właściwości jest uszkodzona: niezamknięty komentarz.",
         "<?xml version=\"1.0\"?><!-- bez końca"},
        {"nesting too deep", "Lista właściwości jest uszkodzona: zbyt głębokie zagnieżdżenie.", xml([] {
             // The 1000 arrays are never closed, so the depth limit has to be noticed on the way
             // down, before the missing closing tags.
             std::string nested;
             for (int i = 0; i < 1000; ++i)
                 nested += "<array>";
             return nested;
         }())},
    };
    expectRefused(cases);
}

TEST(ThemeImportPropertyList, BinaryPresetImportsLikeItsXmlTwin)
{
    BinaryList list;
    const auto red = list.ascii("Red Component");
    const auto green = list.ascii("Green Component");
    const auto blue = list.ascii("Blue Component");
    // 0.5 gives 80 (127.5 rounded up), 1.2 is clamped to ff and the integer 0 gives 00, hence
    // #80ff00 below.
    const auto color = list.dictionary({{red, list.real(0.5)}, {green, list.real(1.2)}, {blue, list.integer(0)}});
    std::string utf16Key;
    for (char16_t unit : std::u16string(u"Foreground Color"))
        utf16Key += bigEndian(unit, 2);
    // Type 6 is UTF-16 and its count is in code units: 16 units take 32 bytes.
    const auto foreground = list.add(BinaryList::marker(0x6, 16) + utf16Key);
    std::vector<std::pair<std::uint8_t, std::uint8_t>> members;
    for (int i = 0; i < 16; ++i)
        members.emplace_back(list.ascii("Ansi " + std::to_string(i) + " Color"), color);
    members.emplace_back(list.ascii("Background Color"), color);
    members.emplace_back(foreground, color);
    // Eighteen members name the same colour object, so sharing must be accepted, and a count above
    // 14 needs the long marker.
    const auto top = list.dictionary(members);

    const Themes::Theme theme = Themes::ThemeImport::parse(list.bytes(top), "binarny.itermcolors");
    EXPECT_EQ(theme.terminal.background, "#80ff00");
    EXPECT_EQ(theme.terminal.foreground, "#80ff00");
    EXPECT_EQ(theme.terminal.ansi, std::vector<std::string>(16, "#80ff00"));
    EXPECT_EQ(theme.name, "binarny");
}

TEST(ThemeImportPropertyList, RefusesBrokenBinaryLists)
{
    BinaryList good;
    const auto text = good.ascii("a");
    const std::string valid = good.bytes(good.container(0xA, {text, text}));
    // Shows that the builder's output is readable and that one object may be named twice, so the
    // refusals below come from the damage.
    ASSERT_EQ(PropertyList::parse(valid).items.size(), 2u);

    BinaryList cycle;
    // The array becomes object 0 and holds reference 0, itself.
    cycle.container(0xA, {0});

    BinaryList bomb; // each array names the next fifteen times: 15^40 objects when expanded
    for (int level = 0; level < 40; ++level)
        bomb.container(0xA, std::vector<std::uint8_t>(15, static_cast<std::uint8_t>(level + 1)));
    // This is object 40, named by the last array. The bomb is expected to fail on the number of
    // objects, so its 40 levels must not trip the depth limit, while the 200 of the next list
    // must.
    bomb.ascii("x");

    BinaryList deep;
    for (int level = 0; level < 200; ++level)
        deep.container(0xA, {static_cast<std::uint8_t>(level + 1)});
    deep.ascii("x");

    BinaryList numberKey;
    // The integers become objects 0 and 1, so the dictionary is object 2, the top given below.
    numberKey.dictionary({{numberKey.integer(1), numberKey.integer(2)}});

    BinaryList longCount;
    // Announces 60000 characters but carries three.
    longCount.add(BinaryList::marker(0x5, 60000) + "abc");

    BinaryList badReference;
    badReference.container(0xA, {7});

    // The good list holds two objects, so top 9 lies outside its table and a count of 1000 exceeds
    // it. The cut trailer row drops the last five bytes, which shifts the fields of a trailer
    // located from the end of the file.
    const RefusedCase cases[] = {
        {"header only", "Lista właściwości jest uszkodzona: za krótka binarna lista.", "bplist00"},
        {"cut trailer", "Lista właściwości jest uszkodzona: błędna stopka binarnej listy.",
         valid.substr(0, valid.size() - 5)},
        {"top object outside the table", "Lista właściwości jest uszkodzona: błędna tabela obiektów.", good.bytes(9)},
        {"more objects than the table holds", "Lista właściwości jest uszkodzona: błędna tabela obiektów.",
         good.bytes(0, 1000)},
        {"array that holds itself", "Lista właściwości jest uszkodzona: zapętlone odwołania między obiektami.",
         cycle.bytes(0)},
        {"exponential sharing", "Lista właściwości jest uszkodzona: zbyt wiele obiektów.", bomb.bytes(0)},
        {"nesting too deep", "Lista właściwości jest uszkodzona: zbyt głębokie zagnieżdżenie.", deep.bytes(0)},
        {"dictionary key that is no string", "Lista właściwości jest uszkodzona: klucz słownika nie jest napisem.",
         numberKey.bytes(2)},
        {"string longer than the file", "Lista właściwości jest uszkodzona: obiekt sięga poza plik.",
         longCount.bytes(0)},
        {"reference outside the table", "Lista właściwości jest uszkodzona: odwołanie poza tabelę obiektów.",
         badReference.bytes(0)},
    };
    expectRefused(cases);
}
