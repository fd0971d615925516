#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Our reader and writer of the INI (private-profile) format: "[Section]" lines, then
// "Key=Value" lines. Plain functions of text, plus one whole-file read and one
// whole-file replace. Nothing here ever throws on bad content.
//
// How the reader reads (the Windows profile functions where the format leaves room):
// - A file that begins with a UTF-16 byte-order mark (little- or big-endian, as Windows
//   editors save) is read as UTF-16 and written back in it (ReadFile, WriteEntries);
//   the text functions below see it as UTF-8.
// - Lines end at LF, CRLF or a lone CR. A UTF-8 byte-order mark at the start is skipped.
//   A NUL byte ends its line's text (as it would end a C string).
// - Blanks (space, tab) around section names, key names and values are trimmed.
// - Section and key names compare without regard to ASCII case.
// - Only the first section of a name counts; in it, the first of duplicate keys wins.
//   Keys before any section belong to none and are never found.
// - A line whose first non-blank is ';' or '#' is a comment. A line "[name" without the
//   closing bracket still opens section "name"; text after ']' is ignored. A line without
//   '=' that is not a section is ignored (a key without '=' is absent, not empty).
// - A value enclosed in double quotes (at least two characters, '"' at both ends) loses
//   exactly those two quotes and is marked quoted; nothing inside is trimmed.
// - A value that is valid UTF-8 is taken as it is; any other is read as Windows-1252.
// - The value seen is cut to its first 99 characters (code points), after the above.
// - A key present with an empty value gives the empty text.
namespace IniFile {

inline constexpr std::size_t MaxValueCharacters = 99;
// Larger files are not read (refused, so that a runaway file cannot exhaust memory).
inline constexpr std::size_t MaxFileBytes = 64u << 20;

struct Value {
    std::string text;    // UTF-8, at most MaxValueCharacters code points
    bool quoted = false; // it stood in double quotes in the file
    bool operator==(const Value&) const = default;
};

struct Entry {
    std::string_view key;
    std::string_view value; // UTF-8, written as it stands (CR, LF and NUL are dropped)
};

// The value of `key` in `section`, or nullopt when the section or the key is absent.
// The value is cut to `maxCharacters` code points.
std::optional<Value> FindValue(std::string_view content, std::string_view section,
                               std::string_view key,
                               std::size_t maxCharacters = MaxValueCharacters);

// `content` with every entry set in `section`, each in one "key=value" line: the line
// the reader would read is replaced, a missing key is added after the section's last
// key, a missing section is appended at the end. Every other byte of `content` stays;
// new lines take the file's own line ending.
std::string UpdateContent(std::string_view content, std::string_view section,
                          std::span<const Entry> entries);

// How a file's text is stored.
enum class Encoding {
    Bytes,   // UTF-8, or a Windows code page told apart value by value
    Utf16LE, // with its byte-order mark
    Utf16BE,
};

// The file's bytes as text: UTF-16 with a byte-order mark becomes UTF-8 (without the
// mark; an unpaired surrogate or a last odd byte becomes U+FFFD); other bytes stay.
struct DecodedText {
    std::string content;
    Encoding encoding = Encoding::Bytes;
};
DecodedText DecodeText(std::string_view bytes);
// The bytes that store `content` (UTF-8) in `encoding`, its byte-order mark first.
std::string EncodeText(std::string_view content, Encoding encoding);

// The whole of a regular file, decoded by DecodeText. errno-style `error`: 0 on success,
// ENOENT when missing, EISDIR for a directory, EINVAL for any other non-regular file (a
// FIFO never blocks us), EFBIG beyond MaxFileBytes, or the error of the failed call.
struct FileText {
    std::string content;
    int error = 0;
    Encoding encoding = Encoding::Bytes;
};
FileText ReadFile(const std::filesystem::path& file);

// Replaces `file` with `content` in one step: a temporary file beside it is written,
// flushed to disk and renamed over it (the target of a symbolic link is replaced, the
// link kept). An existing file's permissions are kept; a new file is private to the
// user. On failure the old file is untouched, the temporary file removed, and the
// reason returned (empty on success).
std::string ReplaceFile(const std::filesystem::path& file, std::string_view content);

// Sets `entries` in `section` of `file` (created when missing) in one step, in the
// file's own encoding. A file that already holds them is not written at all. A file
// that exists but cannot be read is left alone rather than overwritten with our keys
// alone. On failure reports one line (see SetFailureReporter) and returns false.
bool WriteEntries(const std::filesystem::path& file, std::string_view section,
                  std::span<const Entry> entries);

// Where a failed write is told, one line without its end: standard error until the
// program installs its log. An empty reporter puts standard error back.
using FailureReporter = std::function<void(const std::string& line)>;
void SetFailureReporter(FailureReporter reporter);

// Text helpers, shared with the settings code and its tests.
bool IsBlank(char c);
bool IsValidUtf8(std::string_view bytes);
std::string Windows1252ToUtf8(std::string_view bytes);

} // namespace IniFile
