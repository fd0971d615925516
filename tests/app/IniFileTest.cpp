/*
 * Checks the reading and updating of INI settings, first on text in memory and then on real files.
 * Tables of cases fix which value a lookup finds and the exact bytes an update leaves, and random
 * content shows that the two agree. The tests on disk share a fixture with a fresh directory and
 * follow a save from start to end: what it replaces, what it keeps and what remains when it fails.
 * The failure test changes the file size limit and a signal's handling for the whole process, so
 * it restores both before it checks the outcome.
 */
#include "IniFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::literals;
using IniFile::Entry;
using IniFile::Value;

namespace {

struct ReadCase {
    const char* name;
    // Contents with a NUL are written with the s suffix, which keeps the literal's full length; a
    // plain literal would be cut at its first NUL.
    std::string content;
    std::string key;
    // No value means the key is absent, which is not the same as a key with empty text after its
    // '='.
    std::optional<Value> expected;
};

// Builds an expected result. `quoted` tells that a pair of quotes was stripped, so "1" in quotes
// and a bare 1 compare as different values.
std::optional<Value> Text(std::string text, bool quoted = false) {
    return Value{std::move(text), quoted};
}

std::string Repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(IniFileRead, FollowsTheProfileRules) {
    // Quotes go as a pair: three in a row leave one, and a single one stays text. They are
    // stripped before the cut to 99, so 99 letters in quotes (101 characters) survive whole. The
    // cut counts characters: 120 two-byte letters become 99, which is 198 bytes. A value that is
    // not valid UTF-8, overlong forms included, is read as Windows-1252 and returned as UTF-8.
    const std::vector<ReadCase> cases = {
        {"plain", "[S]\nK=v\n", "K", Text("v")},
        {"names ignore case", "[s]\nclic dret=4\n", "CLIC DRET", Text("4")},
        {"blanks trimmed", " [ S ] \n \t CLIC DRET \t=  a b \t\n", "CLIC DRET", Text("a b")},
        {"first duplicate wins", "[S]\nK=1\nK=2\n", "K", Text("1")},
        {"only the first section of a name", "[S]\nA=1\n[T]\nK=x\n[S]\nK=2\n", "K",
         std::nullopt},
        {"other sections ignored", "[T]\nK=x\n[S]\nK=y\n", "K", Text("y")},
        {"key before any section", "K=x\n[S]\n", "K", std::nullopt},
        {"missing key", "[S]\nA=1\n", "K", std::nullopt},
        {"missing section", "[T]\nK=1\n", "K", std::nullopt},
        {"no section at all", "K=1\nrandom words\n", "K", std::nullopt},
        {"empty value is empty text", "[S]\nK=\n", "K", Text("")},
        {"blank value is empty text", "[S]\nK=   \n", "K", Text("")},
        {"key without '=' is absent", "[S]\nK\n", "K", std::nullopt},
        {"key without '=' does not hide a later one", "[S]\nK\nK=z\n", "K", Text("z")},
        {"value keeps further '='", "[S]\nK=a=b\n", "K", Text("a=b")},
        {"comments skipped", "[S]\n;K=1\n#K=2\nK=3\n", "K", Text("3")},
        {"CRLF", "[S]\r\nK=v\r\nL=w\r\n", "K", Text("v")},
        {"lone CR", "[S]\rK=v\rL=w", "K", Text("v")},
        {"no final line break", "[S]\nK=v", "K", Text("v")},
        {"byte-order mark", "\xEF\xBB\xBF[S]\nK=v\n", "K", Text("v")},
        {"section without closing bracket", "[S\nK=v\n", "K", Text("v")},
        {"text after the bracket", "[S] ; note\nK=v\n", "K", Text("v")},
        {"NUL ends the line", "[S]\nK=ab\0cd\n"s, "K", Text("ab")},
        {"NUL in a foreign line", "[S]\nX\0=1\nK=v\n"s, "K", Text("v")},
        {"quoted", "[S]\nK=\"1\"\n", "K", Text("1", true)},
        {"quoted keeps inner blanks", "[S]\nK= \" a \" \n", "K", Text(" a ", true)},
        {"quoted empty", "[S]\nK=\"\"\n", "K", Text("", true)},
        {"one quote is text", "[S]\nK=\"\n", "K", Text("\"")},
        {"quote at one end only", "[S]\nK=\"a\n", "K", Text("\"a")},
        {"three quotes", "[S]\nK=\"\"\"\n", "K", Text("\"", true)},
        {"UTF-8", "[S]\nK=\xC3\xA0\n", "K", Text("\xC3\xA0")},
        {"Windows-1252", "[S]\nK=\xE0\x80\x9F\n", "K", Text("\xC3\xA0\xE2\x82\xAC\xC5\xB8")},
        {"undefined Windows-1252 byte", "[S]\nK=\x81\n", "K", Text("\xC2\x81")},
        {"overlong UTF-8 is Windows-1252", "[S]\nK=\xC0\xAF\n", "K", Text("\xC3\x80\xC2\xAF")},
        {"cut to 99 characters", "[S]\nK=" + Repeat("x", 150) + "\n", "K", Text(Repeat("x", 99))},
        {"cut counts characters, not bytes", "[S]\nK=" + Repeat("\xC3\xA0", 120) + "\n", "K",
         Text(Repeat("\xC3\xA0", 99))},
        {"cut after the quotes", "[S]\nK=\"" + Repeat("y", 99) + "\"\n", "K",
         Text(Repeat("y", 99), true)},
        {"megabyte line before", "[S]\nJunk=" + Repeat("j", 1 << 20) + "\nK=v\n", "K",
         Text("v")},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(IniFile::FindValue(c.content, "S", c.key), c.expected) << c.name;
}

// Entries written into any content read back exactly, and the reader never fails:
// random bytes with the format's own characters mixed in.
TEST(IniFileRead, JunkNeverStopsItAndOurWritesReadBack) {
    // A fixed seed, and a generator whose sequence the C++ standard lays down: a round that fails
    // fails again on the next run.
    std::mt19937 random(20240601);
    // The format's own characters, a NUL and the letters of the section and key looked up, so that
    // random content often comes close to real headers and entries.
    const std::string alphabet = "[]=;#\"\r\n\t \0SKsk"s;
    const std::vector<Entry> entries = {{"K", "value"}, {"CLIC DRET", "\"1\""}, {"L", ""}};
    for (int round = 0; round < 3000; ++round) {
        std::string content(random() % 200, '\0');
        // About half the bytes come from the alphabet and half are arbitrary, so headers and keys
        // turn up among invalid UTF-8.
        for (char& c : content)
            c = random() % 2 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
        for (const char* key : {"K", "CLIC DRET", "L"}) {
            if (const auto value = IniFile::FindValue(content, "S", key)) {
                EXPECT_TRUE(IniFile::IsValidUtf8(value->text));
                // A character takes at most four bytes in UTF-8, so this is the character limit
                // expressed in bytes.
                EXPECT_LE(value->text.size(), 4 * IniFile::MaxValueCharacters);
            }
        }
        // The content may already hold several such sections and keys. The update has to change
        // the very line that a lookup finds first; changing a later duplicate would leave the old
        // value in force. The section is written as "s" and looked up as "S", so case must not
        // matter either.
        const std::string updated = IniFile::UpdateContent(content, "s", entries);
        EXPECT_EQ(IniFile::FindValue(updated, "S", "K"), Text("value"));
        // The entry was given with its quotes, so it reads back without them and marked as quoted.
        EXPECT_EQ(IniFile::FindValue(updated, "S", "CLIC DRET"), Text("1", true));
        EXPECT_EQ(IniFile::FindValue(updated, "S", "L"), Text(""));
    }
}

// `after` is compared byte for byte, so blank lines, line breaks and foreign bytes count as much
// as the changed entries.
struct UpdateCase {
    const char* name;
    std::string before;
    std::string after;
};

// A key that exists is replaced on its own line. A missing one goes after the section's last key,
// in the order of `entries`, and a missing section is appended after a blank line.
TEST(IniFileUpdate, ChangesOurKeysAndKeepsEverythingElse) {
    const std::vector<Entry> entries = {{"Llengua", "English"}, {"CLIC DRET", "4"}};
    // In the duplicates case CLIC DRET=1 stands in the second section of that name, which lookups
    // ignore, so a new line goes into the first section and the old one stays. In the CRLF case
    // the added line ends in CRLF like the rest, and the byte \xE9, not valid UTF-8 there, is kept
    // untouched.
    const std::vector<UpdateCase> cases = {
        {"empty file", "", "[QuilmaroPelcadi]\nLlengua=English\nCLIC DRET=4\n"},
        {"foreign content kept, section appended",
         "; mine\n[Other]\nx = 1\n",
         "; mine\n[Other]\nx = 1\n\n[QuilmaroPelcadi]\nLlengua=English\nCLIC DRET=4\n"},
        {"no final line break", "[Other]\nx=1",
         "[Other]\nx=1\n\n[QuilmaroPelcadi]\nLlengua=English\nCLIC DRET=4\n"},
        {"values replaced in place, case of names as we write them",
         "[A]\na=1\n[quilmaropelcadi]\n; about\nclic dret = 0\nOther=keep\nLlengua=Catala\n"
         "\n[B]\nb=2\n",
         "[A]\na=1\n[quilmaropelcadi]\n; about\nCLIC DRET=4\nOther=keep\nLlengua=English\n"
         "\n[B]\nb=2\n"},
        {"missing keys after the section's last key",
         "[QuilmaroPelcadi]\nOther=keep\n\n; next\n[B]\nb=2\n",
         "[QuilmaroPelcadi]\nOther=keep\nLlengua=English\nCLIC DRET=4\n\n; next\n[B]\nb=2\n"},
        {"section header last, without line break", "[QuilmaroPelcadi]",
         "[QuilmaroPelcadi]\nLlengua=English\nCLIC DRET=4\n"},
        {"only the first duplicate changes",
         "[QuilmaroPelcadi]\nLlengua=Catala\nLlengua=Castella\n[QuilmaroPelcadi]\nCLIC DRET=1\n",
         "[QuilmaroPelcadi]\nLlengua=English\nLlengua=Castella\nCLIC DRET=4\n"
         "[QuilmaroPelcadi]\nCLIC DRET=1\n"},
        {"CRLF and byte-order mark kept",
         "\xEF\xBB\xBF[QuilmaroPelcadi]\r\nLlengua=Catala\r\nX=\xE9\r\n",
         "\xEF\xBB\xBF[QuilmaroPelcadi]\r\nLlengua=English\r\nX=\xE9\r\nCLIC DRET=4\r\n"},
        {"junk bytes and NULs outside our lines kept",
         "\x01\xFF\0junk\n[QuilmaroPelcadi]\nCLIC DRET=\0old\n"s,
         "\x01\xFF\0junk\n[QuilmaroPelcadi]\nCLIC DRET=4\nLlengua=English\n"s},
    };
    for (const UpdateCase& c : cases)
        EXPECT_EQ(IniFile::UpdateContent(c.before, "QuilmaroPelcadi", entries), c.after) << c.name;
}

TEST(IniFileUpdate, LineBreaksInValuesCannotSplitTheLine) {
    // The sv suffix keeps the NUL inside the value. CR, LF and NUL are dropped on writing, so the
    // three letters join up; a line break let through would start a line of its own, which could
    // pass for another key.
    const std::vector<Entry> entries = {{"K", "a\r\nb\0c"sv}};
    EXPECT_EQ(IniFile::UpdateContent("", "S", entries), "[S]\nK=abc\n");
}

// A fresh directory under the test run's temporary folder.
class IniFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("QUILMARO_TEST_TMP");
        std::string pattern = (fs::path(base ? base : "/tmp") / "ini.XXXXXX").string();
        // mkdtemp replaces the X's inside `pattern` itself, so afterwards the string holds the
        // directory's name. If it fails, the ASSERT in SetUp keeps the test body from running.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        file = dir / "QuilmaroPelcadi.ini";
    }
    // One test takes away the write permission on the directory. It is given back first, as the
    // files inside could not be removed without it. Errors are ignored so that cleaning up never
    // throws.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }
    static void Write(const fs::path& path, const std::string& content) {
        // The stream is a temporary, closed at the end of this statement, so the content is in the
        // file when the function returns. Binary mode keeps CR, LF and NUL as given.
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string Read(const fs::path& path) {
        std::ostringstream out;
        out << std::ifstream(path, std::ios::binary).rdbuf();
        return out.str();
    }
    // Lists all names in the directory, in no fixed order; the tests compare it with a single
    // name, so a temporary file left behind shows up.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Saves a single key, so the expected text differs from the old one in one line at most.
    static bool Save(const fs::path& path, std::string_view value = "English") {
        const std::vector<Entry> entries = {{"Llengua", value}};
        return IniFile::WriteEntries(path, "QuilmaroPelcadi", entries);
    }

    fs::path dir;
    fs::path file;
};

TEST_F(IniFileOnDisk, ReadsFilesAndRefusesWhatIsNotOne) {
    EXPECT_EQ(IniFile::ReadFile(file).error, ENOENT);
    fs::create_directory(file);
    EXPECT_EQ(IniFile::ReadFile(file).error, EISDIR);
    fs::remove(file);
    // Opening a FIFO for reading normally waits for a writer, and there is none here: a reader
    // that opened it the plain way would hang the test.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(IniFile::ReadFile(file).error, EINVAL); // and did not block
    fs::remove(file);
    Write(file, "[S]\n" + Repeat("z", 3 << 20));
    const IniFile::FileText text = IniFile::ReadFile(file);
    EXPECT_EQ(text.error, 0);
    // The four bytes are the header line "[S]\n", followed by three megabytes without a line
    // break: large content has to arrive complete.
    EXPECT_EQ(text.content.size(), 4u + (3u << 20));
}

TEST_F(IniFileOnDisk, WritesInOneStepKeepingModeAndLeavingNoTemporaryFile) {
    ASSERT_TRUE(Save(file));
    EXPECT_EQ(Read(file), "[QuilmaroPelcadi]\nLlengua=English\n");

    Write(file, "; kept\n[QuilmaroPelcadi]\nLlengua=Catala\n");
    // Mode 0640, which a newly created file would not have by chance under the usual umask. A save
    // puts a new file in place of the old one, so the mode has to be carried over.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write |
                              fs::perms::group_read);
    ASSERT_TRUE(Save(file, "Castella"));
    EXPECT_EQ(Read(file), "; kept\n[QuilmaroPelcadi]\nLlengua=Castella\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(), std::vector<std::string>{"QuilmaroPelcadi.ini"});
}

TEST_F(IniFileOnDisk, ALinkStaysALinkToTheUpdatedFile) {
    const fs::path real = dir / "real.ini";
    Write(real, "[QuilmaroPelcadi]\nLlengua=Catala\n");
    fs::create_symlink(real, file);
    // The save has to follow the link and replace its target. Renaming a new file onto the link's
    // own name would turn the link into a plain file and leave real.ini out of date.
    ASSERT_TRUE(Save(file));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(Read(real), "[QuilmaroPelcadi]\nLlengua=English\n");
}

// Each way a write can fail leaves what was there and says so in one line.
TEST_F(IniFileOnDisk, AFailedWriteLeavesTheOldFileAndSaysSoOnce) {
    // The padding makes the file larger than the 2048-byte limit set below, so the new version
    // cannot be written in full.
    const std::string old = "[QuilmaroPelcadi]\nLlengua=Catala\nPadding=" + Repeat("p", 4000) + "\n";
    // Each failure must give exactly one line on standard error, and that line must name the file.
    const auto expectOneLine = [](const std::string& err) {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("QuilmaroPelcadi.ini"), std::string::npos) << err;
    };

