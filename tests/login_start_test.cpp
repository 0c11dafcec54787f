// Start at login on Linux: the XDG autostart entry, as a session reads it.
#include "login_start.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "private_temp_dir.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program an entry's Exec line names, unquoted as a session does.
std::string exec_program(const std::string& entry) {
    const auto start = entry.find("\nExec=");
    if (start == std::string::npos) return {};
    std::string exec = entry.substr(start + 6, entry.find('\n', start + 6) - start - 6);
    if (exec.starts_with('"')) return exec.substr(1, exec.rfind('"') - 1);
    return exec.substr(0, exec.find(' '));
}

// Off, then on: an entry the session starts at login, which starts the
// helper (here a stand-in at a path with a space in it); off again, and
// nothing is left.
TEST(LoginStart, TheAutostartEntryStartsTheHelperAndGoesWhenTurnedOff) {
    const PrivateTempDir config, bin;
    const fs::path program = bin.path() / "the helper";
    std::ofstream(program) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n";
    fs::permissions(program, fs::perms::owner_all);
    XdgLoginStart login(config.path() / "autostart", program);
    EXPECT_FALSE(login.enabled());

    login.set(true);
    EXPECT_TRUE(login.enabled());
    const std::string entry = read_file(login.entry());
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\n")) << entry;
    EXPECT_NE(entry.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos) << entry;
    const std::string started = exec_program(entry);
    ASSERT_EQ(started, program.string()) << entry;
    ASSERT_EQ(std::system(("\"" + started + "\"").c_str()), 0);  // NOLINT(concurrency-mt-unsafe, cert-env33-c)
    EXPECT_TRUE(fs::exists(bin.path() / "started"));

    login.set(true);  // again: still one entry, the same
    EXPECT_EQ(read_file(login.entry()), entry);
    login.set(false);
    EXPECT_FALSE(login.enabled());
    EXPECT_TRUE(fs::is_empty(config.path() / "autostart"));
    login.set(false);  // already off: nothing to do, no error
}

TEST(LoginStart, AnEntryThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    const PrivateTempDir config;
    // Where the folder should be, a file.
    std::ofstream(config.path() / "autostart") << "not a folder";
    XdgLoginStart login(config.path() / "autostart", "/usr/bin/true");
    EXPECT_THROW(login.set(true), std::runtime_error);
    EXPECT_FALSE(login.enabled());
    EXPECT_THROW(XdgLoginStart(config.path(), "/opt/odd$path/helper").set(true), std::runtime_error);
}

TEST(LoginStart, ExecQuotesOnlyWhatMustBeQuoted) {
    EXPECT_EQ(desktop_exec("/usr/bin/kaldri-quenlow-helper"), "/usr/bin/kaldri-quenlow-helper");
    EXPECT_EQ(desktop_exec("/home/a b/helper"), "\"/home/a b/helper\"");
    EXPECT_EQ(desktop_exec("/opt/x=y/helper"), "\"/opt/x=y/helper\"");
    for (const char* odd : {"/a\"b", "/a`b", "/a$b", "/a\\b", "/a%b", "/a\nb"}) {
        EXPECT_THROW(desktop_exec(odd), std::runtime_error) << odd;
    }
}

}  // namespace
}  // namespace kaldri
