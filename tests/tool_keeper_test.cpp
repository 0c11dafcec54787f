// The helper's own yt-dlp and Deno, fetched from a release server on
// loopback and signed by a key the test makes: what it keeps, what it
// refuses, and what jobs run.
#include "tool_keeper.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "eventually.h"
#include "local_https.h"
#include "private_temp_dir.h"
#include "release_fixtures.h"
#include "sha256.h"
#include "tool_errors.h"
#include "ytdlp_downloader.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using https_test::Request;
using https_test::Response;
namespace http = https_test::http;

// Tests the helper's tools from a release server to a running job: a fixture serves yt-dlp and
// Deno over HTTPS on loopback and hands them to the real fetcher, store and keeper. A typical test
// publishes a release, starts a keeper, waits for its first check, then runs a job and looks at
// the store and the log. The tools are shell scripts that leave marks on disk, which is how a test
// learns what ran and with which arguments. Routes, gate and log lines are shared with the
// server's and keeper's threads, each group under its own mutex.
const ReleaseAsset YTDLP_ASSET{"yt-dlp_test.zip", "yt-dlp_test"};
const ReleaseAsset DENO_ASSET{"deno-test.zip", "deno"};
// Sits between the other versions of the hostile release test: older than the 2026.12.10 on offer,
// so that one counts as an update, and newer than 2025.01.01, so that one counts as a rollback.
// The expected log and audio texts there spell the version out, so change them together.
constexpr const char* YTDLP_WORKING = "2025.06.01";

// A file that cannot be opened reads as empty text, without an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The 11 is HTTP/1.1. No Content-Length is set here; tests that want a transfer cut short set one
// larger than the body.
Response answer(http::status status, std::string body) {
    Response response{status, 11};
    response.body() = std::move(body);
    return response;
}

// A yt-dlp release as the server offers it, before anything is spoiled.
struct YtDlpRelease {
    std::string tag;
    std::string program;  // the stand-in's script
    std::vector<ZipEntry> extra_entries;
    // Left empty, this and the two fields below are filled in by seal. A test that sets one
    // beforehand, or changes one after sealing, gets exactly that value served.
    std::string zip;
    std::string sums;
    std::string signature;
};