    // A directory in the file's place.
    fs::create_directory(file);
    // A file inside shows afterwards that the directory was neither emptied nor replaced.
    Write(file / "inside", "x");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Save(file));
    expectOneLine(testing::internal::GetCapturedStderr());
    EXPECT_EQ(Read(file / "inside"), "x");
    fs::remove_all(file);

    // The disk refuses the bytes (a file size limit stands in for a full disk).
    Write(file, old);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. While it is
    // ignored, the write fails with EFBIG instead and the code under test sees an ordinary error.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, so an ordinary user can raise the soft
    // one back afterwards.
    rlimit small = saved;
    small.rlim_cur = 2048; // room for the captured error line, not for the file
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    // The result is kept and checked later: the limit holds for the whole process, including what
    // the test framework itself writes, so it is lifted first.
    const bool saved_ok = Save(file);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved_ok);
    expectOneLine(testing::internal::GetCapturedStderr());
    EXPECT_EQ(Read(file), old);
    // The half-written temporary file must be gone as well, not just the old file intact.
    EXPECT_EQ(Entries(), std::vector<std::string>{"QuilmaroPelcadi.ini"});

    // A directory we may not write to (root may write anywhere, so only for others).
    if (::geteuid() != 0) {
        // Without write permission on the directory no new file can be created beside the old one,
        // although the old file itself stays writable. TearDown gives the permission back.
        fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Save(file));
        expectOneLine(testing::internal::GetCapturedStderr());
        EXPECT_EQ(Read(file), old);
    }
}

