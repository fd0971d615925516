/*
 * Gives a test its own directory, made when the object is built and deleted with everything in it
 * when the object goes, and writes and reads whole files byte for byte.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

// A fresh directory under the test run's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("QUILMARO_TEST_TMP");
        std::string pattern =
            (std::filesystem::path(base ? base : "/tmp") / "app.XXXXXX").string();
        // mkdtemp replaces the X characters in place, so path takes the finished name, and stays
        // empty if the call fails.
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    static void Write(const std::filesystem::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }
    static std::string Read(const std::filesystem::path& file) {
        std::ostringstream out;
        out << std::ifstream(file, std::ios::binary).rdbuf();
        return out.str();
    }

    std::filesystem::path path;
};
