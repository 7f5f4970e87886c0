// The Qt loader's single copy (a lock in the runtime folder, a local socket beside it),
// its settings file and its display check. The runtime folder and the settings are the
// test's own: main points XDG_CONFIG_HOME at a scratch folder before Qt reads it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include "app/qt/DisplayCheck.h"
#include "app/qt/SettingsFolderMemory.h"
#include "app/qt/SingleInstance.h"

namespace quarnel {
namespace {

// Runs the Qt loader's single copy, remembered folder and display check against real lock files,
// sockets and a forked process. Tests that take the lock make their own temporary runtime folder,
// so no lock carries over from one to the next. main sets this pointer before any test runs, and
// the remembered-folder test builds the settings file's path from it. The show request needs two
// threads: the later copy asks from its own, while the main thread serves events for the first.
QTemporaryDir* configHome = nullptr;

// Serves the main thread's events until done() or the bound.
bool ServeEventsUntil(const std::function<bool()>& done, int boundMs)
{
    const QDeadlineTimer deadline(boundMs);
    // done() is tried before the clock, so a condition that already holds costs no event pass.
    // processEvents returns as soon as nothing is pending; the 20 ms only limits a busy pass, so
    // this loop polls and does not sleep.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, because the last pass may have made it true just as the deadline ran out.
    return done();
}

TEST(QtSingleInstance, ALaterCopyAsksTheFirstToShowItsWindow)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    TSingleInstance first(runtime.path());
    ASSERT_TRUE(first.IsFirst());
    int shown = 0;
    // Counts the requests where a flag would do for one, so a request delivered twice fails the
    // check for exactly 1 below.
    ASSERT_TRUE(first.ServeShowRequests([&shown] { ++shown; }));

