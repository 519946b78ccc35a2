// A folder of a test's own under the system's temporary folder, removed with everything in
// it when the test is done.  Its name carries the process and a count, so that tests
// running at once never share one.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kivaro {

struct scratch_folder {
    explicit scratch_folder(const char* prefix = "kivaro-test-") {
        static int made = 0;
        path = std::filesystem::temp_directory_path() /
               (prefix + std::to_string(::getpid()) + "-" + std::to_string(made++));
        std::filesystem::create_directories(path);
    }
    ~scratch_folder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    // The names of what the folder holds.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            out.push_back(entry.path().filename().string());
        }
        return out;
    }

    std::filesystem::path path;
};

} // namespace kivaro
