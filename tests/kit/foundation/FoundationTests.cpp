#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "ProcessesAtOnce.h"
#include "TestSupport.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Fatal.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Parallel.h"
#include "kit/foundation/Publisher.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UserDefaults.h"

using testing_support::AppEnvironment;

TEST(Queues, ManualModeRunsInSubmissionOrderOnlyWhenDrained) {
    AppEnvironment env;
    std::vector<std::string> order;
    auto serial = kit::DispatchQueue::make("videoQueue", kit::QoS::userInteractive);
    serial->async([&] {
        order.push_back("serial-1");
        EXPECT_TRUE(serial->isCurrent());
        EXPECT_EQ(kit::DispatchQueue::currentLabel(), "videoQueue");
        kit::DispatchQueue::main().async([&] { order.push_back("main-from-serial"); });
    });
    kit::DispatchQueue::main().async([&] { order.push_back("main-1"); });
    serial->async([&] { order.push_back("serial-2"); });
    EXPECT_TRUE(order.empty());
    env.drain();
    EXPECT_EQ(order, (std::vector<std::string>{"main-1", "serial-1", "serial-2", "main-from-serial"}));
}

TEST(Queues, ThreadedSerialQueueRunsOneBlockAtATimeOffTheMainThread) {
    AppEnvironment env(/*threaded=*/true);
    auto serial = kit::DispatchQueue::make("session queue");
    std::atomic<int> running{0}, maxRunning{0}, total{0};
    std::atomic<bool> onMain{false};
    for (int i = 0; i < 50; ++i)
        serial->async([&] {
            int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            if (kit::RunLoop::main().isMainThread()) onMain = true;
            ++total;
            --running;
        });
    int seen = 0;
    serial->sync([&] { seen = total.load(); });
    EXPECT_EQ(seen, 50);
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_FALSE(onMain.load());
    // Global queues run work concurrently and finish it all.
    std::atomic<int> done{0};
    for (int i = 0; i < 32; ++i) kit::DispatchQueue::global(kit::QoS::userInitiated).async([&] { ++done; });
    kit::DispatchQueue::waitUntilIdle();
    EXPECT_EQ(done.load(), 32);
}

TEST(Timers, RepeatingTimerFiresOnTheClockUntilInvalidated) {
    AppEnvironment env;
    std::vector<double> firedAt;
    auto timer = kit::Timer::scheduledTimer(1.0, true, [&](kit::Timer& t) {
        firedAt.push_back(kit::RunLoop::main().now());
        if (firedAt.size() == 3) t.invalidate();
    });
    double start = kit::RunLoop::main().now();
    env.advance(0.999);
    EXPECT_TRUE(firedAt.empty());
    env.advance(10);
    ASSERT_EQ(firedAt.size(), 3u);
    EXPECT_DOUBLE_EQ(firedAt[0] - start, 1.0);
    EXPECT_DOUBLE_EQ(firedAt[2] - start, 3.0);
    EXPECT_FALSE(timer->isValid());

    int once = 0;
    auto single = kit::Timer::scheduledTimer(3.0, false, [&](kit::Timer&) { ++once; });
    env.advance(2);
    single->invalidate();
    env.advance(5);
    EXPECT_EQ(once, 0);

    int late = 0;
    kit::DispatchQueue::main().asyncAfter(2.0, [&] { ++late; });
    env.advance(1.5);
    EXPECT_EQ(late, 0);
    env.advance(0.5);
    EXPECT_EQ(late, 1);
}

TEST(Publisher, DeliversInOrderAndStopsAfterCancel) {
    AppEnvironment env;
    kit::PassthroughSubject<int> subject;
    std::vector<int> a, b;
    auto ca = subject.sink([&](const int& v) { a.push_back(v); });
    {
        auto cb = subject.sink([&](const int& v) { b.push_back(v); });
        subject.send(1);
    }  // cb destroyed: cancelled
    subject.send(2);
    ca.cancel();
    subject.send(3);
    EXPECT_EQ(a, (std::vector<int>{1, 2}));
    EXPECT_EQ(b, (std::vector<int>{1}));
    EXPECT_EQ(subject.subscriberCount(), 0u);

    // Delivery on the main queue happens there, later, and not at all once cancelled.
    std::vector<int> onMain;
    auto cm = subject.sink(kit::DispatchQueue::main(), [&](const int& v) {
        EXPECT_TRUE(kit::RunLoop::main().isMainThread());
        onMain.push_back(v);
    });
    subject.send(4);
    EXPECT_TRUE(onMain.empty());
    env.drain();
    subject.send(5);
    cm.cancel();
    env.drain();
    EXPECT_EQ(onMain, (std::vector<int>{4}));
}

