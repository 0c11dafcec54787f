// The real yt-dlp fetching from a media server on loopback, and the real
// upload to a receiver on loopback, through the whole job.
#include <cstdlib>
#include <mutex>
#include <random>

#include <gtest/gtest.h>

#include "curl_uploader.h"
#include "download_job.h"
#include "http_error.h"
#include "local_http.h"
#include "ytdlp_downloader.h"

namespace kaldri {
namespace {

std::string random_bytes(std::size_t size) {
    std::mt19937 generator(42);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

TEST(JobEndToEnd, FetchesWithYtDlpAndUploadsTheBytes) {
    const std::string m4a = random_bytes(5000);
    const std::string webm = random_bytes(3000);
    std::mutex mutex;
    std::vector<httplib::Request> uploads;
    LocalHttp server([&](httplib::Server& s) {
        s.Get("/track.m4a", [&](const httplib::Request&, httplib::Response& res) { res.set_content(m4a, "audio/mp4"); });
        s.Get("/track.webm",
              [&](const httplib::Request&, httplib::Response& res) { res.set_content(webm, "audio/webm"); });
        s.Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
            const std::lock_guard lock(mutex);
            uploads.push_back(req);
            res.set_content("ok", "text/plain");
        });
    });

    std::vector<std::string> lines;
    ActivityLog activity([] { return std::tm{}; });
    activity.set_hook([&lines](std::string line) { lines.push_back(line.substr(11)); });
    YtDlpDownloader downloader(downloader_search_dirs("/nonexistent", std::getenv("PATH")));
    CurlUploader uploader("https://quenlow.example", std::chrono::seconds(60));
    DownloadJob job(activity, downloader, uploader);

    const struct {
        std::string path;
        std::string bytes;
        std::string logged;
    } cases[] = {{"/track.m4a", m4a, "Downloaded OK (4 KB, M4A) - Uploading to server..."},
                 {"/track.webm", webm, "Downloaded OK (2 KB, WEBM) - Uploading to server..."}};
    for (const auto& c : cases) {
        lines.clear();
        const auto answer = job.download_and_upload(
            {server.url(c.path), server.url("/upload"), "tok-42", "e2e-job-" + c.path, std::nullopt, std::nullopt});
        EXPECT_EQ(answer.dump(), R"({"ok":true,"jobId":"e2e-job-)" + c.path + R"("})");
        ASSERT_EQ(lines.size(), 3u) << c.path << ": " << (lines.empty() ? "" : lines.back());
        EXPECT_EQ(lines[1], c.logged);

        const std::lock_guard lock(mutex);
        ASSERT_FALSE(uploads.empty());
        const auto& part = uploads.back().files.begin()->second;
        EXPECT_EQ(part.name, "file");
        EXPECT_EQ(part.filename, "audio.mp3");
        EXPECT_EQ(part.content_type, "audio/mpeg");
        EXPECT_EQ(part.content, c.bytes) << c.path;
        EXPECT_EQ(uploads.back().get_header_value("X-Upload-Token"), "tok-42");
        EXPECT_EQ(uploads.back().get_header_value("Origin"), "https://quenlow.example");
    }
}

TEST(JobEndToEnd, AMissingPageIsADownloadFailureWithYtDlpsOwnWords) {
    LocalHttp server([](httplib::Server&) {});
    std::vector<std::string> lines;
    ActivityLog activity([] { return std::tm{}; });
    activity.set_hook([&lines](std::string line) { lines.push_back(line.substr(11)); });
    YtDlpDownloader downloader(downloader_search_dirs("/nonexistent", std::getenv("PATH")));
    CurlUploader uploader("https://quenlow.example", std::chrono::seconds(60));
    DownloadJob job(activity, downloader, uploader);
    try {
        job.download_and_upload({server.url("/missing.m4a"), server.url("/upload"), "t", "j", "mp3", "128k"});
        FAIL() << "a missing page was a success";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.detail().rfind("Download failed: ERROR:", 0), 0u) << e.detail();
        EXPECT_LE(e.detail().size(), std::string("Download failed: ").size() + 200);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("ERROR: Download failed - ERROR:", 0), 0u) << lines.back();
}

}  // namespace
}  // namespace kaldri
