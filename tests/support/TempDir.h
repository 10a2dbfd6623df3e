// A fresh folder per test, named after the test and the process, removed with its files afterwards.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// Not copyable, because each object deletes its folder when it ends and a copy would delete it
// twice.
class TTempDir
{
public:
    TTempDir()
    {
        // This is null outside a running test, so no object may be created at static scope.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Parameterized tests have '/' in their names, which would otherwise nest folders.
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        FPath = std::filesystem::temp_directory_path() / ("zenta_" + name + "_" + std::to_string(::getpid()));
        // Clears leftovers of a process that had the same id.
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath);
    }
    ~TTempDir() { std::filesystem::remove_all(FPath); }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    [[nodiscard]] std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};
