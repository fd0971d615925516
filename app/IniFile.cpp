/*
 * Looks up and edits INI text in memory, and reads and replaces whole files on disk. Lookups and
 * edits share one path: the text is split into lines, each line is classified, then the section
 * and the key are located, so an edit replaces the very line a lookup would read. WriteEntries
 * joins the halves: read and decode, update, encode, replace. Lines and parsed names are views
 * into the caller's text, which must stay alive and unchanged while they are used. The failure
 * reporter is the only state kept between calls, and no lock guards it.
 */
#include "IniFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace IniFile {

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view ByteOrderMark16LE = "\xFF\xFE";
constexpr std::string_view ByteOrderMark16BE = "\xFE\xFF";
constexpr char32_t Replacement = 0xFFFD;

// The lead byte tells the length and each further byte carries six bits: U+20AC becomes E2 82 AC.
// The point is not checked here, so callers must pass neither a surrogate nor anything past
// U+10FFFF.
void AppendUtf8(std::string& out, char32_t point) {
    const auto byte = [&](char32_t bits) { out += static_cast<char>(bits); };
    if (point < 0x80) {
        byte(point);
    } else if (point < 0x800) {
        byte(0xC0 | (point >> 6));
        byte(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        byte(0xE0 | (point >> 12));
        byte(0x80 | ((point >> 6) & 0x3F));
        byte(0x80 | (point & 0x3F));
    } else {
        byte(0xF0 | (point >> 18));
        byte(0x80 | ((point >> 12) & 0x3F));
        byte(0x80 | ((point >> 6) & 0x3F));
        byte(0x80 | (point & 0x3F));
    }
}

// One line of the file: its text and the ending that followed it (empty on the last
// line of a file that does not end in a line break).
struct Line {
    std::string_view text;
    std::string_view ending;
};

// The views cover the content without gaps, so joining every text and ending gives it back byte
// for byte; UpdateContent relies on this. "a=1\r\nb" gives "a=1" with CRLF and "b" with no ending.
// Empty content gives no lines, and a final line break adds no empty line after it.
std::vector<Line> SplitLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back({content.substr(start), {}});
            break;
        }
        // CR followed by LF is one ending of two bytes; taken apart they would make a false blank
        // line. The size test keeps the look ahead inside the text when CR is the last byte.
        const std::size_t endingLength =
            content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n' ? 2
                                                                                         : 1;
        lines.push_back({content.substr(start, end - start), content.substr(end, endingLength)});
        start = end + endingLength;
    }
    return lines;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only A to Z are folded, whatever the locale; bytes of accented letters must match exactly. Texts
// of different lengths are unequal.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// What one line means to the reader.
struct Parsed {
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed
};

Parsed ParseLine(std::string_view text) {
    // Cut at the NUL before trimming, so that blanks standing just before it are trimmed too.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    text = Trim(text);
    if (text.empty() || text.front() == ';' || text.front() == '#')
        return {};
    if (text.front() == '[') {
        text.remove_prefix(1);
        // Without a ']' find gives npos and substr takes the rest of the line. "[ Main ] x" gives
        // "Main".
        return {Parsed::Kind::Section, Trim(text.substr(0, text.find(']'))), {}};
    }
    // The first '=' divides the line, so "a=b=c" is key "a" with value "b=c".
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return {};
    return {Parsed::Kind::Key, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

std::string_view WithoutByteOrderMark(std::string_view content) {
    if (content.starts_with(ByteOrderMark))
        content.remove_prefix(ByteOrderMark.size());
    return content;
}

// Where `section` starts and which line holds each key the reader would find.
struct SectionLayout {
    std::optional<std::size_t> header;   // index of the section's line
    // Meaningful only when `header` is set.
    std::size_t lastKey = 0;             // last key line of the section (or the header)
};

SectionLayout LocateSection(const std::vector<Line>& lines, std::string_view section) {
    SectionLayout layout;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Parsed parsed = ParseLine(lines[i].text);
        if (parsed.kind == Parsed::Kind::Section) {
            // Any section line ends the search once ours is open, even one that repeats its name.
            if (layout.header)
                break; // only the first section of the name counts
            if (EqualIgnoringAsciiCase(parsed.name, section))
                layout.header = layout.lastKey = i;
        } else if (parsed.kind == Parsed::Kind::Key && layout.header) {
            // Comments and blank lines do not move this mark, so a new key goes right after the
            // last one and before the gap that precedes the next section. For "[A]", "x=1", "",
            // "[B]" the header is 0 and the last key 1.
            layout.lastKey = i;
        }
    }
    return layout;
}

std::optional<std::size_t> LocateKey(const std::vector<Line>& lines, const SectionLayout& layout,
                                     std::string_view key) {
    if (!layout.header)
        return std::nullopt;
    // lastKey is included in the range. In a section without keys it equals the header, and the
    // loop does not run.
    for (std::size_t i = *layout.header + 1; i <= layout.lastKey; ++i) {
        const Parsed parsed = ParseLine(lines[i].text);
        if (parsed.kind == Parsed::Kind::Key && EqualIgnoringAsciiCase(parsed.name, key))
            return i;
    }
    return std::nullopt;
}

// The first `count` code points of valid UTF-8 text.
std::string_view FirstCodePoints(std::string_view utf8, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so only the others are counted. The cut
        // falls on the first byte of the character after the last one wanted, never inside a
        // character: two characters of "aéb" are its first three bytes.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && seen++ == count)
            return utf8.substr(0, i);
    }
    return utf8;
}

