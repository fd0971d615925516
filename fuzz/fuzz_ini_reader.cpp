// Any settings file content, in any encoding: the reader never fails, what it returns is valid UTF-8 of
// at most 99 characters, and what the writer sets into that content reads back exactly.
#include "IniFile.h"
#include "SettingsFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

std::size_t CodePoints(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The file's bytes as the program reads them (UTF-16 with a byte-order mark becomes
    // UTF-8); written back in their encoding, they read the same again.
    const IniFile::DecodedText decoded =
        IniFile::DecodeText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string_view content = decoded.content;
    if (decoded.encoding != IniFile::Encoding::Bytes)
        Check(IniFile::IsValidUtf8(content));
    Check(IniFile::DecodeText(IniFile::EncodeText(content, decoded.encoding)).content == content);
    size = content.size();
    using namespace SettingsFile;
    const std::string_view keys[] = {KeyLanguage, KeySwap, KeyMinimise, KeyLeft, KeyRight};

    for (const std::string_view key : keys) {
        if (const auto value = IniFile::FindValue(content, Section, key)) {
            Check(IniFile::IsValidUtf8(value->text));
            Check(CodePoints(value->text) <= IniFile::MaxValueCharacters);
            (void)DecodeChannel(*value);
        }
    }

    // The last bytes of the input choose a character text to store, so that the
    // quoting of ambiguous texts is exercised against every surrounding content.
    const std::string_view text = content.substr(size - std::min<std::size_t>(size, 3));
    const std::string character = IniFile::IsValidUtf8(text) ? std::string(text) : "x";
    const std::string left = EncodeChannel(ChannelAction::Character, character);
    const std::vector<IniFile::Entry> entries = {
        {KeyLanguage, English}, {KeySwap, Yes}, {KeyMinimise, No},
        {KeyLeft, left}, {KeyRight, "4"}};
    const std::string updated = IniFile::UpdateContent(content, Section, entries);

    // Writing the same values again changes nothing.
    Check(IniFile::UpdateContent(updated, Section, entries) == updated);
    const auto read = [&](std::string_view key) { return IniFile::FindValue(updated, Section, key); };
    Check(read(KeyLanguage) == IniFile::Value{"English", false});
    Check(read(KeySwap) == IniFile::Value{"SI", false});
    Check(read(KeyMinimise) == IniFile::Value{"NO", false});
    Check(read(KeyRight) == IniFile::Value{"4", false});
    const auto back = read(KeyLeft);
    Check(back.has_value());
    const auto choice = DecodeChannel(*back);
    if (character.empty()) {
        Check(!choice.has_value()); // an empty field is stored as ClickNormal's "0"
        return 0;
    }
    // A line break or NUL in a character is dropped on writing; nothing to compare then.
    if (character.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return 0;
    Check(choice.has_value() && choice->action == ChannelAction::Character &&
          choice->text == character);
    return 0;
}