// A file saved as UTF-16 by a Windows editor is read, and written back as UTF-16.
TEST_F(IniFileOnDisk, Utf16FilesAreReadAndWrittenInTheirOwnEncoding) {
    // Encodes by shifting, so the result does not depend on the machine's byte order. U+00E7
    // becomes E7 00 in little-endian and 00 E7 in big-endian, after the byte-order mark FF FE or
    // FE FF.
    const auto utf16 = [](std::u16string_view text, bool little) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char16_t unit : text) {
            const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
            bytes += little ? low : high;
            bytes += little ? high : low;
        }
        return bytes;
    };
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        // A character beyond the first plane travels as a surrogate pair.
        Write(file, utf16(u"; nota: \u00e0 \U0001F600\r\n[QuilmaroPelcadi]\r\nCLIC DRET=\u00e7\r\n"
                          u"Llengua=Catala\r\n", little));
        const IniFile::FileText text = IniFile::ReadFile(file);
        EXPECT_EQ(text.encoding, little ? IniFile::Encoding::Utf16LE : IniFile::Encoding::Utf16BE);
        // The content is handed over as UTF-8 whatever the file's encoding, so lookups need no
        // knowledge of it.
        EXPECT_EQ(IniFile::FindValue(text.content, "QuilmaroPelcadi", "CLIC DRET"),
                  (IniFile::Value{"\u00e7", false}));

        ASSERT_TRUE(Save(file));
        // Apart from the changed value the file must match byte for byte: the mark, the byte
        // order, the CRLF line ends and the surrogate pair all survive the trip through UTF-8.
        EXPECT_EQ(Read(file), utf16(u"; nota: \u00e0 \U0001F600\r\n[QuilmaroPelcadi]\r\n"
                                    u"CLIC DRET=\u00e7\r\nLlengua=English\r\n", little));
    }
    // Broken UTF-16 still reads: an unpaired surrogate and an odd last byte become U+FFFD.
    Write(file, utf16(u"[S]\nK=a", true) + std::string("\x00\xD8", 2) + "b");
    // Bytes 00 D8 form the unit D800, the first half of a pair with no second half after it, and
    // the single "b" is half a unit. Each gives one U+FFFD, so two follow the "a".
    EXPECT_EQ(IniFile::ReadFile(file).content, "[S]\nK=a\uFFFD\uFFFD");
}

TEST_F(IniFileOnDisk, AFileThatAlreadyHoldsTheValuesIsNotWritten) {
    Write(file, "[QuilmaroPelcadi]\nLlengua=English\n");
    // A save puts a new file under the old name, so the inode number tells a replaced file from
    // one left alone, even when the content is the same.
    const auto inode = [&] {
        struct stat info {};
        ::stat(file.c_str(), &info);
        return info.st_ino;
    };
    const auto before = inode();
    ASSERT_TRUE(Save(file));
    EXPECT_EQ(inode(), before) << "replaced although nothing changed";
    ASSERT_TRUE(Save(file, "Castella"));
    // The counterpart of the check above: a changed value does replace the file. The old and new
    // files exist side by side until the swap, so they cannot share a number.
    EXPECT_NE(inode(), before);
}

} // namespace
