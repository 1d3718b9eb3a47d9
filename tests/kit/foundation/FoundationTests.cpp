#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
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

namespace {

// Runs `check` where a file at mode 000 cannot be read: the superuser reads every file, so then
// it runs as "nobody" in a child process. Returns what `check` returned.
int runWithoutPrivileges(const std::function<int()>& check) {
    if (::getuid() != 0) return check();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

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

// A settings file that cannot be read for want of permission is not damaged: it is reported as
// such, left in place, and the run's changes are not written over it.
TEST(UserDefaults, AFileThatCannotBeReadIsLeftAloneAndNotWrittenOver) {
    testing_support::TempDir home;
    auto file = home.path() / "Preferences.json";
    const std::string original = R"({"onboardingShown": true})";
    std::ofstream(file) << original;
    std::filesystem::permissions(file, std::filesystem::perms::none);
    EXPECT_EQ(runWithoutPrivileges([&] {
                  kit::ConsoleCapture console;
                  kit::UserDefaults d(file);
                  if (d.boolForKey("onboardingShown")) return 1;
                  d.setBool("promoPopupShown", true);
                  if (!d.boolForKey("promoPopupShown")) return 2;  // the run itself goes on with it
                  auto lines = console.lines();
                  if (lines.size() != 1 || lines[0].find("cannot be read (Permission denied)") == std::string::npos) return 3;
                  return 0;
              }),
              0);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(kit::readFile(file), original) << "left as it was";
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt-1"));
}

// Only a regular file of bounded size is read, and only a new path or a regular file is written
// over: a pipe, a device, a folder or an oversized file is refused at once with what it is.
TEST(Files, OnlyRegularFilesOfBoundedSizeAreReadOrReplaced) {
    testing_support::TempDir dir;
    const auto d = dir.path();
    std::ofstream(d / "settings.json") << "{}";
    std::filesystem::create_directory(d / "folder");
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", d / "zero");
    {
        std::ofstream big(d / "big");
    }
    std::filesystem::resize_file(d / "big", kit::kMaxSettingsFileBytes + 1);  // sparse: nothing is written
    struct Case {
        const char* name;
        bool readable;
        const char* readError;  // what readFile says (a prefix)
        const char* kind;       // what checkReplaceable says
    };
    const Case cases[] = {
        {"settings.json", true, "", ""},
        {"missing", false, "No such file or directory", ""},
        {"folder", false, "a folder, not a file", "a folder, not a file"},
        {"pipe", false, "a pipe (FIFO), not a regular file", "a pipe (FIFO), not a regular file"},
        {"zero", false, "a device, not a regular file", "a device, not a regular file"},
        {"big", false, "the file holds 16777217 bytes, over the limit of 16 MB", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        int errorNumber = -1;
        auto text = kit::readFile(d / c.name, kit::kMaxSettingsFileBytes, &error, &errorNumber);
        EXPECT_EQ(text.has_value(), c.readable);
        if (!c.readable) {
            EXPECT_EQ(error.rfind(c.readError, 0), 0u) << error;
            EXPECT_EQ(errorNumber == ENOENT, std::string(c.name) == "missing");
        }
        EXPECT_EQ(kit::checkReplaceable(d / c.name), c.kind);
    }
    EXPECT_EQ(kit::readFile(d / "settings.json"), "{}");
    const std::string refused = kit::writeFileAtomically(d / "pipe", "{}");
    EXPECT_NE(refused.find("is a pipe (FIFO), not a regular file; it was not replaced"), std::string::npos) << refused;
    struct stat st{};
    ASSERT_EQ(::lstat((d / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is still there";
    EXPECT_EQ(kit::writeFileAtomically(d / "settings.json", "{\"a\": 1}"), "");
    EXPECT_EQ(kit::readFile(d / "settings.json"), "{\"a\": 1}");
    // A secret gets its owner-only mode from its creation, also where it replaces a readable file
    // (with no umask to narrow it; the key was once written 0644 and narrowed afterwards).
    const mode_t previous = ::umask(0);
    EXPECT_EQ(kit::writeFileAtomically(d / "settings.json", "secret", 0600), "");
    EXPECT_EQ(kit::writeFileAtomically(d / "new.pem", "secret", 0600), "");
    EXPECT_EQ(kit::writeFileAtomically(d / "plain.json", "{}"), "");
    ::umask(previous);
    for (auto [name, mode] : {std::pair{"settings.json", 0600}, {"new.pem", 0600}, {"plain.json", 0644}}) {
        ASSERT_EQ(::stat((d / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(mode)) << name;
    }
    EXPECT_EQ(kit::readFile(d / "settings.json"), "secret");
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

// Text from outside printed as part of a line: control characters (C0, DEL, C1) and bytes of no
// valid UTF-8 sequence are escaped; valid UTF-8 passes.
TEST(Console, PrintableEscapesWhatCouldSplitALineOrDriveTheTerminal) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\tb\nc\\d", "a\\tb\\nc\\\\d"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"},
        {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},
        {"\x9b" "31m", "\\x9b31m"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(kit::printable(in), out) << out;
}

// Every device key has its type and range. A fitting file loads (numbers may be numeric text, a
// version a number); a file with one value that does not fit, or an unknown key, is damaged: set
// aside with the key and the reason, the defaults serve. An override that does not fit is refused
// with the key and the reason. A settings file that cannot be read (no permission) is neither
// called damaged nor reset, and a later change is not written over it.
TEST(DeviceSettings, EveryKeyIsCheckedAndAnUnreadableFileIsLeftAlone) {
    testing_support::TempDir home;
    auto& device = kit::SimulatedDevice::shared();
    std::ofstream(home.path() / "device.json")
        << R"({"systemVersion": 26.0, "safeTop": "20", "model": "X", "cameras": "front", "latitude": -33.9})";
    {
        kit::ConsoleCapture console;
        EXPECT_EQ(device.load(home.path(), {"screenHeight=736", "confirmDeletion=false"}), "");
        EXPECT_EQ(device.systemMajorVersion(), 26);
        EXPECT_EQ(device.number("safeTop"), 20);
        EXPECT_EQ(device.text("model"), "X");
        EXPECT_EQ(device.text("cameras"), "front") << "a list without a back camera is valid";
        EXPECT_EQ(device.number("latitude"), -33.9);
        EXPECT_EQ(device.number("screenHeight"), 736);
        EXPECT_FALSE(device.flag("confirmDeletion"));
        EXPECT_TRUE(console.lines().empty());
    }

    struct Case {
        const char* file;      // device.json's content
        const char* override;  // the same value given on the command line
        const char* reason;    // what the message says after the key
    };
    const Case cases[] = {
        {R"({"cameras": 5})", "cameras=5", "should be a list of cameras such as wide,tele, not 5"},
        {R"({"cameras": ""})", "cameras=", "should name at least one camera"},
        {R"({"cameras": "wide,bogus"})", "cameras=wide,bogus", "names an unknown camera \"bogus\""},
        {R"({"screenWidth": 0})", "screenWidth=0", "should be a number from 100 to 4096, not 0"},
        {R"({"screenWidth": 1e308})", "screenWidth=1e308", "should be a number from 100 to 4096, not 1e+308"},
        {R"({"latitude": 999})", "latitude=999", "should be a number from -90 to 90, not 999"},
        {R"({"cameraStatus": 2.5})", "cameraStatus=7", "should be a whole number from 0 to 4"},
        {R"({"confirmDeletion": "maybe"})", "confirmDeletion=maybe", "should be true or false, not \"maybe\""},
        {R"({"shareAnswer": "print"})", "shareAnswer=print", "should be one of cancel, saveToPictures, openWithDefaultApp"},
        {R"({"systemVersion": "new"})", "systemVersion=new", "should be a version such as 17.5"},
        {R"({"screenwidth": 500})", "screenwidth=500", "is not a setting of the device (the keys are "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove_all(home.path());
        std::filesystem::create_directories(home.path());
        std::ofstream(home.path() / "device.json") << c.file;
        {
            kit::ConsoleCapture console;
            EXPECT_EQ(device.load(home.path()), "");
            ASSERT_EQ(console.lines().size(), 1u);
            const std::string key = std::string(c.override).substr(0, std::string(c.override).find('='));
            EXPECT_NE(console.lines()[0].find("is damaged (\"" + key + "\" " + c.reason), std::string::npos) << console.lines()[0];
            EXPECT_NE(console.lines()[0].find("moved to " + (home.path() / "device.json.corrupt-1").string()), std::string::npos);
        }
        EXPECT_FALSE(std::filesystem::exists(home.path() / "device.json"));
        EXPECT_TRUE(std::filesystem::exists(home.path() / "device.json.corrupt-1"));
        EXPECT_EQ(device.number("screenWidth"), 390) << "the defaults serve";
        EXPECT_FALSE(device.has("latitude"));

        const std::string error = device.load(home.path(), {c.override});
        const std::string key = std::string(c.override).substr(0, std::string(c.override).find('='));
        EXPECT_EQ(error.rfind(std::string("--device ") + c.override + ": \"" + key + "\" ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    device.reset();
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());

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
    EXPECT_EQ(runWithoutPrivileges(check), 0);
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