// Each test gets its own server, store and folders, while the certificate and keys last for the
// whole suite. Members are destroyed in reverse order of declaration, so server_ goes before the
// routes, the gate and the mutexes that its handler uses; declare anything new that a handler
// touches above server_. The keeper is a local of the test and so ends before TearDown runs.
class ToolKeeperTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        certificate_ = new TestCertificate(TestCertificate::make());
        key_ = new TestSigningKey();
        // A real key whose signatures are well formed, but which trusted_ is not given: it stands
        // for a release signed by the wrong party.
        other_key_ = new TestSigningKey("someone else <else@test.example>");
    }
    static void TearDownTestSuite() {
        delete certificate_;
        delete key_;
        delete other_key_;
    }

    // fetch_ was given this path when the fixture was constructed, before the file existed, so the
    // certificate has to be written before the first request.
    void SetUp() override { std::ofstream(ca_file()) << certificate_->certificate; }

    void TearDown() override {
        {
            // stopping_ ends the three kinds of wait that a server handler can be in: at the gate,
            // on a held route and in stall. It is set before the members are destroyed, so that
            // server_ does not go while a handler still waits. The waits share one condition
            // variable with different conditions, hence notify_all.
            const std::lock_guard lock(gate_mutex_);
            stopping_ = true;
        }
        gate_.notify_all();
    }

    // The stand-in for yt-dlp `version`: it marks every run, records its
    // arguments, answers --version, lists `libraries` in its verbose header,
    // and writes its audio; on an address with "wait" it first waits for the
    // test's word, and a stale one fails as yt-dlp fails when YouTube has
    // moved on.
    std::string ytdlp_program(const std::string& version, bool stale = false, const std::string& on_version = "",
                              const std::string& libraries = "yt_dlp_ejs-0.8.0") const {
        // Goes into the script between single quotes, so the folder's path must not hold a quote
        // itself.
        const std::string marks = marks_.path().string();
        // The -v question is answered before the touch, so asking for libraries does not count as
        // a run, while --version does. A given `on_version` replaces the echo and may exit by
        // itself, ahead of the exit 0. Arguments are written one per line, over those of the run
        // before. The loop over `last` leaves the final argument, the address, in it, and
        // `previous` finds the values after -o and --cache-dir. The audio goes beside the output
        // template: /job/audio.%(ext)s loses all from its last slash and becomes /job/audio.m4a.
        return "#!/bin/sh\n"
               "if [ \"$#\" = 2 ] && [ \"$2\" = -v ]; then "
               "echo '[debug] Optional libraries: " +
               libraries +
               "' >&2; exit 2; fi\n"
               "touch '" +
               marks + "/ran-" + version +
               "'\n"
               "if [ \"$1\" = --version ]; then " +
               (on_version.empty() ? "echo " + version : on_version) +
               "; exit 0; fi\n"
               "printf '%s\\n' \"$@\" > '" +
               marks + "/args-" + version +
               "'\n"
               "for last; do :; done\n"
               "out=''; cache=''; previous=''\n"
               "for arg; do [ \"$previous\" = -o ] && out=$arg; [ \"$previous\" = --cache-dir ] && cache=$arg; "
               "previous=$arg; done\n"
               // What a yt-dlp keeps in its cache folder, where it has one.
               "[ -n \"$cache\" ] && touch \"$cache/kept-by-$$\"\n" +
               (stale ? "echo 'ERROR: [youtube] abc: Signature extraction failed: Some formats may be missing' >&2; "
                        "exit 1\n"
                      : "") +
               "case \"$last\" in *wait*) touch '" + marks + "/waiting'; while [ ! -e '" + marks +
               "/go' ]; do sleep 0.02; done ;; esac\n"
               "printf 'audio by " +
               version + "' > \"${out%/*}/audio.m4a\"\n";
    }

    YtDlpRelease ytdlp_release(const std::string& tag, std::string program = "") const {
        YtDlpRelease release{tag, program.empty() ? ytdlp_program(tag) : std::move(program), {}, {}, {}, {}};
        return release;
    }

    // Zips, lists and signs what is not set yet.
    void seal(YtDlpRelease& release) const {
        // The order matters, as each part vouches for the one before: the list holds the zip's
        // hash and the signature covers the list. What is already set stays as it is, so sealing
        // twice changes nothing, and a part replaced after a first seal no longer fits the others.
        // A zip swapped in that way, for example, meets the old hash in a list that is still
        // validly signed.
        if (release.zip.empty()) {
            std::vector<ZipEntry> entries = {
                {ZipEntry::file, YTDLP_ASSET.executable, release.program, 0755},
                {ZipEntry::folder, "_internal/", "", 0755},
                {ZipEntry::file, "_internal/libpython3.so.1.0", "library", 0644},
                {ZipEntry::link, "_internal/libpython3.so", "libpython3.so.1.0"},
            };
            entries.insert(entries.end(), release.extra_entries.begin(), release.extra_entries.end());
            release.zip = make_zip(entries);
        }
        if (release.sums.empty()) {
            // The asset stands between two other builds, so its hash has to be found by file name
            // and not by position.
            release.sums = sha256_of("another build") + "  yt-dlp.exe\n" + sha256_of(release.zip) + "  " +
                           YTDLP_ASSET.archive + "\n" + sha256_of("a third") + "  yt-dlp_macos.zip\n";
        }
        if (release.signature.empty()) release.signature = key_->sign(release.sums);
    }

    // From now on the server offers `release` as yt-dlp's latest, or as its
    // latest nightly build.
    void publish(YtDlpRelease release, const std::string& channel = "yt-dlp") {
        // Works on a copy of the release. A test that needs the finished zip or list for itself
        // has to seal its own one first.
        seal(release);
        const std::string base = "/" + channel + "/download/" + release.tag + "/";
        std::map<std::string, std::function<Response()>> routes;
        // The list names no version, so the tag shows in the address that this redirect leads to.
        routes["/" + channel + "/latest/download/SHA2-256SUMS"] = [this, base] {
            Response response = answer(http::status::found, "");
            response.set(http::field::location, server_.url(base + "SHA2-256SUMS"));
            return response;
        };
        routes[base + "SHA2-256SUMS"] = [sums = release.sums] { return answer(http::status::ok, sums); };
        routes[base + "SHA2-256SUMS.sig"] = [sig = release.signature] { return answer(http::status::ok, sig); };
        routes[base + YTDLP_ASSET.archive] = [this, zip = release.zip] {
            // Counted before the wait, so archive_requests_ above zero means that a fetch has
            // reached the archive, even if no byte of it has been sent yet.
            ++archive_requests_;
            wait_at_gate();
            return answer(http::status::ok, zip);
        };
        // The routes go in under one lock, because a keeper may be checking meanwhile: it finds
        // either the old latest release or the new one with all its files, not a redirect to a
        // folder that is not served yet. Routes of earlier tags stay in place.
        const std::lock_guard lock(routes_mutex_);
        for (auto& [path, route] : routes) routes_[path] = std::move(route);
    }

    void publish_deno(const std::string& version) {
        const std::string program =
            "#!/bin/sh\necho 'deno " + version + " (stable, release, x86_64-unknown-linux-gnu)'\n";
        const std::string zip = make_zip({{ZipEntry::file, "deno", program, 0755}});
        const std::string sum_file = DENO_ASSET.archive + ".sha256sum";
        // The tag has a "v" in front of the version, while the store's folder has none: v2.5.1 on
        // the server is kept as deno/2.5.1. There is no signature here, just the hash file.
        // Publishing a version again writes over its routes, which is how a test puts a spoiled
        // hash right.
        const std::string base = "/deno/download/v" + version + "/";
        const std::lock_guard lock(routes_mutex_);
        routes_["/deno/latest/download/" + sum_file] = [this, base, sum_file] {
            Response response = answer(http::status::found, "");
            response.set(http::field::location, server_.url(base + sum_file));
            return response;
        };
        routes_[base + sum_file] = [sum = sha256_of(zip) + "  " + DENO_ASSET.archive + "\n"] {
            return answer(http::status::ok, sum);
        };
        routes_[base + DENO_ASSET.archive] = [zip] { return answer(http::status::ok, zip); };
    }

    void set_route(const std::string& path, std::function<Response()> route) {
        const std::lock_guard lock(routes_mutex_);
        routes_[path] = std::move(route);
    }
    // A route that reads the request (its Range), before those above.
    void set_request_route(const std::string& path, std::function<Response(const Request&)> route) {
        const std::lock_guard lock(routes_mutex_);
        request_routes_[path] = std::move(route);
    }

    // Archives wait here while the gate is closed.
    void close_gate() {
        const std::lock_guard lock(gate_mutex_);
        gate_open_ = false;
    }
    void open_gate() {
        {
            const std::lock_guard lock(gate_mutex_);
            gate_open_ = true;
        }
        gate_.notify_all();
    }
    void wait_at_gate() {
        // Passes straight through while the gate is open, which it is unless a test closes it. A
        // closed gate has to be opened again, or the test ended, for the archive to be answered.
        std::unique_lock lock(gate_mutex_);
        gate_.wait(lock, [&] { return gate_open_ || stopping_; });
    }
    // From now on the route at `path` waits, once reached, until let_go():
    // a fetch on its way.
    void hold_route(const std::string& path) {
        const std::lock_guard lock(routes_mutex_);
        // Wraps the route already set for this path, so the path must be published first: `at`
        // throws if it is missing. Publishing the path again afterwards replaces the wrapper and
        // so drops the hold.
        routes_[path] = [this, inner = routes_.at(path)] {
            {
                // The lock ends before the inner route is called, since that route may wait at the
                // gate, which takes the same mutex.
                std::unique_lock lock(gate_mutex_);
                ++held_;
                gate_.wait(lock, [&] { return let_go_ || stopping_; });
            }
            return inner();
        };
    }
    int held() {
        const std::lock_guard lock(gate_mutex_);
        return held_;
    }
    void let_go() {
        {
            const std::lock_guard lock(gate_mutex_);
            // Unlike the gate this goes one way: once set, it lets all held routes through for the
            // rest of the test.
            let_go_ = true;
        }
        gate_.notify_all();
    }

    // A server that never answers, until the test ends.
    Response stall() {
        std::unique_lock lock(gate_mutex_);
        // Neither open_gate nor let_go ends this wait. The fetch gives up by its own
        // stall_timeout, and the handler stays here until TearDown.
        gate_.wait(lock, [&] { return stopping_; });
        return answer(http::status::ok, "");
    }

    // Makes a keeper on the test's one store, so a second keeper finds what the first one kept,
    // much as after a restart. It also replaces local_, which the earlier keeper was given, so end
    // that keeper first; the tests do so with a block or a temporary. The keeper is returned
    // unstarted, which lets a test look at its warnings or arrange a job beforehand.
    std::unique_ptr<ToolKeeper> keeper(KeeperTimes times = {}, std::vector<fs::path> search_dirs = {},
                                       bool with_deno = false, const ToolFetcher* fetcher = nullptr) {
        // With no search folders given, a yt-dlp installed on the computer that runs the tests is
        // not found and cannot change the outcome.
        local_ = std::make_unique<LocalTools>(ProgramPlaces{std::move(search_dirs), {"/usr/bin", "/bin"}}, probe_);
        // The tests' checks start at once, unless one asks otherwise.
        if (times.first_check_delay == KeeperTimes{}.first_check_delay) times.first_check_delay = 0ms;
        return std::make_unique<ToolKeeper>(
            KeeperParts{*local_,
                        store_,
                        fetcher ? *fetcher : fetcher_,
                        activity_,
                        [](const std::string&) {},
                        {},
                        [this](const std::string& notice) {
                            // An empty notice means that jobs can run again; any other text says
                            // why they cannot.
                            const std::lock_guard lock(lines_mutex_);
                            notices_.push_back(notice);
                        }},
            KeeperBuilds{YTDLP_ASSET, with_deno ? std::optional(DENO_ASSET) : std::nullopt}, times);
    }

    // Starts `keeper` and waits for its first check.
    static void first_check(ToolKeeper& keeper) {
        keeper.start();
        // Checks that fail are counted too, so this also serves tests whose server offers nothing
        // usable. A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(eventually([&] { return keeper.checks_done() >= 1; }, 20s));
    }

    // Sorted, so that tests can compare with a literal list whatever order the store gives.
    // Nightly builds are kept under another name and do not show here.
    std::vector<std::string> kept_versions() const {
        std::vector<std::string> versions;
        for (const auto& version : store_.kept("yt-dlp")) versions.push_back(version.version);
        std::sort(versions.begin(), versions.end());
        return versions;
    }

    std::vector<std::string> lines() {
        const std::lock_guard lock(lines_mutex_);
        return lines_;
    }

    // What the window heard of whether jobs can get a yt-dlp.
    std::vector<std::string> notices() {
        const std::lock_guard lock(lines_mutex_);
        return notices_;
    }

    // A version leaves one mark file however often it runs, so counting a version in this list
    // gives 0 or 1. The name is the version built into the script, not the one it answers to
    // --version.
    std::vector<std::string> programs_that_ran() const {
        std::vector<std::string> ran;
        for (const auto& entry : fs::directory_iterator(marks_.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("ran-")) ran.push_back(name.substr(4));
        }
        std::sort(ran.begin(), ran.end());
        return ran;
    }

    // A job's download with the keeper's yt-dlp; the audio it left.
    std::string run_job(YtDlpSource& source, const std::string& url, JobTicket& ticket) {
        PrivateTempDir job;
        std::vector<std::string> reports;
        YtDlpLogger logger(reports, activity_);
        // The stand-ins leave their marks beside the job's folder.
        YtDlpDownloader(source, {.writable = {marks_.path()}})
            .download(url, job.path() / "audio.%(ext)s", logger, ticket);
        return read_file(job.path() / "audio.m4a");
    }

    fs::path ca_file() const { return certificates_.path() / "ca.pem"; }

    static inline TestCertificate* certificate_ = nullptr;
    static inline TestSigningKey* key_ = nullptr;
    static inline TestSigningKey* other_key_ = nullptr;

    PrivateTempDir certificates_;
    PrivateTempDir marks_;
    PrivateTempDir data_;
    std::mutex routes_mutex_;
    std::map<std::string, std::function<Response()>> routes_;                        // guarded by routes_mutex_
    std::map<std::string, std::function<Response(const Request&)>> request_routes_;  // guarded by routes_mutex_
    // Counts yt-dlp archives of either channel over the whole test, resumed requests included;
    // Deno's are not counted.
    std::atomic<int> archive_requests_ = 0;
    std::mutex gate_mutex_;
    std::condition_variable gate_;
    bool gate_open_ = true;  // guarded by gate_mutex_
    bool stopping_ = false;  // guarded by gate_mutex_
    int held_ = 0;           // guarded by gate_mutex_
    bool let_go_ = false;    // guarded by gate_mutex_
    // The handler is copied out under the lock and called after it is released. Handlers can wait
    // for a long time, and a test must be able to publish meanwhile; the copy also stays valid
    // when its route is replaced during the call. A path matches as a whole, and one without a
    // route gets a 404.
    LocalHttps server_{*certificate_, [this](const Request& request) {
                           std::function<Response()> route;
                           std::function<Response(const Request&)> request_route;
                           {
                               const std::lock_guard lock(routes_mutex_);
                               const std::string path(request.target());
                               if (const auto found = request_routes_.find(path); found != request_routes_.end()) {
                                   request_route = found->second;
                               }
                               const auto found = routes_.find(path);
                               if (found != routes_.end()) route = found->second;
                           }
                           if (request_route) return request_route(request);
                           return route ? route() : answer(http::status::not_found, "Not Found");
                       }};
    std::mutex lines_mutex_;
    std::vector<std::string> lines_;    // guarded by lines_mutex_
    std::vector<std::string> notices_;  // guarded by lines_mutex_
    // The fixed clock makes each line start with [00:00:00], so tests can compare whole log lines.
    ActivityLog activity_{[] { return std::tm{}; },
                          [this](std::string line) {
                              const std::lock_guard lock(lines_mutex_);
                              lines_.push_back(std::move(line));
                          }};
    ToolStore store_{data_.path() / "kaldri-quenlow-helper" / "tools"};
    // Just the numeric address is on the list, so a redirect to localhost is refused although it
    // reaches the same server. The one-second stall limit keeps the test of a silent server short;
    // a test that holds a fetch for longer needs a fetcher with a higher limit.
    HttpsFetch fetch_{{.hosts = {"127.0.0.1"},
                       .ca_file = ca_file(),
                       .connect_timeout = 5s,
                       .stall_timeout = 1s,
                       .total_timeout = 30s}};
    ReleaseSigningKey trusted_{key_->public_key()};
    // The three addresses are those of yt-dlp, Deno and the yt-dlp nightly builds, in that order.
    // The unpacking limit of 8 MiB leaves ample room for the small test archives and is far below
    // the 64 MiB entry that one hostile release holds.
    ToolFetcher fetcher_{fetch_,
                         store_,
                         trusted_,
                         {server_.url("/yt-dlp/latest/download/"), server_.url("/deno/latest/download/"),
                          server_.url("/yt-dlp-nightly/latest/download/")},
                         {.unzip = {.max_bytes = std::uint64_t{8} * 1024 * 1024, .max_entries = 1000}}};
    VersionProbe probe_;
    // Remade by each call of keeper(), since the search folders differ from test to test.
    std::unique_ptr<LocalTools> local_;
};

