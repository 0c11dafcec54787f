#include "download_job.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "http_error.h"

namespace kaldri {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

const std::string E_ACUTE = "\xC3\xA9";

// Writes the files it is told to into the job's directory and reports what it
// is told to; remembers the directory so the test can look after the job.
class FakeDownloader : public Downloader {
public:
    std::vector<std::pair<std::string, std::size_t>> files;  // name, size in bytes
    Lines reports;
    std::function<void()> fail;
    std::function<void(const fs::path&)> also;
    fs::path seen_dir;
    fs::perms seen_perms{};
    std::string seen_template;

    void download(const std::string&, const fs::path& output_template, _YTLogger& logger, JobTicket&) override {
        seen_template = output_template.string();
        seen_dir = output_template.parent_path();
        seen_perms = fs::status(seen_dir).permissions();
        for (const auto& [name, size] : files) std::ofstream(seen_dir / name) << std::string(size, 'a');
        for (const auto& report : reports) logger.error(report);
        if (also) also(seen_dir);
        if (fail) fail();
    }
};

class FakeUploader : public Uploader {
public:
    UploadAnswer answer{200, "fine"};
    std::optional<std::string> error;
    std::optional<std::string> uploaded_name;
    std::string seen_token;

    UploadAnswer upload(const std::string&, const std::string& token, const fs::path& file, JobTicket&) override {
        if (error) throw UploadError(*error);
        uploaded_name = file.filename().string();
        seen_token = token;
        return answer;
    }
};

struct JobCase {
    std::string name;
    std::function<void(FakeDownloader&, FakeUploader&, DownloadRequest&)> setup;
    int status;           // 200 for success
    std::string detail;   // of the failure
    Lines lines;          // every activity line, without the time prefix
    std::optional<std::string> uploaded;
};

DownloadRequest request() {
    return {"https://v.example/watch?v=1", "https://u.example/up", "secret", "job-12345678", "mp3", "128k"};
}

const std::string FIRST = "Job job-1234... | Downloading: https://v.example/watch?v=1";
const std::string DONE = "Upload OK - Server processing job job-1234...";

std::vector<JobCase> job_cases() {
    const std::string long_error = repeat(E_ACUTE, 250);
    const std::string long_body = repeat(E_ACUTE, 300);
    return {
        {"m4a of 2,048 bytes", [](auto& d, auto&, auto&) { d.files = {{"audio.m4a", 2048}}; }, 200, "",
         {FIRST, "Downloaded OK (2 KB, M4A) - Uploading to server...", DONE}, "audio.m4a"},
        {"1,023 bytes is 0 KB", [](auto& d, auto&, auto&) { d.files = {{"audio.m4a", 1023}}; }, 200, "",
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...", DONE}, "audio.m4a"},
        {"an empty file is uploaded", [](auto& d, auto&, auto&) { d.files = {{"audio.opus", 0}}; }, 200, "",
         {FIRST, "Downloaded OK (0 KB, OPUS) - Uploading to server...", DONE}, "audio.opus"},
        {"mp3 comes before webm", [](auto& d, auto&, auto&) { d.files = {{"audio.webm", 10}, {"audio.mp3", 10}}; },
         200, "", {FIRST, "Downloaded OK (0 KB, MP3) - Uploading to server...", DONE}, "audio.mp3"},
        {"webm is logged as WEBM", [](auto& d, auto&, auto&) { d.files = {{"audio.webm", 4096}}; }, 200, "",
         {FIRST, "Downloaded OK (4 KB, WEBM) - Uploading to server...", DONE}, "audio.webm"},
        {"any name with a listed extension", [](auto& d, auto&, auto&) { d.files = {{"x.wav", 10}}; }, 200,
         "", {FIRST, "Downloaded OK (0 KB, WAV) - Uploading to server...", DONE}, "x.wav"},
        {"reports with a file still succeed",
         [](auto& d, auto&, auto&) {
             d.files = {{"audio.m4a", 2048}};
             d.reports = {"ERROR: first", "ERROR: second"};
         },
         200, "",
         {FIRST, "[WARN] ERROR: first", "[WARN] ERROR: second", "Downloaded OK (2 KB, M4A) - Uploading to server...",
          DONE},
         "audio.m4a"},
        {"three-character id and a long address",
         [](auto& d, auto&, auto& r) {
             d.files = {{"audio.m4a", 1}};
             r.jobId = "abc";
             r.youtubeUrl = "https://v.example/" + std::string(62, 'x');
         },
         200, "",
         {"Job abc... | Downloading: https://v.example/" + std::string(37, 'x'),
          "Downloaded OK (0 KB, M4A) - Uploading to server...", "Upload OK - Server processing job abc..."},
         "audio.m4a"},
        {"reports without a file",
         [](auto& d, auto&, auto&) { d.reports = {"ERROR: one", "ERROR: two"}; }, 500, "ERROR: one; ERROR: two",
         {FIRST, "[WARN] ERROR: one", "[WARN] ERROR: two", "ERROR: ERROR: one; ERROR: two"}, std::nullopt},
        {"silent run without a file", [](auto&, auto&, auto&) {}, 500, "No audio file produced",
         {FIRST, "ERROR: No audio file produced"}, std::nullopt},
        {"only an unlisted extension", [](auto& d, auto&, auto&) { d.files = {{"audio.mp4", 100}}; }, 500,
         "No audio file produced", {FIRST, "ERROR: No audio file produced"}, std::nullopt},
        {"reports of 300 non-ASCII characters stay whole",
         [](auto& d, auto&, auto&) { d.reports = {repeat(E_ACUTE, 300)}; }, 500, repeat(E_ACUTE, 300),
         {FIRST, "[WARN] " + repeat(E_ACUTE, 100), "ERROR: " + repeat(E_ACUTE, 80)}, std::nullopt},
        {"the downloader's own error",
         [long_error](auto& d, auto&, auto&) {
             d.reports = {"ERROR: bad"};
             d.fail = [long_error] { throw DownloadError(long_error); };
         },
         500, "Download failed: " + repeat(E_ACUTE, 200),
         {FIRST, "[WARN] ERROR: bad", "ERROR: Download failed - " + repeat(E_ACUTE, 80)}, std::nullopt},
        {"any other downloader error",
         [](auto& d, auto&, auto&) { d.fail = [] { throw std::runtime_error("yt-dlp exited with status 2"); }; },
         500, "Download error: yt-dlp exited with status 2",
         {FIRST, "ERROR: Unexpected download error - yt-dlp exited with status 2"}, std::nullopt},
        {"the upload fails",
         [](auto& d, auto& u, auto&) {
             d.files = {{"audio.m4a", 10}};
             u.error = "Couldn't connect to server";
         },
         502, "Upload error: Couldn't connect to server",
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...",
          "ERROR: Upload error - Couldn't connect to server"},
         std::nullopt},
        {"201 is a rejection",
         [](auto& d, auto& u, auto&) {
             d.files = {{"audio.m4a", 10}};
             u.answer = {201, "created"};
         },
         502, "Server error 201: created",
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...", "ERROR: Server rejected upload (201)"},
         "audio.m4a"},
        {"204 is a rejection",
         [](auto& d, auto& u, auto&) {
             d.files = {{"audio.m4a", 10}};
             u.answer = {204, ""};
         },
         502, "Server error 204: ",
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...", "ERROR: Server rejected upload (204)"},
         "audio.m4a"},
        {"a rejection's body is cut to 150 characters",
         [long_body](auto& d, auto& u, auto&) {
             d.files = {{"audio.m4a", 10}};
             u.answer = {500, long_body};
         },
         502, "Server error 500: " + repeat(E_ACUTE, 150),
         {FIRST, "Downloaded OK (0 KB, M4A) - Uploading to server...", "ERROR: Server rejected upload (500)"},
         "audio.m4a"},
    };
}

TEST(DownloadJob, FollowsItsStepsForEveryOutcome) {
    for (const auto& c : job_cases()) {
        FakeDownloader downloader;
        FakeUploader uploader;
        DownloadRequest req = request();
        c.setup(downloader, uploader, req);
        Lines lines;
        ActivityLog activity([] { return std::tm{}; });
        activity.set_hook([&lines](std::string line) { lines.push_back(line.substr(11)); });
        DownloadJob job(activity, downloader, uploader);

        try {
            JobTicket ticket(req.jobId);
            const auto answer = job.download_and_upload(req, ticket);
            EXPECT_EQ(c.status, 200) << c.name;
            EXPECT_EQ(answer.dump(), R"({"ok":true,"jobId":")" + req.jobId + R"("})") << c.name;
        } catch (const HttpError& e) {
            EXPECT_EQ(e.status(), c.status) << c.name;
            EXPECT_EQ(e.detail(), c.detail) << c.name;
        }
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(uploader.uploaded_name, c.uploaded) << c.name;
        EXPECT_EQ(downloader.seen_template, (downloader.seen_dir / "audio.%(ext)s").string()) << c.name;
        EXPECT_EQ(downloader.seen_perms, fs::perms::owner_all) << c.name;
        EXPECT_FALSE(fs::exists(downloader.seen_dir)) << c.name << ": temporary directory left behind";
    }
}

TEST(DownloadJob, RemovesALinkItsDownloaderLeftWithoutFollowingIt) {
    const fs::path outside = fs::temp_directory_path() / ("kaldri-outside-" + std::to_string(::getpid()));
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "precious";

    FakeDownloader downloader;
    downloader.files = {{"audio.m4a", 10}};
    downloader.also = [&outside](const fs::path& dir) {
        fs::create_directory_symlink(outside, dir / "link");
        fs::create_symlink(outside / "keep.txt", dir / "sneaky.mp3");
    };
    FakeUploader uploader;
    ActivityLog activity([] { return std::tm{}; });
    DownloadJob job(activity, downloader, uploader);
    JobTicket ticket("job");
    job.download_and_upload(request(), ticket);

    EXPECT_EQ(uploader.uploaded_name, "audio.m4a") << "a link is not an audio file";
    EXPECT_FALSE(fs::exists(downloader.seen_dir));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    fs::remove_all(outside);
}

}  // namespace
}  // namespace kaldri
