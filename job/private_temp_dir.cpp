#include "private_temp_dir.h"

#include <unistd.h>  // mkdtemp on macOS

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace kaldri {

PrivateTempDir::PrivateTempDir() {
    std::string name = (std::filesystem::temp_directory_path() / "kaldri-job-XXXXXX").string();
    // mkdtemp makes the directory with mode 0700 under a name no one else has.
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "Cannot create a temporary directory");
    }
    path_ = name;
}

PrivateTempDir::~PrivateTempDir() {
    if (removed_) return;
    std::error_code ignored;  // a destructor has no one to tell; remove() reports
    std::filesystem::remove_all(path_, ignored);
}

void PrivateTempDir::remove() {
    // remove_all unlinks a symbolic link itself and never descends through it.
    std::filesystem::remove_all(path_);
    removed_ = true;
}

}  // namespace kaldri