TEST_F(ToolKeeperTest, AFirstStartWithNoYtDlpAnywhereFetchesOneAndTheWaitingJobRunsIt) {
    publish(ytdlp_release("2026.12.01"));
    // With the archive held back, the job is sure to be seen waiting before yt-dlp arrives.
    close_gate();
    // A job with no yt-dlp at all does not wait for the start-up delay.
    auto keeper = this->keeper({.first_check_delay = std::chrono::hours(1)});
    EXPECT_EQ(keeper->startup_warnings(std::chrono::system_clock::now()),
              (std::vector<std::string>{
                  "[WARN] yt-dlp not found (looked in nowhere). The helper is getting a current yt-dlp of its own.",
                  "[WARN] No JavaScript runtime: no deno 2.3.0 or newer on yt-dlp's PATH, and YouTube downloads need "
                  "it. Install it: brew install deno"}));
    keeper->start();

    // The job waits for the first fetch, which waits at the gate; its page
    // sees it preparing, and the fetch's bytes.
    std::mutex seen_mutex;
    std::vector<JobProgress> seen;
    JobTicket ticket("first", 0, [&](const JobProgress& progress) {
        const std::lock_guard lock(seen_mutex);
        seen.push_back(progress);
    });
    // Puts the ticket into its download state, so that the change to preparing and the return to
    // downloading can both be seen.
    ticket.begin_download();
    std::string audio;
    std::thread job([&] { audio = run_job(*keeper, "https://media.example/ok", ticket); });
    ASSERT_TRUE(eventually([&] { return archive_requests_ > 0; }));
    // The archive has been asked for but no check is complete, so the job is waiting on a fetch
    // that is still going on.
    EXPECT_EQ(keeper->checks_done(), 0U);
    EXPECT_TRUE(eventually([&] {
        const JobProgress waiting = ticket.progress();
        return waiting.state == JobState::preparing && waiting.tool == "yt-dlp";
    }));
    open_gate();
    job.join();
    {
        const std::lock_guard lock(seen_mutex);
        // Looks for one report in which the bytes done equal a known total, which proves that the
        // page was told of the whole archive and not just of its beginning.
        const auto fetched = std::find_if(seen.begin(), seen.end(), [](const JobProgress& p) {
            return p.state == JobState::preparing && p.total_bytes && p.done_bytes == *p.total_bytes;
        });
        ASSERT_NE(fetched, seen.end()) << "the whole archive was never told";
        EXPECT_GT(fetched->done_bytes, 0U);
        EXPECT_EQ(seen.back().state, JobState::downloading) << "back to downloading once it is there";
    }

    EXPECT_EQ(audio, "audio by 2026.12.01");
    EXPECT_EQ(kept_versions(), std::vector<std::string>{"2026.12.01"});
    EXPECT_EQ(lines(), std::vector<std::string>{"[00:00:00] [INFO] yt-dlp 2026.12.01 ready (kept by the helper)"});
    // Private to the user; the folder build whole, its link inside kept as a link.
    struct stat info {};
    ASSERT_EQ(::stat(store_.root().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    const fs::path kept = store_.root() / "yt-dlp" / "2026.12.01";
    // read_symlink looks at the link itself, and the read below follows it, so a link unpacked as
    // a plain copy would fail here and a dangling one there.
    EXPECT_EQ(fs::read_symlink(kept / "_internal" / "libpython3.so"), "libpython3.so.1.0");
    EXPECT_EQ(read_file(kept / "_internal" / "libpython3.so"), "library");
}

// A file sent without a length ends where its connection does, which a cut
// without TLS's close_notify looks like: the rest is asked for, and the file
// is whole when the server says there is no more (416), or once it has sent
// the rest.
TEST_F(ToolKeeperTest, AFileWithoutALengthIsWholeOnlyWhenTheServerSaysSo) {
    // Both passes take two requests. Whole: 5,000 bytes come, the fetch asks from 5000 on and gets
    // a 416 that states the size. Cut: 1,000 bytes come, the fetch asks from 1000 on and gets
    // bytes 1000-4999/5000.
    const std::string file(5000, 'f');
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut after 1,000 bytes" : "whole");
        const std::string path = std::string("/no-length/") + (cut ? "cut" : "whole");
        std::atomic<int> requests = 0;
        set_request_route(path, [&](const Request& request) {
            ++requests;
            const std::string range(request[http::field::range]);
            if (range.empty()) {
                Response response = answer(http::status::ok, cut ? file.substr(0, 1000) : file);
                // Marks an answer that ends where its connection does, so the client cannot tell
                // from it whether more was to come.
                response.set(LocalHttps::CLOSE_DELIMITED, "1");
                return response;
            }
            // Skips the six characters of "bytes="; stoul then stops at the dash, so "bytes=1000-"
            // gives 1000.
            const std::size_t from = std::stoul(range.substr(6));
            if (from >= file.size()) {
                Response response = answer(http::status::range_not_satisfiable, "");
                response.set(http::field::content_range, "bytes */" + std::to_string(file.size()));
                return response;
            }
            Response response = answer(http::status::partial_content, file.substr(from));
            response.set(http::field::content_range, "bytes " + std::to_string(from) + "-" +
                                                         std::to_string(file.size() - 1) + "/" +
                                                         std::to_string(file.size()));
            return response;
        });
        const PrivateTempDir into;
        Sha256 hash;
        fetch_.to_file(server_.url(path), into.path() / "file", 1 << 20, "", hash, {});
        EXPECT_EQ(read_file(into.path() / "file"), file);
        EXPECT_EQ(requests, 2) << "the rest was not asked for";
    }
}

// What a file's answer is taken for, when the fetch knows the file's hash: a
// body ended only by its connection is whole when it matches, even from a
// server that ignores ranges; one cut before its first byte is asked for
// again; a partial answer must go on where the file stands, asked for or
// not; and a resumed range counts towards the whole file's length.
TEST_F(ToolKeeperTest, WhatAFilesAnswerIsTakenFor) {
    const std::string file = [] {
        std::string bytes;
        // The letters change from byte to byte, so a piece put in one place too early or too late
        // alters the file: position 1499 holds an r and position 1500 an s. With one repeated
        // letter such a slip would go unnoticed.
        for (int i = 0; i < 5000; ++i) bytes += static_cast<char>('a' + i % 26);
        return bytes;
    }();
    const auto whole = [&](bool close_delimited) {
        Response response = answer(http::status::ok, file);
        if (close_delimited) response.set(LocalHttps::CLOSE_DELIMITED, "1");
        return response;
    };
    // Bytes `from` to `to` of a range that ends at `last` (the file's end
    // unless said).
    const auto partial = [&](std::size_t from, std::size_t to, std::size_t last = 4999) {
        // `to` is one past the last byte sent, while `last` is the last byte promised.
        // partial(1000, 2000) therefore announces bytes 1000-4999 and a length of 4,000 but sends
        // 1,000, which the client sees as a break; partial(1000, 3500, 3499) sends exactly the
        // 2,500 it announces.
        Response response = answer(http::status::partial_content, file.substr(from, to - from));
        response.set(http::field::content_range,
                     "bytes " + std::to_string(from) + "-" + std::to_string(last) + "/" + std::to_string(file.size()));
        response.content_length(last + 1 - from);  // more than sent when cut
        return response;
    };
    const struct Row {
        std::string name;
        // `nth` starts at 1 and counts the requests of this row, so a row can answer the first one
        // badly and the next ones otherwise.
        std::function<Response(int nth)> serve;
        int requests;
        std::string error;  // empty when the whole file comes
    } rows[] = {
        {"close-delimited and whole, ranges ignored", [&](int) { return whole(true); }, 1, ""},
        {"the connection dropped before the first byte",
         [&](int nth) {
             if (nth > 1) return whole(false);
             Response response = answer(http::status::ok, "");
             response.set(LocalHttps::CLOSE_DELIMITED, "1");
             return response;
         },
         2, ""},
        {"a range no one asked for", [&](int) { return partial(1000, 2000); }, 1,
         "answered a range that does not go on where the file stopped"},
        {"resumed with a range a byte early, which is refused and never counted",
         [&](int nth) {
             if (nth > 1) return partial(1499, file.size());
             // Sends 1,500 bytes under a promised length of 5,000, so the fetch knows that it was
             // cut and has to go on from byte 1500.
             Response response = answer(http::status::ok, file.substr(0, 1500));
             response.content_length(file.size());
             return response;
         },
         2, "answered a range that does not go on where the file stopped"},
        {"resumed in ranges that end before the file",
         [&](int nth) {
             // Three answers make up the file: bytes 0 to 999, then 1000 to 3499, then 3500 to
             // 4999. The second is complete in itself, so its end must not be taken for the file's
             // end.
             if (nth == 2) return partial(1000, 3500, 3499);
             if (nth == 3) return partial(3500, file.size());
             Response response = answer(http::status::ok, file.substr(0, 1000));
             response.content_length(file.size());
             return response;
         },
         3, ""},
        {"resumed with a range",
         [&](int nth) {
             if (nth > 1) return partial(1500, file.size());
             Response response = answer(http::status::ok, file.substr(0, 1500));
             response.content_length(file.size());
             return response;
         },
         2, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's index gives each row a path of its own, so an earlier row's route is not
        // reached.
        const std::string path = "/answers/" + std::to_string(&row - rows);
        std::atomic<int> requests = 0;
        // The route stays in the map after this pass but refers to the pass's own counter, so its
        // path must not be asked for later.
        set_request_route(path, [&](const Request&) { return row.serve(++requests); });
        const PrivateTempDir into;
        Sha256 hash;
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
        std::string error;
        try {
            fetch_.to_file(
                server_.url(path), into.path() / "file", 1 << 20, sha256_of(file), hash,
                [&](std::uint64_t done, std::optional<std::uint64_t> total) { progress.emplace_back(done, total); });
        } catch (const FetchFailed& e) {
            error = e.what();
        }
        EXPECT_EQ(requests, row.requests);
        // Progress counts only what the file took, refused answers or not.
        for (const auto& [done, total] : progress) {
            // The total may be unknown, as for an answer without a length. Where it is known it
            // has to be the whole file's 5,000, even while a resumed range is being read.
            if (total) {
                EXPECT_EQ(*total, file.size()) << done;
            }
            EXPECT_LE(done, file.size());
        }
        if (!row.error.empty()) {
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
            // A refused row ends here; the checks below are for files that came whole.
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(read_file(into.path() / "file"), file);
        // The caller's hash has to cover the first part and the resumed ones alike, as if the file
        // had come in one piece.
        EXPECT_EQ(hash.hex(), sha256_of(file));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().first, file.size());
    }
}

// Redirects are followed up to the bound, and one more is refused: hop k
// redirects to hop k + 1, and the last hop serves the text.
TEST_F(ToolKeeperTest, RedirectsAreFollowedUpToTheirBoundAndOneMoreIsRefused) {
    constexpr int BOUND = 5;  // FetchSettings' own
    // With 5 hops, /chain5/0 to /chain5/4 redirect and /chain5/5 serves the text. With 6, the
    // redirect from /chain6/5 is the sixth and is refused, so /chain6/6 is not asked for.
    for (const int hops : {BOUND, BOUND + 1}) {
        SCOPED_TRACE(hops);
        const std::string chain = "/chain" + std::to_string(hops) + "/";
        for (int k = 0; k < hops; ++k) {
            // `k` is copied because it changes before the route runs. The chain's name is captured
            // by reference and lives until the end of this pass, after the fetch.
            set_route(chain + std::to_string(k), [&, k] {
                Response response = answer(http::status::found, "");
                response.set(http::field::location, server_.url(chain + std::to_string(k + 1)));
                return response;
            });
        }
        set_route(chain + std::to_string(hops), [] { return answer(http::status::ok, "the end"); });
        if (hops <= BOUND) {
            EXPECT_EQ(fetch_.text(server_.url(chain + "0"), 1024), "the end");
        } else {
            try {
                fetch_.text(server_.url(chain + "0"), 1024);
                ADD_FAILURE() << "a redirect past the bound was followed";
            } catch (const FetchFailed& e) {
                EXPECT_NE(std::string(e.what()).find("redirects more than 5 times"), std::string::npos) << e.what();
            }
        }
    }
}

// A transfer that breaks goes on from where it stopped; whatever the second
// half holds, the whole file's hash decides, and a server that ignores or
// misanswers the range gets a clear result.
TEST_F(ToolKeeperTest, ABrokenTransferResumesWhereItStoppedAndTheWholeFilesHashStillDecides) {
    enum class Then {
        serves_the_rest,
        ignores_the_range,
        tampers_with_the_rest,
        starts_elsewhere,
        breaks_again,
        runs_past_its_end
    };
    const struct Row {
        std::string name;
        Then then;
        bool kept;
        std::string error;  // the start of what fetching throws
        int requests;       // for the archive
    } rows[] = {
        {"the rest", Then::serves_the_rest, true, "", 2},
        {"the whole file again", Then::ignores_the_range, true, "", 2},
        {"tampered bytes", Then::tampers_with_the_rest, false, "yt-dlp_test.zip does not match its SHA-256", 2},
        {"a range from elsewhere", Then::starts_elsewhere, false, "answered a range that does not go on", 2},
        {"a break every time", Then::breaks_again, false, "", 4},
        // Read to the end it declares, and no further.
        {"more than its range", Then::runs_past_its_end, true, "", 2},
    };
    // No keeper runs here: the fetcher is called directly, so the test opens the store itself.
    store_.open();
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The tags run from 2026.12.10 to 2026.12.15, one for each row, so that its route, its run
        // mark and its kept folder cannot be mistaken for another row's.
        const std::string tag = "2026.12." + std::to_string(10 + n++);
        auto release = ytdlp_release(tag);
        // Sealed before publishing, as the route below cuts up the same zip whose hash the
        // published list holds.
        seal(release);
        publish(release);
        const std::string zip = release.zip;
        const std::size_t half = zip.size() / 2;
        std::atomic<int> requests = 0;
        std::atomic<std::uint64_t> served = 0;
        std::string asked_range;
        std::mutex asked_mutex;
        set_request_route("/yt-dlp/download/" + tag + "/" + YTDLP_ASSET.archive, [&](const Request& request) {
            const int nth = ++requests;
            const std::string range(request[http::field::range]);
            {
                const std::lock_guard lock(asked_mutex);
                // Just the second request's range is recorded: it is the first resume, and the one
                // that has to start at half the archive in each row.
                if (nth == 2) asked_range = range;
            }
            // Serves bytes `from` up to but not including `to`, and always promises all that is
            // left of the file. cut(0, half, false) thus looks like a plain answer whose
            // connection broke half way, while cut(from, zip.size(), true) is a complete range.
            const auto cut = [&](std::size_t from, std::size_t to, bool partial) {
                Response response =
                    answer(partial ? http::status::partial_content : http::status::ok, zip.substr(from, to - from));
                if (partial) {
                    response.set(http::field::content_range, "bytes " + std::to_string(from) + "-" +
                                                                 std::to_string(zip.size() - 1) + "/" +
                                                                 std::to_string(zip.size()));
                }
                response.content_length(zip.size() - from);  // more than sent when cut
                served += to - from;
                return response;
            };
            if (nth == 1) return cut(0, half, false);
            const std::size_t from = range.empty() ? 0 : std::stoul(range.substr(6));
            switch (row.then) {
                case Then::serves_the_rest: return cut(from, zip.size(), true);
                case Then::ignores_the_range: return cut(0, zip.size(), false);
                case Then::tampers_with_the_rest: {
                    Response response = cut(from, zip.size(), true);
                    // XOR with a nonzero value changes each byte and leaves the length alone, so
                    // no count or header gives the change away and the hash has to.
                    for (char& c : response.body()) c = static_cast<char>(c ^ 0x5a);
                    return response;
                }
                case Then::starts_elsewhere: {
                    Response response = cut(from, zip.size(), true);
                    // Overwrites the header that `cut` wrote: the body still starts where it was
                    // asked to, but the answer claims to start at byte 0.
                    response.set(http::field::content_range,
                                 "bytes 0-" + std::to_string(zip.size() - 1) + "/" + std::to_string(zip.size()));
                    return response;
                }
                // Each resume brings just 16 more bytes. The row expects 4 requests in all, the
                // first and three resumes, so a little progress each time does not keep the fetch
                // going for ever.
                case Then::breaks_again: return cut(from, std::min(zip.size(), from + 16), true);
                case Then::runs_past_its_end: {
                    Response response = cut(from, zip.size(), true);
                    // The Content-Length is raised to fit the extra 100,000 bytes, while the
                    // Content-Range still ends with the archive. The range has to decide, or the
                    // surplus would spoil the hash.
                    response.body() += std::string(100'000, 'x');
                    response.content_length(response.body().size());
                    return response;
                }
            }
            return answer(http::status::internal_server_error, "");
        });

        std::string error;
        try {
            fetcher_.fetch(Tool::ytdlp, YTDLP_ASSET, std::nullopt, std::nullopt, {});
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(requests, row.requests);
        {
            const std::lock_guard lock(asked_mutex);
            EXPECT_EQ(asked_range, "bytes=" + std::to_string(half) + "-") << "asked again for the rest";
        }
        // Each outcome is checked twice: the store holds this tag or not, and the run mark exists
        // or not. The mark comes from the --version question, which is put to a build only after
        // its hash has matched.
        const auto kept = store_.kept("yt-dlp");
        const bool has_it =
            std::any_of(kept.begin(), kept.end(), [&](const KeptVersion& v) { return v.version == tag; });
        EXPECT_EQ(has_it, row.kept);
        EXPECT_EQ(fs::exists(marks_.path() / ("ran-" + tag)), row.kept) << "only a verified file runs";
        if (row.kept) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error, "");
            EXPECT_TRUE(error.find(row.error) != std::string::npos) << error;
        }
        if (row.then == Then::serves_the_rest) {
            // Resuming serves the archive once, half and half. Starting again after the break
            // would serve one and a half times its size, well over the bound of 1.1.
            EXPECT_LT(served.load(), zip.size() * 11 / 10) << "resumed, not fetched again";
        }
    }

    // An error page cut short is no file to go on with.
    auto release = ytdlp_release("2026.12.20");
    seal(release);
    publish(release);
    std::atomic<int> requests = 0;
    // Set after publish, which would otherwise write its own route over this one.
    set_route("/yt-dlp/download/2026.12.20/" + YTDLP_ASSET.archive, [&] {
        ++requests;
        Response response = answer(http::status::service_unavailable, std::string(100, 'e'));
        response.content_length(1000);
        return response;
    });
    EXPECT_THROW(fetcher_.fetch(Tool::ytdlp, YTDLP_ASSET, std::nullopt, std::nullopt, {}), FetchFailed);
    EXPECT_EQ(requests, 1);
}

TEST_F(ToolKeeperTest, AnUpdateWhileAJobRunsLeavesItsCopyUntilItEndsAndKeepsThePreviousForRollback) {
    publish(ytdlp_release("2026.12.01"));
    auto keeper = this->keeper({.check_interval = 50ms});
    first_check(*keeper);

    JobTicket running("running");
    std::string running_audio;
    std::thread job([&] { running_audio = run_job(*keeper, "https://media.example/wait", running); });
    ASSERT_TRUE(eventually([&] { return fs::exists(marks_.path() / "waiting"); }));

    // Publishes first and then waits for two more checks, because a check that was already under
    // way may have asked the server before the new release was there. If 3 are done at that
    // moment, the fourth may be such a one, but the fifth began after it and must have seen the
    // release.
    const auto checked_after = [&](auto&& publish_step) {
        publish_step();
        const auto seen = keeper->checks_done();
        return eventually([&] { return keeper->checks_done() >= seen + 2; });
    };
    ASSERT_TRUE(checked_after([&] { publish(ytdlp_release("2026.12.10")); }));
    JobTicket next("next");
    // A new job gets the newer copy at once, although the first job still runs the old one.
    EXPECT_EQ(keeper->choose(next).version_text, "2026.12.10");
    ASSERT_TRUE(checked_after([&] { publish(ytdlp_release("2026.12.20")); }));
    // Two versions are kept, and the one the running job uses besides.
    EXPECT_EQ(kept_versions(), (std::vector<std::string>{"2026.12.01", "2026.12.10", "2026.12.20"}));

    std::ofstream(marks_.path() / "go");  // NOLINT(bugprone-unused-raii): made, and closed at once, to let the job go
    job.join();
    EXPECT_EQ(running_audio, "audio by 2026.12.01");
    // The old copy is removed some time after its job ends, so the test waits for the list to
    // change.
    ASSERT_TRUE(eventually([&] { return kept_versions() == std::vector<std::string>{"2026.12.10", "2026.12.20"}; }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"[00:00:00] [INFO] yt-dlp 2026.12.01 ready (kept by the helper)",
                                                 "[00:00:00] [INFO] yt-dlp 2026.12.10 ready (kept by the helper)",
                                                 "[00:00:00] [INFO] yt-dlp 2026.12.20 ready (kept by the helper)"}));

    // The newest copy broken: jobs fall back to the one before it.
    fs::permissions(store_.root() / "yt-dlp" / "2026.12.20" / YTDLP_ASSET.executable, fs::perms::none);
    JobTicket after("after");
    EXPECT_EQ(run_job(*keeper, "https://media.example/ok", after), "audio by 2026.12.10");
    // The log names the version again when jobs go back to it, so its last line tells what is in
    // use now.
    EXPECT_EQ(lines().back(), "[00:00:00] [INFO] yt-dlp 2026.12.10 ready (kept by the helper)");
}