    const TSingleInstance second(runtime.path());
    EXPECT_FALSE(second.IsFirst());
    // Both threads touch done while they run, so it is atomic. answered can be a plain bool: it is
    // read only after join(), which puts the write before the read.
    std::atomic<bool> done = false;
    bool answered = false;
    // The later copy waits up to 10 s for its answer, and the first copy needs this thread's
    // events served to give one. Asked from this thread, the two would wait for each other.
    std::thread later([&] {
        answered = second.AskFirstToShow(10000);
        done = true;
    });
    // 15 s outlasts the asker's 10 s, so a request without an answer still ends the thread and
    // shows as answered == false.
    const bool finished = ServeEventsUntil([&] { return done.load(); }, 15000);
    // Joined before the first ASSERT that could return: destroying a std::thread that is still
    // joinable ends the whole test program.
    later.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(answered);
    EXPECT_EQ(shown, 1);
}

TEST(QtSingleInstance, TheLockGoesWithTheFirstCopy)
{
    QTemporaryDir runtime;
    {
        const TSingleInstance first(runtime.path());
        ASSERT_TRUE(first.IsFirst());
        EXPECT_FALSE(TSingleInstance(runtime.path()).IsFirst());
    }
    EXPECT_TRUE(TSingleInstance(runtime.path()).IsFirst());
}

TEST(QtSingleInstance, ALockLeftByACopyThatDiedIsTakenOver)
{
    QTemporaryDir runtime;
    // Must be the very file TSingleInstance locks, or the last check would pass with nothing to
    // take over.
    const QString lockPath = QDir(runtime.path()).filePath(QStringLiteral("quarnel.lock"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child is a copy of the test program, so it must end inside this block; returning would
    // run the remaining tests a second time. Its exit code carries whether it got the lock.
    if (child == 0) {
        QLockFile lock(lockPath);
        // Zero turns off staleness by age, leaving only the question whether the holder still
        // runs.
        lock.setStaleLockTime(0);
        // Ends without unlocking, as a killed copy does.
        _exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    // Reaping the child matters as well as its status: until then its process id still exists, and
    // the lock would look held by a living process.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(lockPath));
    EXPECT_TRUE(TSingleInstance(runtime.path()).IsFirst());
}

TEST(QtSingleInstance, AFirstCopyThatDoesNotAnswerLeavesTheLaterOneUnanswered)
{
    QTemporaryDir runtime;
    const TSingleInstance first(runtime.path()); // holds the lock, never listens
    ASSERT_TRUE(first.IsFirst());
    const TSingleInstance second(runtime.path());
    ASSERT_FALSE(second.IsFirst());
    EXPECT_FALSE(second.AskFirstToShow(300));
}

TEST(QtSingleInstance, AFolderWithoutRoomForALockStartsAsAlways)
{
    EXPECT_TRUE(TSingleInstance(QStringLiteral("/nonexistent/quarnel-runtime")).IsFirst());
    EXPECT_TRUE(TSingleInstance(QString()).IsFirst());
}

TEST(QtRememberedFolder, KeptInTheUsersConfigurationFolder)
{
    ASSERT_NE(configHome, nullptr);
    const QString file = QDir(configHome->path()).filePath(QStringLiteral("quarnel/quarnel.conf"));
    EXPECT_EQ(SettingsFolderMemory().Recall(), std::nullopt);
    // A Cyrillic name shows that the text survives the way into the settings and back. Each call
    // makes a new SettingsFolderMemory, so the value cannot come from the object that took it.
    SettingsFolderMemory().Remember("/srv/прошивки");
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_EQ(SettingsFolderMemory().Recall(), std::optional<std::string>("/srv/прошивки"));
}

// An X server's abstract socket of the test's own, at a display number no real
// server takes.
class TFakeXServer {
public:
    // Binds and listens but never accepts: a client's connect succeeds once it is queued, and that
    // has to be enough for a display to count as answering.
    explicit TFakeXServer(int display)
    {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Byte 0 of sun_path stays zero, which makes the name abstract on Linux: no file appears,
        // and the name goes when the socket closes.
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The length covers the leading zero and the path, nothing after: for X4001 that is 1 + 20
        // bytes. Trailing zeros would be part of an abstract name, so sizeof address would bind a
        // different one.
        listening_ = socket_ >= 0
            && bind(socket_, reinterpret_cast<const sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size()))
                == 0
            && listen(socket_, 4) == 0;
    }
    ~TFakeXServer()
    {
        if (socket_ >= 0)
            close(socket_);
    }
    bool Listening() const { return listening_; }

private:
    int socket_ = -1;
    bool listening_ = false;
};

TEST(QtDisplayCheck, AWindowOpensOnlyWhereAPlatformCanShowIt)
{
    // Process id 12345 gives 4345 for the answering display and 5345 for the silent one. The
    // ranges 4000-4999 and 5000-5999 do not meet, so another run of this test never answers on the
    // silent number.
    const int displayNumber = 4000 + static_cast<int>(getpid() % 1000);
    const TFakeXServer xServer(displayNumber);
    ASSERT_TRUE(xServer.Listening());
    const std::string answering = ":" + std::to_string(displayNumber);
    const std::string silent = ":" + std::to_string(displayNumber + 1000);

    QTemporaryDir runtime;
    const std::string runtimeFolder = runtime.path().toStdString();
    {
        // A Wayland compositor's socket, named as WAYLAND_DISPLAY names it.
        const int compositor = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = runtimeFolder + "/wayland-test";
        std::memcpy(address.sun_path, path.data(), path.size());
        ASSERT_EQ(bind(compositor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(compositor); // the socket file stays, as the check looks for it
    }
    struct Case {
        const char* name;
        TDisplayEnvironment environment;
        bool expected;
    };
    // The environment's fields are the platform, the X display, the Wayland display and the
    // runtime folder, in that order.
    const Case cases[] = {
        {"nothing at all", {"", "", "", runtimeFolder}, false},
        {"offscreen needs no display", {"offscreen", "", "", ""}, true},
        {"minimal needs no display", {"minimal", "", "", ""}, true},
        {"an answering X display", {"", answering, "", runtimeFolder}, true},
        {"an answering X display, screen named", {"xcb", answering + ".0", "", ""}, true},
        {"a silent X display", {"", silent, "", runtimeFolder}, false},
        {"xcb asked for, no display", {"xcb", "", "", ""}, false},
        {"xcb with options, answering", {"xcb:nograb", answering, "", ""}, true},
        {"a display on another host", {"", "far:10.0", "", ""}, true},
        {"no number", {"", ":", "", ""}, false},
        {"a Wayland socket", {"", "", "wayland-test", runtimeFolder}, true},
        {"a missing Wayland socket", {"wayland", "", "wayland-none", runtimeFolder}, false},
        {"Wayland asked for, only X there", {"wayland", answering, "", runtimeFolder}, false},
        {"a list: the second can", {"wayland;xcb", answering, "", runtimeFolder}, true},
        {"a list: none can", {"wayland;xcb", silent, "wayland-none", runtimeFolder}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanOpenWindow(c.environment), c.expected) << c.name;
}

TEST(QtDisplayCheck, ThePlatformArgumentWinsOverTheEnvironment)
{
    // The checks use EXPECT, which carries on after a failure, so the unsetenv below is reached
    // and later code does not inherit the value.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    EXPECT_EQ(ThisDisplayEnvironment({"-platform", "offscreen"}).Platform, "offscreen");
    EXPECT_EQ(ThisDisplayEnvironment({}).Platform, "xcb");
    unsetenv("QT_QPA_PLATFORM");
}

TEST(QtDisplayCheck, TheReportSaysItInRussianAndInEnglish)
{
    const std::string report = NoDisplayReport();
    EXPECT_NE(report.find("нет графического рабочего стола"), std::string::npos);
    EXPECT_NE(report.find("no graphical desktop"), std::string::npos);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2);
}

} // namespace
} // namespace quarnel

int main(int argc, char* argv[])
{
    // The user's settings are never touched: Qt reads XDG_CONFIG_HOME when it first
    // needs it, after this.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    quarnel::configHome = &home;
    // Declared after home and so destroyed before it: the settings folder is still there while the
    // application shuts down.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarnel"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
