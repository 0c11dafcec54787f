#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kaldri {

// Whether the helper starts when the user logs in: off until the user
// turns it on, and the entry it makes the only file it writes for it. One
// caller at a time (the UI thread's menu).
class LoginStart {
public:
    virtual ~LoginStart() = default;
    virtual bool enabled() const = 0;
    // Throws std::runtime_error saying why it could not.
    virtual void set(bool on) = 0;
};

// The XDG autostart entry `folder`/kaldri-quenlow-helper.desktop, which the
// session starts at login: `program`, with no argument.
class XdgLoginStart : public LoginStart {
public:
    XdgLoginStart(const std::filesystem::path& folder, std::filesystem::path program);
    bool enabled() const override;
    void set(bool on) override;

    const std::filesystem::path& entry() const { return entry_; }

private:
    std::filesystem::path entry_;
    std::filesystem::path program_;
};

// Where the session looks for autostart entries: $XDG_CONFIG_HOME/autostart,
// or ~/.config/autostart; none without a home.
std::optional<std::filesystem::path> autostart_folder();

// A program as a desktop entry's Exec names it, in double quotes when it
// holds a character that desktop entries reserve for their own syntax;
// throws std::runtime_error for a path that would need escapes.
std::string desktop_exec(const std::filesystem::path& program);

#ifdef __APPLE__
// The app as a login item of the user's (SMAppService's main app, macOS 13).
class MacLoginStart : public LoginStart {
public:
    bool enabled() const override;
    void set(bool on) override;
};
#endif

}  // namespace kaldri
