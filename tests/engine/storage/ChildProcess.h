// Runs one test of this test program as a second process, for tests that need another process.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace childprocess {

// Starts this program with --gtest_filter=test and one more environment entry ("NAME=value"); its
// output is dropped unless ZENTA_CHILD_OUTPUT is set. Returns the child's pid, or -1.
inline pid_t SpawnTest(const std::string& test, const std::string& environmentEntry)
{
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        envp.push_back(*e);
    }
    std::string entry = environmentEntry;
    envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    if (std::getenv("ZENTA_CHILD_OUTPUT") == nullptr) {
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    return spawned == 0 ? child : -1;
}

// Waits for the child; true when it exited with 0.
inline bool ExitedCleanly(pid_t child)
{
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits up to 10 s for a file that a child writes when it is ready; true when it is there.
inline bool WaitForFile(const std::string& file)
{
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(file);
}

} // namespace childprocess