TEST(Notifications, ObserversFilterBySenderAndEndWithTheirToken) {
    AppEnvironment env;
    int any = 0, fromA = 0;
    int a = 0, b = 0;
    auto t1 = kit::NotificationCenter::defaultCenter().addObserver("n", nullptr, [&](const kit::Notification&) { ++any; });
    auto t2 = kit::NotificationCenter::defaultCenter().addObserver("n", &a, [&](const kit::Notification&) { ++fromA; });
    kit::NotificationCenter::defaultCenter().post("n", &a);
    kit::NotificationCenter::defaultCenter().post("n", &b);
    kit::NotificationCenter::defaultCenter().post("other", &a);
    t1.cancel();
    kit::NotificationCenter::defaultCenter().post("n", &a);
    EXPECT_EQ(any, 2);
    EXPECT_EQ(fromA, 2);
}

TEST(UserDefaults, PersistsAndSetsACorruptFileAside) {
    AppEnvironment env;
    auto file = env.home.path() / "Preferences.json";
    {
        kit::UserDefaults d(file);
        EXPECT_FALSE(d.boolForKey("locationOn2"));
        d.setBool("locationOn2", true);
        d.setString("originalVersion", "1.2");
    }
    {
        kit::UserDefaults d(file);
        EXPECT_TRUE(d.boolForKey("locationOn2"));
        EXPECT_EQ(d.stringForKey("originalVersion"), "1.2");
    }
    std::ofstream(file) << "{ not json";
    kit::ConsoleCapture console;
    kit::UserDefaults d(file);
    EXPECT_FALSE(d.boolForKey("locationOn2"));
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_NE(console.lines()[0].find("moved to"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".corrupt-1"));
    EXPECT_EQ(kit::readFile(file.string() + ".corrupt-1"), "{ not json");
}

TEST(DateFormatter, PatternsInZoneAndLocale) {
    // 2026-03-05 07:08:09 UTC
    kit::Date date{1772694489};
    struct Case {
        const char* pattern;
        const char* locale;
        int offset;
        const char* expected;
    } cases[] = {
        {"d MMM", "en_US", 0, "5 Mar"},
        {"d MMM yyyy", "en_US", 0, "5 Mar 2026"},
        {"d MMM yyyy", "it_IT", 0, "5 mar 2026"},
        {"yyyy:MM:dd", "en_US", 0, "2026:03:05"},
        {"HH:mm:ss", "en_US", 0, "07:08:09"},
        {"HH:mm:ss", "en_US", -8 * 3600, "23:08:09"},
        {"yyyy:MM:dd", "en_US", -8 * 3600, "2026:03:04"},
    };
    for (const auto& c : cases) {
        kit::DateFormatter f;
        f.dateFormat = c.pattern;
        f.locale = kit::Locale{c.locale};
        f.timeZone = kit::TimeZone::fixed(c.offset);
        EXPECT_EQ(f.string(date), c.expected) << c.pattern << " " << c.locale << " " << c.offset;
    }
    kit::Calendar cal;
    cal.timeZone = kit::TimeZone::utc();
    auto comps = cal.components(date);
    EXPECT_EQ(cal.date(comps), date);
}

TEST(Fatal, TrapTurnsTheStopIntoAnError) {
    kit::FatalTrap trap;
    try {
        kit::fatal("no back camera");
        FAIL();
    } catch (const kit::FatalError& e) {
        EXPECT_STREQ(e.what(), "no back camera");
    }
}

TEST(Strings, LocalisedTextFallsBackToTheKey) {
    EXPECT_EQ(kit::NSLocalizedString("Continue"), "Continue");
    EXPECT_EQ(kit::NSLocalizedString("Something never translated", "LocalizeTable"), "Something never translated");
}

TEST(Console, TheAppsLinesGoToStandardErrorAndResultsToStandardOutput) {
    kit::ConsoleCapture console(false);  // captured and still written
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kit::print("Photo saved");
    kit::printResult("File: /home/p/IMG_1.JPG");
    kit::print("Published incremental changes.");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "File: /home/p/IMG_1.JPG\n");
    EXPECT_EQ(err, "Photo saved\nPublished incremental changes.\n");
    // A test sees both, in the order they were printed.
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"Photo saved", "File: /home/p/IMG_1.JPG", "Published incremental changes."}));
}

