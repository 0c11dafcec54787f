/*
 * Turns the exception that stopped the listener into window texts, rethrowing it to sort it by
 * type.
 */
#include "start_failure.h"

#include <system_error>

#include "utf8_text.h"

namespace kaldri {
namespace {

constexpr std::size_t SUBTITLE_CHARS = 60;

// The full text stays in the log line; only the subtitle is cut.
StartFailure startup_error(const std::string& text) {
    return {"Startup error", cut_chars(text, SUBTITLE_CHARS), "[ERROR] " + text, ""};
}

}  // namespace

StartFailure describe_start_failure(const std::exception_ptr& error, int port) {
    try {
        // Rethrowing gives access to the stored exception's type; `error` must not be null.
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        // By the code: the words are the system's, in the user's language.
        if (e.code() == std::errc::address_in_use) {
            const std::string number = std::to_string(port);
            return {"Error: Port in use", "Port " + number + " already in use",
                    "[ERROR] Port " + number + " is already in use.",
                    "Another program holds port " + number + ": quit it, then start the helper again."};
        }
        // A system error with another code, such as permission denied, ends here.
        return startup_error(e.what());
    } catch (const std::exception& e) {
        return startup_error(e.what());
    } catch (...) {
        return startup_error("unknown error");
    }
}

}  // namespace kaldri