// Owns one descriptor and closes it on every way out; a negative value means there is none.
// Copying is forbidden because two owners would close the same number twice.
struct UniqueFd {
    int fd = -1;
    explicit UniqueFd(int descriptor) : fd(descriptor) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd >= 0)
            ::close(fd);
    }
    // Closes now, reporting the result (a delayed write error can surface here).
    int Close() { return ::close(std::exchange(fd, -1)); }
};

std::string ErrorText(int error) { return std::generic_category().message(error); }

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than asked, so the loop goes on with the rest; a call
        // interrupted by a signal is simply repeated.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        char32_t point = 0;
        // The smallest point that needs this many bytes, used below to refuse overlong forms: C0
        // 80 decodes to 0, which is under 0x80.
        char32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, point = lead & 0x1Fu, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, point = lead & 0x0Fu, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, point = lead & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, which also keeps the loop
        // below from reading past it.
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (byte(i + k) & 0x3Fu);
        }
        // Overlong forms, UTF-16 surrogates and points past U+10FFFF are not UTF-8.
        if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    // 0x80..0x9F; the five bytes the code page leaves undefined map to the C1 controls of
    // the same number, as Windows itself converts them.
    static constexpr std::array<char16_t, 32> High = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Outside 0x80..0x9F the byte and the code point have the same number: 0xE9 is U+00E9,
        // written C3 A9. Byte 0x80 goes through the table to U+20AC.
        AppendUtf8(out, b >= 0x80 && b <= 0x9F ? High[b - 0x80] : b);
    }
    return out;
}

DecodedText DecodeText(std::string_view bytes) {
    DecodedText text;
    if (bytes.starts_with(ByteOrderMark16LE))
        text.encoding = Encoding::Utf16LE;
    else if (bytes.starts_with(ByteOrderMark16BE))
        text.encoding = Encoding::Utf16BE;
    else {
        // Bytes stay as they are, even a UTF-8 mark: FindValue skips it and UpdateContent keeps
        // it.
        text.content = bytes;
        return text;
    }
    bytes.remove_prefix(2);
    const bool little = text.encoding == Encoding::Utf16LE;
    // Reads two bytes, so the caller must make sure that `at` + 1 is inside. In little-endian
    // order 41 00 is 0x0041.
    const auto unit = [&](std::size_t at) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return little ? first | second << 8 : first << 8 | second;
    };
    text.content.reserve(bytes.size());
    std::size_t i = 0;
    // Stops before a last odd byte, which is dealt with after the loop.
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t high = unit(i);
        // A pair takes four bytes, hence the test on i + 3. D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600.
        if (high >= 0xD800 && high < 0xDC00 && i + 3 < bytes.size()) {
            if (const char32_t low = unit(i + 2); low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(text.content, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
                // Steps over the low half; the loop's own step passes the high one.
                i += 2;
                continue;
            }
        }
        // Only the lone half is replaced. The unit after it is read in its own right on the next
        // turn, so no good character is lost with it.
        AppendUtf8(text.content, high >= 0xD800 && high < 0xE000 ? Replacement : high);
    }
    if (i < bytes.size())
        AppendUtf8(text.content, Replacement);
    return text;
}