// Each row: the helper has a working yt-dlp of its own, too old to leave
// unmentioned, and the server offers a newer release that is wrong in one way.
TEST_F(ToolKeeperTest, AHostileReleaseRunsNothingReplacesNothingSaysWhyAndJobsKeepWhatWorked) {
    publish(ytdlp_release(YTDLP_WORKING));
    // The keeper is a temporary and ends with this statement. What it fetched stays in the store
    // and is the working copy that each row below has to leave alone.
    first_check(*keeper());
    ASSERT_EQ(kept_versions(), std::vector<std::string>{YTDLP_WORKING});
    // The process id keeps a file left by another run from being taken for one that escaped in
    // this run.
    const std::string escape = "kaldri-escape-" + std::to_string(::getpid());

    const struct Row {
        std::string name;
        std::function<void()> offer;
        std::string says;
        // True where the archive passes all checks and the fault shows only in the program's own
        // answer, so that one run is expected.
        bool its_version_ran = false;  // verified first: only its --version runs
    } rows[] = {
        {"a bad signature",
         [&] {
             auto release = ytdlp_release("2026.12.10");
             seal(release);
             // Signed by the right key, but over a list with one more line break than the one
             // served, so the key is known and the signature does not fit.
             release.signature = key_->sign(release.sums + "\n");
             publish(release);
         },
         "Refused a yt-dlp release: the signature does not match"},
        {"a signature by another key",
         [&] {
             auto release = ytdlp_release("2026.12.10");
             seal(release);
             release.signature = other_key_->sign(release.sums);
             publish(release);
         },
         "Refused a yt-dlp release: the signature is by another key"},
        {"a list without our asset",
         [&] {
             auto release = ytdlp_release("2026.12.10");
             // Set before sealing, so this list gets a valid signature; all that is wrong is that
             // it lacks the asset.
             release.sums = sha256_of("x") + "  yt-dlp_linux_armv7l.zip\n";
             publish(release);
         },
         "Refused a yt-dlp release: SHA2-256SUMS does not list yt-dlp_test.zip"},
        {"a hash mismatch",
         [&] {
             auto release = ytdlp_release("2026.12.10");
             seal(release);
             // Replaced after sealing, so the signed list still holds the first zip's hash. The
             // added "#" changes the program's bytes.
             release.zip =
                 make_zip({{ZipEntry::file, YTDLP_ASSET.executable, ytdlp_program("2026.12.10") + "#", 0755}});
             publish(release);
         },
         "Refused a yt-dlp release: yt-dlp_test.zip does not match its SHA-256"},
        {"a truncated file",
         [&] {
             auto release = ytdlp_release("2026.12.10");
             seal(release);
             publish(release);
             // Answers each request with the first half under the full length, whatever range is
             // asked for, so resuming does not help and the fetch fails as a transfer, not as a
             // refused release.
             set_route("/yt-dlp/download/2026.12.10/yt-dlp_test.zip", [zip = release.zip] {
                 Response response = answer(http::status::ok, zip.substr(0, zip.size() / 2));
                 response.content_length(zip.size());
                 return response;
             });
         },
         "Could not get yt-dlp: " + server_.url("/yt-dlp/download/2026.12.10/yt-dlp_test.zip")},
        {"a path with ../",
         [&] {
             auto release = ytdlp_release("2026.12.10");
             // Added before publish seals the release, so the zip is properly listed and signed,
             // and the entry's path is all that is wrong with it. The next three rows are built in
             // the same way.
             release.extra_entries = {{ZipEntry::file, "../" + escape, "out", 0644}};
             publish(release);
         },
         "Refused a yt-dlp release: the archive holds a path out of its folder: ../" + escape},
        {"an absolute path",
         [&] {
             auto release = ytdlp_release("2026.12.10");
             release.extra_entries = {{ZipEntry::file, "/tmp/" + escape, "out", 0644}};
             publish(release);
         },
         "Refused a yt-dlp release: the archive holds a path out of its folder: /tmp/" + escape},
        {"a link out",
         [&] {
             auto release = ytdlp_release("2026.12.10");
             release.extra_entries = {{ZipEntry::link, "_internal/escape", "../../../../" + escape}};
             publish(release);
         },
         "Refused a yt-dlp release: the archive holds a link out of its folder: _internal/escape"},
        {"a zip bomb",
         [&] {
             auto release = ytdlp_release("2026.12.10");
             // 64 MiB once unpacked, against the 8 MiB that fetcher_ allows; the zip itself can be
             // small, so the limit has to count what comes out.
             release.extra_entries = {{ZipEntry::file, "_internal/huge", "", 0644, 64ULL * 1024 * 1024}};
             publish(release);
         },
         "Refused a yt-dlp release: the archive unpacks to more than its limit"},
        {"a yt-dlp that fails --version",
         [&] { publish(ytdlp_release("2026.12.10", ytdlp_program("2026.12.10", false, "echo broken >&2; exit 1"))); },
         "Refused a yt-dlp release: yt-dlp_test does not answer --version", true},
        {"an older build under a newer name",
         [&] { publish(ytdlp_release("2026.12.10", ytdlp_program("2026.12.10", false, "echo 2025.01.01"))); },
         "Refused a yt-dlp release: the fetched yt-dlp 2025.01.01 is older than the one kept (a rollback)", true},
        {"an older release, validly signed", [&] { publish(ytdlp_release("2025.01.01")); },
         "Refused a yt-dlp release: the latest yt-dlp release, 2025.01.01, is older than the one kept (a rollback)"},
        {"an endless list",
         [&] {
             publish(ytdlp_release("2026.12.10"));
             set_route("/yt-dlp/download/2026.12.10/SHA2-256SUMS",
                       [] { return answer(http::status::ok, std::string(std::size_t{3} * 1024 * 1024, 'a')); });
         },
         "Could not get yt-dlp: " + server_.url("/yt-dlp/download/2026.12.10/SHA2-256SUMS") +
             " is larger than expected"},
        {"a redirect to http",
         [&] {
             publish(ytdlp_release("2026.12.10"));
             set_route("/yt-dlp/download/2026.12.10/yt-dlp_test.zip", [&] {
                 Response response = answer(http::status::found, "");
                 // Same host and same port, so that the scheme alone can be the reason for
                 // refusing.
                 response.set(http::field::location,
                              "http://127.0.0.1:" + std::to_string(server_.port()) + "/yt-dlp_test.zip");
                 return response;
             });
         },
         "redirects to an address that is not https"},
        {"a redirect to another host",
         [&] {
             publish(ytdlp_release("2026.12.10"));
             set_route("/yt-dlp/latest/download/SHA2-256SUMS", [&] {
                 Response response = answer(http::status::found, "");
                 // This leads to the same server by the name localhost, which is not among the
                 // hosts that fetch_ accepts.
                 response.set(http::field::location, "https://localhost:" + std::to_string(server_.port()) +
                                                         "/yt-dlp/download/2026.12.10/SHA2-256SUMS");
                 return response;
             });
         },
         "Could not get yt-dlp: " + server_.url("/yt-dlp/latest/download/SHA2-256SUMS") +
             " redirects to a host the helper does not fetch from: localhost"},
        {"a redirect loop",
         [&] {
             publish(ytdlp_release("2026.12.10"));
             set_route("/yt-dlp/download/2026.12.10/yt-dlp_test.zip", [&] {
                 Response response = answer(http::status::found, "");
                 // Leads back to itself, so the bound on redirects is what ends the fetch.
                 response.set(http::field::location, server_.url("/yt-dlp/download/2026.12.10/yt-dlp_test.zip"));
                 return response;
             });
         },
         "yt-dlp_test.zip redirects more than 5 times"},
        {"a server that stalls",
         [&] {
             publish(ytdlp_release("2026.12.10"));
             set_route("/yt-dlp/download/2026.12.10/SHA2-256SUMS", [&] { return stall(); });
         },
         "Could not get yt-dlp: " + server_.url("/yt-dlp/download/2026.12.10/SHA2-256SUMS") + " timed out"},
        {"404",
         [&] {
             const std::lock_guard lock(routes_mutex_);
             routes_.clear();
         },
         "Could not get yt-dlp: " + server_.url("/yt-dlp/latest/download/SHA2-256SUMS") + " answered HTTP 404"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the marks of earlier rows, or a run from one of them would be counted for this
        // one.
        fs::remove_all(marks_.path());
        fs::create_directory(marks_.path());
        // Taken anew in each row, so lines from the job at the end of the last row are left out,
        // and the failing check has to add exactly one.
        const auto before = lines().size();
        row.offer();
        {
            // A new keeper, and so a new first check, for each row; the block ends it before the
            // next row makes another.
            auto checking = keeper();
            first_check(*checking);

            const auto said = lines();
            ASSERT_EQ(said.size(), before + 1);
            EXPECT_EQ(said.back().rfind("[00:00:00] [WARN] ", 0), 0U) << said.back();
            EXPECT_NE(said.back().find(row.says), std::string::npos) << said.back();
            EXPECT_NE(said.back().find("Using yt-dlp 2025.06.01 (kept by the helper) meanwhile."), std::string::npos)
                << said.back();
            EXPECT_EQ(kept_versions(), std::vector<std::string>{YTDLP_WORKING});
            // Nothing half fetched or half unpacked may stay behind in the store after a refusal.
            for (const auto& entry : fs::directory_iterator(store_.root())) {
                EXPECT_FALSE(entry.path().filename().string().starts_with(".incoming")) << entry.path();
            }
            EXPECT_FALSE(fs::exists(fs::temp_directory_path() / escape));
            EXPECT_FALSE(fs::exists(store_.root().parent_path() / escape));
            const auto ran = programs_that_ran();
            // Marks carry the version built into the script. The build that claims to be
            // 2025.01.01 was made as 2026.12.10 and so is counted here, after passing its hash and
            // signature.
            EXPECT_EQ(std::count(ran.begin(), ran.end(), "2026.12.10"), row.its_version_ran ? 1 : 0);

            JobTicket next("next");
            EXPECT_EQ(run_job(*checking, "https://media.example/ok", next), "audio by 2025.06.01");
        }
    }
}

TEST_F(ToolKeeperTest, ADownloadThatANewerYtDlpMendsRunsOnceMoreWithIt) {
    publish(ytdlp_release("2026.12.01", ytdlp_program("2026.12.01", true)));
    // Without a gap a failed job may have the server asked again straight after the first check;
    // the default gap could leave the newer release unseen.
    auto keeper = this->keeper({.recheck_gap = 0ms});
    first_check(*keeper);

    // No newer one yet: the failure stands.
    JobTicket first("first");
    EXPECT_THROW(run_job(*keeper, "https://media.example/ok", first), DownloadError);

    publish(ytdlp_release("2026.12.10"));
    JobTicket second("second");
    // The kept 2026.12.01 fails first, as it does for the job above. This time a newer release is
    // there to be fetched, and the same download runs again with it, so the caller sees only the
    // success.
    EXPECT_EQ(run_job(*keeper, "https://media.example/ok", second), "audio by 2026.12.10");
    const auto said = lines();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "[00:00:00] [INFO] yt-dlp 2026.12.10 ready (kept by the helper)");
    // The first attempt's error may be in the log as a warning, but not as a line of its own kind,
    // since the job did succeed.
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& line) {
                                return line.find("ERROR: ") != std::string::npos &&
                                       line.find("[WARN] ERROR: ") == std::string::npos;
                            }),
              0);
}

