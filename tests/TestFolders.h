#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

// Folders of this test process's own for what the program keeps per user (settings,
// options, state, the one-program lock): CTest runs tests side by side, and two of them
// writing one settings file or claiming one lock would each see the other's. Made under
// the run's scratch folder and removed when the process ends.
class TestFolders {
public:
    TestFolders() {
        const char* base = std::getenv("QUILMARO_TEST_TMP");
        std::string pattern =
            (std::filesystem::path(base && *base ? base : "/tmp") / "process.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        root_ = pattern;
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const std::filesystem::path folder = root_ / name;
            std::filesystem::create_directory(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            ::setenv(name, folder.c_str(), 1);
        }
    }
    ~TestFolders() {
        std::error_code ignored;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ignored);
    }
    TestFolders(const TestFolders&) = delete;
    TestFolders& operator=(const TestFolders&) = delete;

private:
    std::filesystem::path root_;
};
