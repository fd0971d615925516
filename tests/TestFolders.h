#pragma once

#include "app/TempDir.h"

#include <cstdlib>
#include <filesystem>

// Folders of this test process's own for what the program keeps per user (settings,
// options, state, the one-program lock): CTest runs tests side by side, and two of them
// writing one settings file or claiming one lock would each see the other's. Made under
// the run's scratch folder and removed when the process ends.
class TestFolders {
public:
    TestFolders() {
        if (root_.path.empty())
            return;
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const std::filesystem::path folder = root_.path / name;
            std::filesystem::create_directory(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            ::setenv(name, folder.c_str(), 1);
        }
    }

private:
    TempDir root_;
};
