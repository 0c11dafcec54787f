// The macOS box's profile and its command line, as built on any system: the
// folders reach the profile only as parameters, and each rule names them.
#include "sandbox_exec.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "private_temp_dir.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;

// The profile's rule that starts with "(allow OPERATIONS", or "" with none.
std::string rule(const std::string& profile, const std::string& operations) {
    const auto start = profile.find("(allow " + operations + " ");
    if (start == std::string::npos) return "";
    return profile.substr(start, profile.find('\n', start) - start);
}

TEST(SandboxProfile, DeniesByDefaultAndGivesEachFolderOnlyItsOwnRights) {
    const std::string profile = sandbox_profile(2, 1);
    EXPECT_LT(profile.find("(deny default)"), profile.find("(allow"));
    EXPECT_EQ(std::count(profile.begin(), profile.end(), '('), std::count(profile.begin(), profile.end(), ')'));

    const std::string read = rule(profile, "file-read*");
    const std::string run = rule(profile, "process-exec");
    const std::string write = rule(profile, "file-write* file-ioctl");
    for (const char* folder : {"READ0", "READ1"}) {
        const std::string filter = std::string("(subpath (param \"") + folder + "\"))";
        EXPECT_NE(read.find(filter), std::string::npos) << folder;
        EXPECT_NE(run.find(filter), std::string::npos) << folder;
        EXPECT_EQ(write.find(filter), std::string::npos) << folder << " is only to read";
    }
    const std::string job = "(subpath (param \"WRITE0\"))";
    EXPECT_NE(read.find(job), std::string::npos);
    EXPECT_NE(write.find(job), std::string::npos);
    EXPECT_EQ(run.find(job), std::string::npos) << "no program runs from the job's folder";
    EXPECT_EQ(profile.find("READ2"), std::string::npos);
}

// A rule without a folder would allow its operations everywhere.
TEST(SandboxProfile, ABoxWithoutFoldersOfAKindAllowsNothingOfThatKind) {
    const std::string profile = sandbox_profile(1, 0);
    EXPECT_EQ(rule(profile, "file-write* file-ioctl"), "");
    EXPECT_EQ(profile.find("(allow file-write*"), std::string::npos);
    EXPECT_EQ(sandbox_profile(0, 0).find("(allow process-exec"), std::string::npos);
}

TEST(SandboxArguments, FoldersGoInAsParametersAtTheirRealPathsAndTheProgramLast) {
    const PrivateTempDir temp;
    // A folder whose name would end the profile's string and add a rule.
    const fs::path hostile = temp.path() / R"(x")) (allow file-write* (subpath "/)";
    fs::create_directories(hostile);
    fs::create_directory_symlink(hostile, temp.path() / "link");
    ChildBox box;
    box.readable = {"/usr", temp.path() / "link"};
    box.writable = {temp.path() / "job"};

    const auto words = sandboxed_arguments(box, "/opt/yt-dlp", {"-o", "audio.%(ext)s"});
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[0], "-p");
    EXPECT_EQ(words[1], sandbox_profile(2, 1)) << "the profile's text depends on no path";
    EXPECT_EQ(words[1].find(hostile.string()), std::string::npos);
    const std::vector<std::string> rest(words.begin() + 2, words.end());
    const std::vector<std::string> expected = {
        "-D",           "READ0=/usr",
        "-D",           "READ1=" + fs::canonical(hostile).string(),
        "-D",           "WRITE0=" + fs::weakly_canonical(temp.path() / "job").string(),
        "/opt/yt-dlp",  "-o",
        "audio.%(ext)s"};
    EXPECT_EQ(rest, expected);
}

}  // namespace
}  // namespace kaldri