// The newest stable still fails as YouTube breaks yt-dlp: the job runs once
// more with a signed nightly build, which jobs use until a stable at least
// as new arrives.
TEST_F(ToolKeeperTest, AFailureTheNewestStableCannotMendRunsOnceMoreWithASignedNightlyUntilAStableCatchesUp) {
    publish(ytdlp_release("2026.12.01", ytdlp_program("2026.12.01", true)));
    // The fourth part of the version makes this build newer than 2026.12.01 but older than
    // 2026.12.10, which is what lets the later stable take its place.
    publish(ytdlp_release("2026.12.01.120000"), "yt-dlp-nightly");
    {
        auto keeper = this->keeper({.recheck_gap = 0ms});
        first_check(*keeper);
        EXPECT_TRUE(store_.kept("yt-dlp-nightly").empty()) << "nightlies only when a job needs one";
        JobTicket ticket("broken by YouTube");
        EXPECT_EQ(run_job(*keeper, "https://media.example/ok", ticket), "audio by 2026.12.01.120000");
        EXPECT_EQ(lines().back(),
                  "[00:00:00] [INFO] yt-dlp 2026.12.01.120000 ready (nightly build kept by the helper)");
        JobTicket next("next");
        // The next job is given the nightly at once and need not fail with the stable first.
        EXPECT_EQ(keeper->choose(next).version_text, "2026.12.01.120000");
    }
    publish(ytdlp_release("2026.12.10"));
    // A new keeper on the same store: the nightly on disk is still there when its first check
    // finds the newer stable.
    auto keeper = this->keeper();
    first_check(*keeper);
    JobTicket ticket("after the stable");
    EXPECT_EQ(run_job(*keeper, "https://media.example/ok", ticket), "audio by 2026.12.10");
    EXPECT_TRUE(store_.kept("yt-dlp-nightly").empty()) << "the stable took the nightly's place";
}