// Values of the wrong type in the device settings are reported and the defaults kept; a
// settings file that cannot be read (no permission) is neither called corrupt nor reset, and a
// later change is not written over it.
TEST(DeviceSettings, WrongTypesAreReportedAndAnUnreadableFileIsLeftAlone) {
    testing_support::TempDir home;
    auto& device = kit::SimulatedDevice::shared();
    std::ofstream(home.path() / "device.json")
        << R"({"screenWidth": "wide", "confirmDeletion": "maybe", "systemVersion": 26.0, "safeTop": "20", "model": "X"})";
    {
        kit::ConsoleCapture console;
        device.load(home.path(), {"screenHeight=tall"});
        EXPECT_EQ(device.number("screenWidth"), 390);
        EXPECT_TRUE(device.flag("confirmDeletion"));
        EXPECT_EQ(device.systemMajorVersion(), 26);
        EXPECT_EQ(device.number("safeTop"), 20);
        EXPECT_EQ(device.text("model"), "X");
        EXPECT_EQ(device.number("screenHeight"), 844);
        auto lines = console.lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Device settings file " + (home.path() / "device.json").string() +
                                ": \"confirmDeletion\" should be true or false, not \"maybe\"; using true");
        EXPECT_NE(lines[1].find("\"screenWidth\" should be a number, not \"wide\"; using 390"), std::string::npos);
        EXPECT_EQ(lines[2], "--device screenHeight=tall: \"screenHeight\" should be a number, not \"tall\"; using 844");
    }

    // Unreadable for want of permission. The superuser reads every file, so the check runs as
    // "nobody" in a child process then.
    const std::string original = R"({"screenWidth": 414})";
    std::ofstream(home.path() / "device.json", std::ios::trunc) << original;
    std::filesystem::permissions(home.path() / "device.json", std::filesystem::perms::none);
    auto check = [&]() -> int {
        kit::ConsoleCapture console;
        device.load(home.path());
        device.set("photosStatus", 2, /*persist=*/true);
        auto lines = console.lines();
        if (lines.size() != 2 || lines[0].find("cannot be read (Permission denied)") == std::string::npos) return 1;
        if (lines[1].find("Device settings not saved") == std::string::npos) return 2;
        return device.number("screenWidth") == 390 ? 0 : 3;
    };
    int result;
    if (::getuid() == 0) {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
            ::_exit(check());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        result = check();
    }
    EXPECT_EQ(result, 0);
    std::filesystem::permissions(home.path() / "device.json", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(kit::readFile(home.path() / "device.json"), original) << "left as it was";
    EXPECT_FALSE(std::filesystem::exists(home.path() / "device.json.corrupt-1"));
    device.reset();
}

// Installed and built programs find their companions (resources, the widget extension) by looking
// from their own folder upwards; the nearest match wins and nothing is made up.
TEST(Bundle, FindUpwardsTakesTheNearestFolderThatHasThePath) {
    testing_support::TempDir root;
    namespace fs = std::filesystem;
    fs::create_directories(root.path() / "P/bin/deeper");
    fs::create_directories(root.path() / "P/share/velmora");
    fs::create_directories(root.path() / "P/bin/share/velmora");
    EXPECT_EQ(kit::Bundle::findUpwards(root.path() / "P/bin/deeper", "share/velmora"), root.path() / "P/bin/share/velmora");
    fs::remove_all(root.path() / "P/bin/share");
    EXPECT_EQ(kit::Bundle::findUpwards(root.path() / "P/bin/deeper", "share/velmora"), root.path() / "P/share/velmora");
    EXPECT_EQ(kit::Bundle::findUpwards(root.path() / "P/bin", "lib/velmora/none.so"), std::nullopt);
    // The code of this test is in the test program itself.
    EXPECT_EQ(kit::Bundle::folderOfCode(reinterpret_cast<const void*>(&kit::Bundle::main)), kit::Bundle::programFolder());
}

// Identifiers name assets, temporary files, users and tokens. Programs started together from one
// that has already made some (as forked children are) must still each make their own.
TEST(Identifiers, ProcessesStartedAtOnceNeverShareAUUID) {
    const std::regex version4("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) seen.insert(kit::makeUUID());
    EXPECT_EQ(seen.size(), 100u);
    auto fromChildren = testing_support::resultsOfProcessesStartedAtOnce(8, [] { return kit::makeUUID(); });
    ASSERT_EQ(fromChildren.size(), 8u);
    for (const auto& id : fromChildren) {
        EXPECT_TRUE(std::regex_match(id, version4)) << "'" << id << "'";
        EXPECT_TRUE(seen.insert(id).second) << id << " was made twice";
    }
    std::string next = kit::makeUUID();
    EXPECT_TRUE(seen.insert(next).second) << next << " was also made by a child";
}

// Every index is handed out exactly once, and all of it is done when the call returns (plain
// counters: under the thread sanitiser a chunk still running, or two chunks sharing an index, is
// a reported race).
TEST(Parallel, ChunksCoverEveryIndexOnceAndRunAtTheSameTime) {
    struct Case {
        int count, chunks, calls;
    };
    for (auto [count, chunks, calls] :
         std::vector<Case>{{0, 4, 0}, {1, 8, 1}, {3, 8, 3}, {10, 1, 1}, {10, 0, 1}, {1000, 7, 7}, {1001, 64, 64}}) {
        std::vector<int> hits(static_cast<size_t>(count));
        std::atomic<int> bodies{0};
        kit::parallelChunks(count, chunks, [&](int begin, int end) {
            ++bodies;
            for (int i = begin; i < end; ++i) ++hits[static_cast<size_t>(i)];
        });
        EXPECT_EQ(bodies.load(), calls) << count << " in " << chunks;
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), count) << count << " in " << chunks;
    }

    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: chunks cannot run at the same time";
    // Two chunks that each wait for the other finish only when they run at the same time; run one
    // after the other, the first gives up after a minute.
    std::atomic<int> arrived{0};
    std::atomic<bool> together{true};
    kit::parallelChunks(2, 2, [&](int, int) {
        ++arrived;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (arrived.load() < 2) {
            if (std::chrono::steady_clock::now() > deadline) {
                together = false;
                return;
            }
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(together.load()) << "the chunks ran one after the other";
}