std::string EncodeText(std::string_view content, Encoding encoding) {
    if (encoding == Encoding::Bytes)
        return std::string(content);
    const bool little = encoding == Encoding::Utf16LE;
    std::string out(little ? ByteOrderMark16LE : ByteOrderMark16BE);
    out.reserve(2 + 2 * content.size());
    const auto put = [&](char32_t unit) {
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>(unit >> 8);
        out += little ? low : high;
        out += little ? high : low;
    };
    // What a UTF-16 file gave us is valid UTF-8; anything else is taken byte by byte as
    // Windows-1252, as the reader would.
    const std::string converted = IsValidUtf8(content) ? std::string() : Windows1252ToUtf8(content);
    // Text that is not valid UTF-8 cannot be empty, and neither can its conversion, so an empty
    // `converted` means that `content` was valid already.
    const std::string_view utf8 = converted.empty() ? content : std::string_view(converted);
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The text is valid UTF-8 by now, so the lead byte alone gives the length and the bytes
        // after it are sure to be there. The mask 0x7F >> length keeps the lead's own bits: 0x0F
        // for three bytes.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            point = point << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        // The reverse of DecodeText: U+1F600 less 0x10000 is 0xF600, which splits into D83D and
        // DE00.
        if (point >= 0x10000) {
            put(0xD800 + ((point - 0x10000) >> 10));
            put(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            put(point);
        }
    }
    return out;
}

std::optional<Value> FindValue(std::string_view content, std::string_view section,
                               std::string_view key, std::size_t maxCharacters) {
    // With the mark left on, a section on the first line would not begin with '[' and would be
    // missed.
    const std::vector<Line> lines = SplitLines(WithoutByteOrderMark(content));
    const std::optional<std::size_t> at = LocateKey(lines, LocateSection(lines, section), key);
    if (!at)
        return std::nullopt;

    std::string_view raw = ParseLine(lines[*at].text).value;
    Value value;
    // The length test keeps a lone quote from counting as both ends. A value of two quotes and
    // nothing else gives empty text, marked quoted.
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        raw = raw.substr(1, raw.size() - 2);
        value.quoted = true;
    }
    // Judged on this value alone, so one file may hold values in both encodings.
    value.text = IsValidUtf8(raw) ? std::string(raw) : Windows1252ToUtf8(raw);
    // Cut after the conversion, when the text is valid UTF-8 and characters can be counted.
    value.text.resize(FirstCodePoints(value.text, maxCharacters).size());
    return value;
}

std::string UpdateContent(std::string_view content, std::string_view section,
                          std::span<const Entry> entries) {
    const std::string_view bom =
        content.starts_with(ByteOrderMark) ? ByteOrderMark : std::string_view{};
    std::vector<Line> lines = SplitLines(content.substr(bom.size()));
    std::string_view newline = "\n";
    // The first line that has an ending decides for all new lines; a file without line breaks gets
    // LF.
    if (const auto ended = std::ranges::find_if(lines, [](const Line& l) { return !l.ending.empty(); });
        ended != lines.end())
        newline = ended->ending;

    // A line break or NUL inside the value would end the line early, and the reader would take
    // what follows a break as a line of its own.
    const auto lineOf = [](std::string_view key, std::string_view value) {
        std::string text(key);
        text += '=';
        std::ranges::copy_if(value, std::back_inserter(text),
                             [](char c) { return c != '\r' && c != '\n' && c != '\0'; });
        return text;
    };

    // New texts for existing lines, and lines to add after a given index.
    std::vector<std::optional<std::string>> replaced(lines.size());
    std::vector<std::string> added;
    SectionLayout layout = LocateSection(lines, section);
    for (const Entry& entry : entries) {
        // `lines` does not change in this loop, so the positions found stay right for every entry.
        // A replaced line is written whole: the key takes the entry's spelling, and blanks around
        // the old '=' go.
        if (const auto at = LocateKey(lines, layout, entry.key))
            replaced[*at] = lineOf(entry.key, entry.value);
        else
            added.push_back(lineOf(entry.key, entry.value));
    }

    std::string out(bom);
    out.reserve(content.size() + 256);
    const auto emitAdded = [&] {
        for (const std::string& text : added)
            out.append(text).append(newline);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += replaced[i] ? std::string_view(*replaced[i]) : lines[i].text;
        const bool insertHere = layout.header && i == layout.lastKey && !added.empty();
        // When keys are added after a last line that has no ending, that line needs one first:
        // "[A]\nx=1" with y=2 added becomes "[A]\nx=1\ny=2\n". With nothing to add, the missing
        // ending stays missing.
        out += lines[i].ending.empty() && (insertHere || i + 1 < lines.size()) ? newline
                                                                               : lines[i].ending;
        if (insertHere)
            emitAdded();
    }
    if (!layout.header) {
        // Empty content starts straight with the section line. "x=1" first gets its ending and
        // then a blank line, while a last line that is already blank serves as the gap.
        if (!lines.empty()) {
            if (lines.back().ending.empty())
                out += newline;
            if (!Trim(lines.back().text).empty())
                out += newline; // a blank line before our section
        }
        out.append("[").append(section).append("]").append(newline);
        emitAdded();
    }
    return out;
}