// A nightly build is trusted as a release is, or never runs.
TEST_F(ToolKeeperTest, ANightlyWithoutAValidSignatureByTheKeyIsNeverRun) {
    publish(ytdlp_release("2026.12.01", ytdlp_program("2026.12.01", true)));
    const struct Row {
        const char* name;
        std::function<void(YtDlpRelease&)> spoil;
        std::string says;
    } rows[] = {
        {"another key", [&](YtDlpRelease& r) { r.signature = other_key_->sign(r.sums); },
         "the signature is by another key"},
        {"no signature", [&](YtDlpRelease& r) { r.signature = "not a signature"; }, "the signature"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto nightly = ytdlp_release("2026.12.01.120000");
        seal(nightly);
        // Comes after seal, so the list and zip are right and the signature alone is wrong. The
        // spoiled text must not be empty, because publish seals once more and would then sign the
        // release properly.
        row.spoil(nightly);
        publish(nightly, "yt-dlp-nightly");
        auto keeper = this->keeper({.recheck_gap = 0ms});
        first_check(*keeper);
        JobTicket ticket("broken by YouTube");
        // The stable fails and the nightly is refused, so the job ends with the download's own
        // error.
        EXPECT_THROW(run_job(*keeper, "https://media.example/ok", ticket), DownloadError);
        const auto ran = programs_that_ran();
        EXPECT_EQ(std::count(ran.begin(), ran.end(), "2026.12.01.120000"), 0);
        EXPECT_TRUE(store_.kept("yt-dlp-nightly").empty());
        const auto said = lines();
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string& line) {
            return line.find("[WARN] Refused a yt-dlp nightly build: " + row.says) != std::string::npos;
        })) << said.back();
    }
}

