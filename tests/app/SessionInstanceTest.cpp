// One program per session under bad luck and bad intent: where the lock lives, what
// stands at its place, who is at the other end of the socket, a burst of connections,
// a start while the program is closing.
#include "SessionInstance.h"

#include "TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

QString QPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

std::filesystem::perms Mode(const std::filesystem::path& path) {
    return std::filesystem::symlink_status(path).permissions() & std::filesystem::perms::all;
}

// Runs the event loop until `done` holds or a generous deadline passes.
bool ProcessUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A later start in another thread, while this one runs the event loop; `peerUser` stands
// for the kernel's word on who runs the program it reaches.
SessionInstance::HandOverResult
HandOverFromAnotherThread(const QString& where, bool listen,
                          SessionInstance::PeerUserLookup peerUser = {}) {
    std::atomic<int> result = -1;
    std::thread later([&] {
        SessionInstance instance(where);
        if (peerUser)
            instance.SetPeerUserLookup(peerUser);
        result = static_cast<int>(instance.HandOver(listen, 3000));
    });
    ProcessUntil([&] { return result >= 0; });
    later.join();
    QCoreApplication::processEvents();
    return static_cast<SessionInstance::HandOverResult>(result.load());
}

// A process of user `uid` running `body`, whose exit code is returned; this thread runs
// the event loop meanwhile.
int AsUser(uid_t uid, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(99);
        ::signal(SIGPIPE, SIG_IGN); // the other side may hang up first
        ::_exit(body());
    }
    int status = -1;
    ProcessUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20000);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sockaddr_un Address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