FileText ReadFile(const std::filesystem::path& file) {
    // Non-blocking, so that a FIFO in the file's place cannot hang the start.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // The encoding keeps its default on failure, so a missing file is later created as plain
    // bytes.
    if (fd.fd < 0)
        return {{}, errno};
    struct stat info {};
    // Asks about the opened descriptor and not the path, so the checks below hold for the very
    // file that is read, even if the name is given to another meanwhile.
    if (::fstat(fd.fd, &info) != 0)
        return {{}, errno};
    if (S_ISDIR(info.st_mode))
        return {{}, EISDIR};
    if (!S_ISREG(info.st_mode))
        return {{}, EINVAL};
    // Refuses a large file before reading any of it; the loop below checks again as the bytes
    // arrive.
    if (static_cast<std::size_t>(info.st_size) > MaxFileBytes)
        return {{}, EFBIG};

    FileText result;
    std::array<char, 65536> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd.fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {{}, errno};
        if (got == 0) {
            // Decoded only when all of it is here, since a UTF-16 unit or pair could be split
            // between two chunks.
            DecodedText text = DecodeText(result.content);
            result.content = std::move(text.content);
            result.encoding = text.encoding;
            return result;
        }
        if (result.content.size() + static_cast<std::size_t>(got) > MaxFileBytes)
            return {{}, EFBIG}; // grew while we read it
        result.content.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

std::string ReplaceFile(const std::filesystem::path& file, std::string_view content) {
    std::error_code ignored;
    std::filesystem::path target = file;
    // rename would replace the link itself, so the link is resolved first and the work is done on
    // its target.
    if (std::filesystem::is_symlink(file, ignored))
        target = std::filesystem::weakly_canonical(file, ignored);
    // Resolving gives an empty path when it fails; the name as given is used then.
    if (target.empty())
        target = file;
    // A bare file name has no parent path, so it stands for the current directory.
    const std::filesystem::path directory =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");

    // It must be in the target's directory because rename cannot cross file systems. mkostemp
    // fills in the X's in place, so from then on `temporary` holds the real name for the rename or
    // the removal.
    std::string temporary = (directory / (target.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.fd < 0)
        return "cannot create a file in " + directory.string() + ": " + ErrorText(errno);

    struct stat old {};
    const bool keepMode = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // Each step below runs only while this is 0, so the first failure stops the rest and is the
    // one told.
    int error = 0;
    // The mask drops the file-type bits: 0100644 becomes 0644. A new file keeps the owner-only
    // mode that mkostemp gives.
    if (keepMode && ::fchmod(fd.fd, old.st_mode & 07777) != 0)
        error = errno;
    // write can return 0 without setting errno; EIO keeps such a failure from passing as success.
    if (error == 0 && !WriteAll(fd.fd, content))
        error = errno != 0 ? errno : EIO;
    // Must come before the rename: otherwise a crash could leave the name on a file whose data
    // never reached the disk.
    if (error == 0 && ::fsync(fd.fd) != 0)
        error = errno;
    // Closed by hand to see the result. The descriptor becomes -1, so the destructor does not
    // close it again; after an earlier failure the destructor does the closing.
    if (error == 0 && fd.Close() != 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        // The saved number is used because unlink may have changed errno.
        return ErrorText(error);
    }
    // The rename itself reaches the disk with the directory.
    if (UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.fd >= 0)
        ::fsync(dir.fd);
    // A directory that cannot be opened or flushed is not reported, as the new file is already in
    // place.
    return {};
}

namespace {
FailureReporter failureReporter;
} // namespace

void SetFailureReporter(FailureReporter reporter) { failureReporter = std::move(reporter); }

bool WriteEntries(const std::filesystem::path& file, std::string_view section,
                  std::span<const Entry> entries) {
    const FileText old = ReadFile(file);
    std::string failure;
    // A missing file is no failure: its content is empty, and the update yields a file with just
    // our section.
    if (old.error != 0 && old.error != ENOENT) {
        failure = "cannot read it to update it: " + ErrorText(old.error);
    } else {
        const std::string updated = UpdateContent(old.content, section, entries);
        // The decoded texts are compared, before any encoding. A missing file does not take this
        // way out, so it gets created.
        if (old.error == 0 && updated == old.content)
            return true; // nothing to change: the file is not touched
        // Decoding dropped a UTF-16 mark; encoding with the value remembered from the read puts it
        // back.
        failure = ReplaceFile(file, EncodeText(updated, old.encoding));
    }
    if (failure.empty())
        return true;
    const std::string line = "settings not saved to " + file.string() + ": " + failure;
    if (failureReporter)
        failureReporter(line);
    else
        std::cerr << "quilmaro: " << line << std::endl;
    return false;
}

} // namespace IniFile