TEST_F(ToolKeeperTest, DenoIsFetchedOnlyForAYtDlpThatNeedsItAndNamedOnlyToOneThatKnowsTheOption) {
    publish_deno("2.5.1");
    // An older yt-dlp runs no JavaScript: nothing to fetch, nothing to name.
    publish(ytdlp_release("2025.06.01"));
    {
        // Deno is switched on for all three keepers of this test, so what changes between them is
        // the yt-dlp and the hash on offer.
        auto keeper = this->keeper({}, {}, true);
        first_check(*keeper);
        EXPECT_TRUE(store_.kept("deno").empty());
        JobTicket ticket("old");
        run_job(*keeper, "https://media.example/ok", ticket);
        EXPECT_EQ(read_file(marks_.path() / "args-2025.06.01").find("--js-runtimes"), std::string::npos);
    }
    publish(ytdlp_release("2026.12.10"));
    // Deno's sum that does not match is refused like yt-dlp's: nothing kept.
    set_route("/deno/download/v2.5.1/deno-test.zip.sha256sum",
              [] { return answer(http::status::ok, sha256_of("another zip") + "  deno-test.zip\n"); });
    {
        auto keeper = this->keeper({}, {}, true);
        first_check(*keeper);
        EXPECT_TRUE(store_.kept("deno").empty());
        EXPECT_NE(lines().back().find("Refused a Deno release: deno-test.zip does not match its SHA-256"),
                  std::string::npos)
            << lines().back();
    }
    // Writes the right hash back over the spoiled route; the version is the same as before.
    publish_deno("2.5.1");
    auto keeper = this->keeper({}, {}, true);
    first_check(*keeper);
    ASSERT_EQ(store_.kept("deno").size(), 1U);
    JobTicket ticket("new");
    run_job(*keeper, "https://media.example/ok", ticket);
    const fs::path deno = store_.root() / "deno" / "2.5.1" / "deno";
    // Arguments are recorded one per line, so this text checks three neighbours at once: the
    // option, its value with the kept Deno's path, and the -- after it.
    EXPECT_NE(read_file(marks_.path() / "args-2026.12.10").find("--js-runtimes\ndeno:" + deno.string() + "\n--\n"),
              std::string::npos);
}

// On a computer with neither tool, a job runs as soon as yt-dlp is there,
// without Deno, and one that fails for want of it waits for Deno and runs
// once more.
TEST_F(ToolKeeperTest, TheFirstJobRunsAsSoonAsYtDlpIsThereAndOneThatNeedsDenoWaitsForIt) {
    publish_deno("2.5.1");
    // Has to follow publish_deno, since it wraps the route found there. The hash file is still
    // answered; just the archive waits.
    hold_route("/deno/download/v2.5.1/" + DENO_ASSET.archive);
    // Fails on a "js" address unless it is given a JavaScript runtime.
    std::string program = ytdlp_program("2026.12.10");
    // Put in before the line that records the arguments and after the --version answer. A refused
    // run thus leaves "without-deno" but no argument file, and the version check still passes. The
    // branch for --js-runtimes comes first in the script because that option contains "js" itself.
    program.insert(
        program.find("printf '%s"),
        "case \"$*\" in *--js-runtimes*) ;; *js*) touch '" + marks_.path().string() +
            "/without-deno'; echo 'ERROR: [youtube] abc: Signature extraction failed' >&2; exit 1 ;; esac\n");
    publish(ytdlp_release("2026.12.10", program));
    // A held fetch must not stall out here.
    const HttpsFetch patient{
        {.hosts = {"127.0.0.1"}, .ca_file = ca_file(), .stall_timeout = 60s, .total_timeout = 60s}};
    // Declared, like `patient`, before the keeper that uses it, so that both are still there when
    // the keeper ends.
    const ToolFetcher fetcher{patient,
                              store_,
                              trusted_,
                              {server_.url("/yt-dlp/latest/download/"), server_.url("/deno/latest/download/"), ""}};
    auto keeper = this->keeper({}, {}, true, &fetcher);
    // Before the keeper ends, whatever failed: it waits for its fetches.
    const std::shared_ptr<void> let_go_at_end(nullptr, [this](void*) { let_go(); });
    keeper->start();

    JobTicket plain("plain");
    EXPECT_EQ(run_job(*keeper, "https://media.example/ok", plain), "audio by 2026.12.10");
    EXPECT_EQ(read_file(marks_.path() / "args-2026.12.10").find("--js-runtimes"), std::string::npos);
    EXPECT_TRUE(store_.kept("deno").empty()) << "Deno arrived before the first job ran";
    EXPECT_TRUE(eventually([&] { return held() == 1; })) << "Deno is not on its way";

    JobTicket needs("needs");
    // Runs on a thread of its own, as the job cannot finish until the test lets Deno through.
    auto done = std::async(std::launch::async, [&] { return run_job(*keeper, "https://media.example/js", needs); });
    ASSERT_TRUE(eventually(
        [&] {
            const auto progress = needs.progress();
            return progress.state == JobState::preparing && progress.tool == "deno";
        },
        20s));
    // Shows that the job was tried once without Deno and failed before it began to wait.
    EXPECT_TRUE(fs::exists(marks_.path() / "without-deno"));
    let_go();
    EXPECT_EQ(done.get(), "audio by 2026.12.10");
    const fs::path deno = store_.root() / "deno" / "2.5.1" / "deno";
    // The first attempt stopped before writing its arguments, so these are from the second run,
    // with Deno in place.
    EXPECT_NE(read_file(marks_.path() / "args-2026.12.10").find("--js-runtimes\ndeno:" + deno.string() + "\n--\n"),
              std::string::npos);
}

TEST_F(ToolKeeperTest, ANewerYtDlpOfTheUsersOwnWinsAndNothingIsFetched) {
    publish(ytdlp_release("2026.12.10"));
    PrivateTempDir bin;
    // Version 2099.01.01 is newer than the 2026.12.10 on the server, so the user's copy has to win
    // by its version. It is found because its folder is passed as a search folder.
    std::ofstream(bin.path() / "yt-dlp") << ytdlp_program("2099.01.01");
    fs::permissions(bin.path() / "yt-dlp", fs::perms::owner_all);
    auto keeper = this->keeper({}, {bin.path()});
    first_check(*keeper);
    EXPECT_TRUE(kept_versions().empty());
    JobTicket ticket("own");
    const auto choice = keeper->choose(ticket);
    EXPECT_EQ(choice.version_text, "2099.01.01");
    EXPECT_EQ(choice.origin, "at " + (bin.path() / "yt-dlp").string());
    EXPECT_TRUE(lines().empty());
}

