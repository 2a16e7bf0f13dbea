// The test and benchmark programs name their files (the data under tests/data, the helper programs
// and the GPU library beside them) by paths relative to their own folder, so that the build embeds
// no absolute path of the source tree. Their main makes that folder the working directory first,
// wherever they were started from.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace velunor::testing {

// Changes the working directory to the folder of the running executable; false (with a line on
// standard error) when it cannot, after which every relative path would be wrong.
inline bool enter_executable_directory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) {
        std::fprintf(stderr, "cannot read /proc/self/exe: %s\n", error.message().c_str());
        return false;
    }
    if (::chdir(self.parent_path().c_str()) != 0) {
        std::perror(("cannot enter " + self.parent_path().string()).c_str());
        return false;
    }
    return true;
}

}  // namespace velunor::testing
