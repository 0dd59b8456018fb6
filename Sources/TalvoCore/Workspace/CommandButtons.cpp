/*
 * Supplies the preset buttons, tidies a button list for storage and builds the text typed into a
 * shell.
 */
#include "TalvoCore/Workspace/CommandButtons.h"

#include "TalvoCore/Text/Unicode.h"

namespace TalvoCore::Workspace::CommandButtons {

const std::vector<CommandButton>& presets()
{
    static const std::vector<CommandButton> kPresets = {
        {Support::Uuid::random(), "Puść testy",
         "Puść testy projektu i napisz krótko, co przechodzi, a co nie (z kodem wyjścia).",
         CommandButton::Target::Claude},
        {Support::Uuid::random(), "Commit",
         "Zrób commit swoich zmian z krótkim opisem po polsku — tylko pliki, które zmieniłeś w tej sesji.",
         CommandButton::Target::Claude},
        {Support::Uuid::random(), "KROK 6", "Zrób KROK 6: wpis w dzienniku dnia i wniosek w wnioski/<temat>.md.",
         CommandButton::Target::Claude},
        {Support::Uuid::random(), "git status", "git status --short", CommandButton::Target::Shell},
    };
    return kPresets;
}

CommandButton fromPreset(const CommandButton& preset)
{
    CommandButton copy = preset;
    // Presets keep their ids for the whole run, so without a new id the same preset added twice
    // would give two buttons with one id.
    copy.id = Support::Uuid::random();
    return copy;
}

std::vector<CommandButton> cleaned(const std::vector<CommandButton>& buttons)
{
    std::vector<CommandButton> result;
    for (const CommandButton& button : buttons) {
        // The limit counts kept buttons, not read ones: of 13 buttons with one blank, all 12 valid
        // ones stay.
        if (result.size() == kMaxButtons)
            break;
        if (!button.isValid())
            continue;
        // Copying first carries the id and target over unchanged.
        CommandButton kept = button;
        kept.name = Text::prefixCharacters(Text::trimWhitespaceAndNewlines(button.name), kMaxNameCharacters);
        kept.text = Text::trimWhitespaceAndNewlines(button.text);
        result.push_back(std::move(kept));
    }
    return result;
}

std::string shellPayload(std::string_view text)
{
    // The carriage return stands for the Enter key; trimming first keeps a trailing line break
    // from submitting an extra line.
    return Text::trimWhitespaceAndNewlines(text) + "\r";
}

} // namespace TalvoCore::Workspace::CommandButtons