// A yt-dlp of the user's own that lacks YouTube's challenge scripts, however
// new, does not keep the helper from fetching a build that carries them,
// which then runs the jobs. While none can be had, it runs them itself,
// allowed to fetch the scripts from GitHub into one folder that it may write.
TEST_F(ToolKeeperTest, AYtDlpWithoutChallengeScriptsFetchesThemIntoOneFolderUntilAKeptBuildTakesItsPlace) {
    PrivateTempDir bin;
    // The verbose header lists brotli and no yt_dlp_ejs, which is how this copy shows that it
    // lacks the scripts.
    std::ofstream(bin.path() / "yt-dlp") << ytdlp_program("2099.01.01", false, "", "brotli-1.1.0");
    fs::permissions(bin.path() / "yt-dlp", fs::perms::owner_all);
    {
        auto keeper = this->keeper({}, {bin.path()});
        first_check(*keeper);  // nothing published: it fails
        JobTicket ticket("own");
        EXPECT_EQ(run_job(*keeper, "https://media.example/ok", ticket), "audio by 2099.01.01");
        std::ifstream in(marks_.path() / "args-2099.01.01");
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) args.push_back(line);
        const auto remote = std::find(args.begin(), args.end(), "--remote-components");
        ASSERT_NE(remote, args.end());
        // The three lines below read up to remote[3], so at least four arguments have to be left,
        // the option itself included.
        ASSERT_GE(args.end() - remote, 4);
        EXPECT_EQ(remote[1], "ejs:github");
        EXPECT_EQ(remote[2], "--cache-dir");
        EXPECT_EQ(remote[3], store_.scripts_cache().string());
        // Written from inside the downloader's box.
        EXPECT_FALSE(fs::is_empty(store_.scripts_cache()));
        EXPECT_EQ(std::count(args.begin(), args.end(), "--no-cache-dir"), 0);
    }
    publish(ytdlp_release("2026.12.10"));
    auto keeper = this->keeper({}, {bin.path()});
    first_check(*keeper);
    // Fetched although the user's 2099.01.01 is the higher version: having the scripts counts for
    // more here than being newer.
    EXPECT_EQ(kept_versions(), std::vector<std::string>{"2026.12.10"});
    JobTicket ticket("kept");
    EXPECT_EQ(run_job(*keeper, "https://media.example/ok", ticket), "audio by 2026.12.10");
}

// The timer's first check fails while a job waits for it: the job hears why,
// and the back-off holds for jobs as for the timer.
TEST_F(ToolKeeperTest, AJobThatWaitsThroughAFailingFirstCheckIsAnsweredAndAsksNoMore) {
    std::atomic<int> asked = 0;
    set_route("/yt-dlp/latest/download/SHA2-256SUMS", [&] {
        // Counted before the wait, so the test can tell that the timer's check is under way, and
        // later that no second request was made.
        ++asked;
        wait_at_gate();
        return answer(http::status::service_unavailable, "");
    });
    close_gate();
    // With an hour to the next retry, a second request during the test could come only from a job.
    auto keeper = this->keeper({.first_retry = std::chrono::hours(1)});
    keeper->start();
    ASSERT_TRUE(eventually([&] { return asked > 0; }));

    JobTicket ticket("waiting");
    std::atomic<bool> answered = false;
    std::string why;
    std::thread job([&] {
        try {
            keeper->choose(ticket);
        } catch (const std::runtime_error& e) {
            why = e.what();
        }
        // Set whether `choose` threw or returned, so the wait below is for an answer of any kind.
        answered = true;
    });
    // The gate opens only after the job is known to be waiting, or the check could fail first and
    // the job would meet a finished failure instead.
    ASSERT_TRUE(eventually([&] { return keeper->jobs_waiting() == 1; }));
    open_gate();
    const bool in_time = eventually([&] { return answered.load(); });
    // Without an answer the job would still be waiting and join would hang, so it is cancelled
    // first and the failure is reported afterwards.
    if (!in_time) ticket.cancel(CancelReason::in_helper);
    job.join();
    ASSERT_TRUE(in_time) << "the waiting job was never answered";
    EXPECT_NE(why.find("the helper could not get one: " + server_.url("/yt-dlp/latest/download/SHA2-256SUMS") +
                       " answered HTTP 503"),
              std::string::npos)
        << why;

    // The next job is answered at once; neither asked the server again.
    JobTicket next("next");
    EXPECT_THROW(keeper->choose(next), std::runtime_error);
    EXPECT_EQ(keeper->checks_done(), 1U);
    EXPECT_EQ(asked, 1);
}

// With none on the computer and none to be had, the window hears that jobs
// cannot run and why, not before the helper tried; once a check gets one,
// and each job that finds one, that they can.
TEST_F(ToolKeeperTest, TheWindowHearsWhenNoJobCanGetAYtDlpUntilOneCan) {
    set_route("/yt-dlp/latest/download/SHA2-256SUMS", [] { return answer(http::status::service_unavailable, ""); });
    // A short retry lets the keeper ask again by itself once the test has published a release.
    auto keeper = this->keeper({.first_retry = 200ms});
    keeper->startup_warnings(std::chrono::system_clock::now());
    EXPECT_TRUE(notices().empty()) << "the helper is still to try: the card shows its fetch";
    first_check(*keeper);
    ASSERT_FALSE(notices().empty());
    const std::string notice = notices().front();
    EXPECT_TRUE(
        notice.starts_with("Jobs cannot run yet: no working yt-dlp was found on this computer, and the helper "
                           "could not get one ("))
        << notice;
    EXPECT_NE(notice.find("answered HTTP 503"), std::string::npos) << notice;
    JobTicket refused("refused");
    EXPECT_THROW(keeper->choose(refused), NoDownloader);
    // The refused job leaves the window with the same reason as the failed check, not with a
    // second wording.
    EXPECT_EQ(notices().back(), notice);

    // The next retry gets one.
    publish(ytdlp_release("2026.12.10"));
    // An empty notice takes the earlier one back. The list only grows and was found to hold an
    // entry above, so back() has one to read.
    ASSERT_TRUE(eventually([&] { return notices().back().empty(); }));
    JobTicket after("after");
    EXPECT_EQ(run_job(*keeper, "https://media.example/ok", after), "audio by 2026.12.10");
    EXPECT_EQ(notices().back(), "");
}

// A warning that went away and comes back is written again.
TEST_F(ToolKeeperTest, ADenoWarningThatReturnsAfterASuccessIsWrittenAgain) {
    publish(ytdlp_release("2026.12.10"));
    publish_deno("2.5.1");
    // Both times are short, since the next check follows a success by one and a failure by the
    // other, and this test goes through both.
    auto keeper = this->keeper({.check_interval = 50ms, .first_retry = 50ms}, {}, true);
    first_check(*keeper);
    const auto checked_after = [&](auto&& offer) {
        offer();
        // Two more checks, as one already under way may have missed the offer. For the spoiled
        // hash this also makes the same failure happen more than once, which the count of 1 below
        // relies on.
        const auto seen = keeper->checks_done();
        return eventually([&] { return keeper->checks_done() >= seen + 2; });
    };
    const auto offer_spoiled = [&](const std::string& version) {
        // Publishes the version properly and then replaces its hash file, in that order, as
        // publishing would put the right hash back.
        publish_deno(version);
        set_route("/deno/download/v" + version + "/deno-test.zip.sha256sum",
                  [] { return answer(http::status::ok, sha256_of("another zip") + "  deno-test.zip\n"); });
    };
    const auto refusals = [&] {
        const auto said = lines();
        return std::count_if(said.begin(), said.end(), [](const std::string& line) {
            return line.find("Refused a Deno release: deno-test.zip does not match its SHA-256") != std::string::npos;
        });
    };
    ASSERT_TRUE(checked_after([&] { offer_spoiled("2.5.2"); }));
    EXPECT_EQ(refusals(), 1) << "once, however often the check fails the same way";
    // A good version in between ends the warning, so the next refusal is news again and brings the
    // count to 2.
    ASSERT_TRUE(checked_after([&] { publish_deno("2.5.3"); }));
    ASSERT_TRUE(fs::exists(store_.root() / "deno" / "2.5.3"));
    ASSERT_TRUE(checked_after([&] { offer_spoiled("2.5.4"); }));
    EXPECT_EQ(refusals(), 2);
}

TEST_F(ToolKeeperTest, AWaitingJobCanBeCancelled) {
    publish(ytdlp_release("2026.12.01"));
    // The archive cannot arrive while the gate is closed, so cancelling is the one way for
    // `choose` to end.
    close_gate();
    auto keeper = this->keeper();
    keeper->start();
    JobTicket ticket("waiting");
    std::thread canceller([&] {
        // Mid-fetch, with the job waiting or about to.
        eventually([&] { return archive_requests_ > 0; });
        ticket.cancel(CancelReason::in_helper);
    });
    EXPECT_THROW(keeper->choose(ticket), JobCancelled);
    canceller.join();
    // Lets the fetch that is still under way finish before the keeper is destroyed at the end of
    // the test.
    open_gate();
}

}  // namespace
}  // namespace kaldri