TEST(SessionDirectory, OnlyAFolderOfThisUserThatNobodyElseCanEnter) {
    TempDir dir;
    const auto runtime = dir.path / "runtime";
    const auto state = dir.path / "state";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    EXPECT_EQ(PrivateSessionDirectory(runtime, state), runtime);

    // Open to others, missing, relative or a symbolic link: the state folder instead,
    // made private.
    std::filesystem::permissions(runtime, std::filesystem::perms::all);
    std::filesystem::create_directory_symlink(runtime, dir.path / "link");
    for (const std::filesystem::path& bad :
         {runtime, dir.path / "missing", std::filesystem::path("relative"), std::filesystem::path(),
          dir.path / "link"}) {
        SCOPED_TRACE(bad.string());
        EXPECT_EQ(PrivateSessionDirectory(bad, state), state / "quilmaro");
        EXPECT_EQ(Mode(state / "quilmaro"), std::filesystem::perms::owner_all);
    }
    // Made open by hand: narrowed again.
    std::filesystem::permissions(state / "quilmaro", std::filesystem::perms::all);
    EXPECT_EQ(PrivateSessionDirectory({}, state), state / "quilmaro");
    EXPECT_EQ(Mode(state / "quilmaro"), std::filesystem::perms::owner_all);

    // Another user's folders are never used, whatever their mode.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user's folders";
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ASSERT_EQ(::chown(runtime.c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(::chown((state / "quilmaro").c_str(), Nobody, Nobody), 0);
    EXPECT_EQ(PrivateSessionDirectory(runtime, state), std::nullopt);
}

TEST(SessionInstance, ALockThatNoLiveProgramHoldsIsTakenOver) {
    TempDir other;
    const auto othersFile = other.path / "someone-elses";
    TempDir::Write(othersFile, "theirs\n");
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& lock)> plant;
    };
    const Case cases[] = {
        {"an empty file", [](const auto& lock) { TempDir::Write(lock, ""); }},
        {"another host's dead program",
         [](const auto& lock) { TempDir::Write(lock, "4242\nquilmaro\nfaraway-host\n"); }},
        {"a folder", [](const auto& lock) { std::filesystem::create_directory(lock); }},
        {"a folder with something in it",
         [](const auto& lock) {
             std::filesystem::create_directory(lock);
             TempDir::Write(lock / "x", "x");
         }},
        {"a symbolic link to another file",
         [&](const auto& lock) { std::filesystem::create_symlink(othersFile, lock); }},
        {"a dangling symbolic link",
         [&](const auto& lock) { std::filesystem::create_symlink(other.path / "nothing", lock); }},
        {"a FIFO", [](const auto& lock) { ::mkfifo(lock.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.plant(dir.path / "quilmaro.lock");
        {
            SessionInstance first(QPath(dir.path));
            EXPECT_TRUE(first.Claim());
            EXPECT_FALSE(SessionInstance(QPath(dir.path)).Claim()); // and it is held for real
        }
        EXPECT_TRUE(SessionInstance(QPath(dir.path)).Claim()); // and freed with its holder
        EXPECT_FALSE(std::filesystem::exists(other.path / "nothing"));
    }
    EXPECT_EQ(TempDir::Read(othersFile), "theirs\n"); // never followed
}

// Who is at the other end decides, both for a request that reaches the running program
// and for the running program a later start reaches.
TEST(SessionInstance, OnlyThisUsersPeerIsTrustedEitherWay) {
    struct Case {
        const char* name;
        std::optional<uid_t> peer;
        bool trusted;
    };
    const Case cases[] = {
        {"this user", ::geteuid(), true},
        {"another user", ::geteuid() + 1, false},
        {"root, to a user who is not", ::geteuid() == 0 ? Nobody : 0, false},
        {"credentials that cannot be read", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto given = [peer = c.peer](qintptr) { return peer; };
        const auto expected = c.trusted ? SessionInstance::HandOverResult::Done
                                        : SessionInstance::HandOverResult::NoAnswer;
        TempDir dir;
        int requests = 0;
        {
            // A request from that user to our program.
            SessionInstance first(QPath(dir.path));
            first.SetPeerUserLookup(given);
            first.SetRequestHandler([&](bool) { ++requests; });
            ASSERT_TRUE(first.Claim());
            EXPECT_EQ(HandOverFromAnotherThread(QPath(dir.path), true), expected);
            EXPECT_EQ(requests, c.trusted ? 1 : 0);
        }
        {
            // Our request to a program that user runs: its answer is not believed.
            SessionInstance first(QPath(dir.path));
            first.SetRequestHandler([&](bool) { ++requests; });
            ASSERT_TRUE(first.Claim());
            EXPECT_EQ(HandOverFromAnotherThread(QPath(dir.path), true, given), expected);
            EXPECT_EQ(requests, c.trusted ? 2 : 0) << "an untrusted program is never asked";
        }
    }
}

// The same with a real process of another user at the other end (needs root to be one).
TEST(SessionInstance, AnotherUserIsNeverTrustedEitherWay) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // Directly under /tmp: the other user must reach the socket (the test run's own
    // temporary folder is closed to others).
    struct SharedDir {
        std::filesystem::path path;
        SharedDir() {
            std::string pattern = "/tmp/session.XXXXXX";
            if (::mkdtemp(pattern.data()))
                path = pattern;
        }
        ~SharedDir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } dir;
    ASSERT_FALSE(dir.path.empty());
    std::filesystem::permissions(dir.path, std::filesystem::perms::all);
    const auto socketPath = dir.path / "quilmaro.socket";

    // Another user's program answering on the socket: its "ok" is not believed.
    {
        std::atomic<int> served = -1;
        std::thread server([&] {
            served = AsUser(Nobody, [&] {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                const sockaddr_un address = Address(socketPath);
                if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                    ::listen(fd, 4) != 0)
                    return 2;
                pollfd waiting{fd, POLLIN, 0};
                if (::poll(&waiting, 1, 5000) != 1)
                    return 3;
                const int client = ::accept(fd, nullptr, nullptr);
                pollfd reading{client, POLLIN, 0};
                ::poll(&reading, 1, 1000);
                ::write(client, "ok\n", 3);
                ::usleep(200000);
                return 0;
            });
        });
        for (int i = 0; i < 200 && !std::filesystem::exists(socketPath); ++i)
            ::usleep(10000);
        EXPECT_EQ(SessionInstance(QPath(dir.path)).HandOver(true, 1000),
                  SessionInstance::HandOverResult::NoAnswer);
        server.join();
        EXPECT_EQ(served, 0);
        std::filesystem::remove(socketPath);
    }

    // Another user's request to our program: refused, never acted on.
    SessionInstance first(QPath(dir.path));
    ASSERT_TRUE(first.Claim());
    std::filesystem::permissions(socketPath, std::filesystem::perms::all);
    int requests = 0;
    first.SetRequestHandler([&](bool) { ++requests; });
    const int answered = AsUser(Nobody, [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = Address(socketPath);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return 2;
        ::write(fd, "listen\n", 7);
        pollfd reading{fd, POLLIN, 0};
        char answer[16] = {};
        if (::poll(&reading, 1, 3000) == 1 && ::read(fd, answer, sizeof answer - 1) > 0 &&
            std::string(answer) == "ok\n")
            return 1;
        return 0;
    });
    EXPECT_EQ(answered, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 0);
}

TEST(SessionInstance, TheSocketSurvivesRunningOutOfFileDescriptors) {
    TempDir dir;
    const QString where = QPath(dir.path);
    SessionInstance first(where);
    ASSERT_TRUE(first.Claim());
    int requests = 0;
    first.SetRequestHandler([&](bool) { ++requests; });

    // A burst far beyond what later starts need: dropped, the socket stays.
    {
        std::vector<int> burst;
        for (int i = 0; i < 200; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const sockaddr_un address = Address(dir.path / "quilmaro.socket");
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            burst.push_back(fd);
            QCoreApplication::processEvents();
        }
        for (const int fd : burst)
            ::close(fd);
    }
    EXPECT_EQ(HandOverFromAnotherThread(where, true), SessionInstance::HandOverResult::Done);

    // No descriptor left when a start connects: the accept fails and the socket goes;
    // it comes back.
    const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    std::vector<int> hoard;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
        hoard.push_back(fd);
    const sockaddr_un address = Address(dir.path / "quilmaro.socket");
    ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (const int fd : hoard)
        ::close(fd);
    ::close(client);
    ASSERT_GT(hoard.size(), 0u);
    EXPECT_TRUE(
        ProcessUntil([&] { return std::filesystem::exists(dir.path / "quilmaro.socket"); }));
    EXPECT_EQ(HandOverFromAnotherThread(where, false), SessionInstance::HandOverResult::Done);
    EXPECT_EQ(requests, 2);
}

TEST(SessionInstance, AStartWhileTheProgramClosesWaitsAndThenRunsItself) {
    TempDir dir;
    const QString where = QPath(dir.path);
    auto first = std::make_unique<SessionInstance>(where);
    ASSERT_TRUE(first->Claim());
    int requests = 0;
    first->SetRequestHandler([&](bool) { ++requests; });
    first->SetClosing();

    std::atomic<int> outcome = -1;
    std::thread later([&] {
        SessionInstance second(where);
        if (second.Claim()) {
            outcome = 10;
            return;
        }
        const auto result = second.HandOver(true);
        outcome = result == SessionInstance::HandOverResult::Closing && second.ClaimWhenFree(10000)
                      ? 1
                      : 0;
    });
    // The closing program keeps answering for a while, then ends.
    QElapsedTimer closing;
    closing.start();
    while (closing.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(outcome, -1); // still waiting for the end
    first.reset();
    ProcessUntil([&] { return outcome >= 0; });
    later.join();
    EXPECT_EQ(outcome, 1);
    EXPECT_EQ(requests, 0); // the closing program was never asked to listen
}

} // namespace
