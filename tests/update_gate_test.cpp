// The app's update waits for the jobs at work, and is never lost.
#include "update_gate.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kaldri {
namespace {

JobProgress progress(std::uint64_t serial, JobState state) {
    JobProgress p;
    p.serial = serial;
    p.state = state;
    return p;
}

struct Step {
    std::uint64_t serial;
    JobState state;
};

struct Case {
    std::string name;
    std::vector<Step> before;  // the jobs' progress before the user agrees
    bool held;                 // whether the relaunch waits
    std::vector<Step> after;   // then, until the relaunch should have run (if it waited)
};

TEST(UpdateGate, TheRelaunchWaitsForEveryJobAtWorkAndRunsOnceTheLastEnds) {
    using enum JobState;
    const std::vector<Case> cases = {
        {"no job", {}, false, {}},
        {"a job that only waits its turn", {{1, queued}}, false, {}},
        {"a job already finished", {{1, downloading}, {1, finished}}, false, {}},
        {"a job that prepares its tools", {{1, preparing}}, true, {{1, downloading}, {1, finished}}},
        {"a job that uploads", {{1, uploading}}, true, {{1, finished}}},
        {"two jobs at work", {{1, downloading}, {2, preparing}}, true, {{1, finished}, {2, uploading}, {2, finished}}},
        {"a job that goes back to waiting", {{1, preparing}}, true, {{1, queued}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateGate gate;
        for (const auto& step : c.before) gate.on_job(progress(step.serial, step.state));
        int runs = 0;
        ASSERT_EQ(gate.postpone([&runs] { ++runs; }), c.held);
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(runs, 0) << "ran before the last job ended, at step " << i;
            gate.on_job(progress(c.after[i].serial, c.after[i].state));
        }
        EXPECT_EQ(runs, c.held ? 1 : 0);
        // A later job neither runs it again nor holds it anew.
        gate.on_job(progress(9, downloading));
        gate.on_job(progress(9, finished));
        EXPECT_EQ(runs, c.held ? 1 : 0);
    }
}

TEST(UpdateGate, OnlyTheLatestRelaunchRunsAndItMayAskAgain) {
    UpdateGate gate;
    gate.on_job(progress(1, JobState::downloading));
    int first = 0;
    int second = 0;
    ASSERT_TRUE(gate.postpone([&first] { ++first; }));
    // The relaunch asks the gate again as it runs: no lock may be held then.
    ASSERT_TRUE(gate.postpone([&] {
        ++second;
        EXPECT_FALSE(gate.postpone([] {}));
    }));
    gate.on_job(progress(1, JobState::finished));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// Jobs end on their own threads while the user agrees on the UI thread:
// a relaunch the gate holds always runs, and one it refuses never does.
TEST(UpdateGate, AHeldRelaunchIsNeverLostToAJobEndingAtTheSameTime) {
    for (int round = 0; round < 200; ++round) {
        UpdateGate gate;
        gate.on_job(progress(1, JobState::downloading));
        std::atomic<int> runs = 0;
        std::thread job([&gate] { gate.on_job(progress(1, JobState::finished)); });
        const bool held = gate.postpone([&runs] { ++runs; });
        job.join();
        ASSERT_EQ(runs.load(), held ? 1 : 0) << "round " << round;
    }
}

}  // namespace
}  // namespace kaldri
