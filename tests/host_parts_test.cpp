// The Linux host's rules that are seen best in-process: the picture file's
// buffer, which argument --fit takes for the picture, how the locale is
// judged when it is not installed, the window in which two signals that end
// the process count as one, and the waits that miss no signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common.h"
#include "file_buffer.h"
#include "fit.h"
#include "gif_writer.h"
#include "harness.h"
#include "terminal_guard.h"
#include "test_helpers.h"
#include "utf8_locale.h"

namespace {

// A source that delivers its pieces one refill at a time (each at most the
// room given), then nothing once, then more, as a terminal does after
// Ctrl-D.
struct PieceSource {
    std::vector<std::vector<uint8_t>> pieces;
    size_t next = 0;
    int refills = 0;
};
PieceSource source;

uint32_t refill_from_source(uint8_t* destination, uint32_t capacity)
{
    ++source.refills;
    if (source.next == source.pieces.size())
        return 0;
    std::vector<uint8_t>& piece = source.pieces[source.next];
    uint32_t n = piece.size() < capacity ? static_cast<uint32_t>(piece.size()) : capacity;
    std::copy(piece.begin(), piece.begin() + n, destination);
    piece.erase(piece.begin(), piece.begin() + n);
    if (piece.empty())
        ++source.next;
    return n;
}

TEST(FileBuffer, DeliversTheFileInOrderAndEndsForGood)
{
    // Pieces of every size against reads of every size: the bytes come out
    // as they went in, a read falls short only where the file ends, and
    // after the first refill that delivers nothing no read asks again.
    uint32_t seed = 7;
    std::vector<uint8_t> file;
    source = PieceSource{};
    for (size_t size : {1, 7, 300, 65536, 65537, 2, 0}) {
        std::vector<uint8_t> piece;
        for (size_t i = 0; i < size; ++i)
            piece.push_back(static_cast<uint8_t>(next_random(seed)));
        file.insert(file.end(), piece.begin(), piece.end());
        if (size > 0)
            source.pieces.push_back(piece);
    }
    std::vector<uint8_t> after_the_end = {'m', 'o', 'r', 'e'};
    static FileBuffer buffer;
    buffer = FileBuffer{};
    std::vector<uint8_t> read;
    for (uint16_t count = 1; read.size() < file.size(); count = static_cast<uint16_t>(count * 3 % 1000 + 1)) {
        std::vector<uint8_t> out(count, 0xEE);
        uint16_t n = read_file_buffered(buffer, refill_from_source, out.data(), count);
        size_t left = file.size() - read.size();
        EXPECT_EQ(n, left < count ? left : count);
        read.insert(read.end(), out.begin(), out.begin() + n);
        EXPECT_EQ(std::count(out.begin() + n, out.end(), 0xEE), count - n) << "bytes beyond the count written";
    }
    EXPECT_EQ(read, file);
    uint8_t more[16];
    EXPECT_EQ(read_file_buffered(buffer, refill_from_source, more, sizeof more), 0);
    source.pieces.push_back(after_the_end);
    int refills = source.refills;
    EXPECT_EQ(read_file_buffered(buffer, refill_from_source, more, sizeof more), 0);
    EXPECT_EQ(source.refills, refills);
}

TEST(FitPictureName, IsTheNameTheViewerOpens)
{
    // The last argument that is no switch of the viewer's: -c and -p only
    // as they are, -x and -y by their first two characters.
    struct {
        std::vector<std::string> args;
        const char* name;  // null: none
    } cases[] = {
        {{"a.gif"}, "a.gif"},
        {{"a.gif", "b.gif"}, "b.gif"},
        {{"a.gif", "-c", "-p", "-x:2", "-y", "-xx"}, "a.gif"},
        {{"-x:2", "a.gif", "-y:1"}, "a.gif"},
        {{"a.gif", "-cp"}, "-cp"},
        {{"a.gif", "-P"}, "-P"},
        {{"a.gif", "-X:2"}, "-X:2"},
        {{"a.gif", "-"}, "-"},
        {{"a.gif", ""}, ""},
        {{"-c", "-p"}, nullptr},
        {{}, nullptr},
    };
    const std::vector<uint8_t> file = gifw::header(8, 8, {}) + std::vector<uint8_t>{0x3B};
    for (const auto& c : cases) {
        std::vector<std::string> storage = {"tavik"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::string trace;
        for (const std::string& a : storage)
            trace += " '" + a + "'";
        SCOPED_TRACE(trace);
        std::vector<char*> argv;
        for (std::string& s : storage)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        const char* name = fit_picture_name(static_cast<int>(storage.size()), argv.data());
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
            continue;
        }
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.name);
        // The viewer opens that name (any name opens the bytes given; an
        // empty one has it ask).
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-p");
        RunResult r = run_viewer(args, file, "typed.gif\n");
        std::string opened = c.name[0] != '\0' ? c.name : "typed.gif";
        EXPECT_NE(r.out.find("GIF parameters for file: " + opened + "\n"), std::string::npos) << r.out;
    }
}

TEST(Locale, NotInstalledIsJudgedByTheNameThatWouldHaveChosenIt)
{
    // No such locale is installed anywhere: the first variable set of
    // LC_ALL, LC_CTYPE and LANG names the character set.
    struct {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    } cases[] = {
        {"xx_YY.UTF-8", "xx_YY.ISO-8859-1", "xx_YY.ISO-8859-1", true},
        {"xx_YY.ISO-8859-1", "xx_YY.UTF-8", "xx_YY.UTF-8", false},
        {nullptr, "xx_YY.utf8", "xx_YY.ISO-8859-1", true},
        {"", "xx_YY.ISO-8859-1", "xx_YY.UTF-8", false},
        {nullptr, nullptr, "xx_YY.UTF-8", true},
        {nullptr, "", "xx_YY.Utf-8", true},
        {nullptr, nullptr, "xx_YY", false},
        {"C.UTF-8", nullptr, "xx_YY.ISO-8859-1", true},  // installed: as it says
        {"C", nullptr, "xx_YY.UTF-8", false},
    };
    const char* variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::string saved[3];
    bool was_set[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = getenv(variables[i]);
        was_set[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    for (const auto& c : cases) {
        const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
        std::string trace;
        for (int i = 0; i < 3; ++i) {
            trace += std::string(" ") + variables[i] + "=" + (values[i] ? values[i] : "(unset)");
            if (values[i])
                setenv(variables[i], values[i], 1);
            else
                unsetenv(variables[i]);
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(host::locale_is_utf8(), c.utf8);
    }
    for (int i = 0; i < 3; ++i) {
        if (was_set[i])
            setenv(variables[i], saved[i].c_str(), 1);
        else
            unsetenv(variables[i]);
    }
}

// The child of the signal window's test: the guard installed, a signal
// that ends the process raised, and while it is being handled a second one
// raised after delay_ms. The child ends by the signal that the guard ends
// it by.
int second_signal_delay_ms = 0;

void at_ending(bool second)
{
    if (second)
        return;
    struct timespec pause = {0, second_signal_delay_ms * 1000000L};
    nanosleep(&pause, nullptr);
    raise(SIGHUP);
}

TEST(TerminalGuard, TwoSignalsWithin100MillisecondsCountAsOne)
{
    // kill -TERM; kill -HUP: the first ends the process, its text written.
    // One that comes later ends the process at once, by itself.
    struct {
        int delay_ms;
        int ended_by;
    } cases[] = {
        {0, SIGTERM},
        {10, SIGTERM},
        {105, SIGHUP},  // a sleep is never shorter than asked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay_ms);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            second_signal_delay_ms = c.delay_ms;
            monitor::guard::install(at_ending);
            raise(SIGTERM);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.ended_by);
    }
}

void no_ending(bool) {}

TEST(TerminalGuard, AWaitForInputMissesNoSignal)
{
    // A change of size (or a stop and continue) that came after the caller
    // looked, even before the wait began, keeps it from waiting; one that
    // comes during the wait ends it; bytes to read end it as ready. Each
    // in a child with an alarm: a wait that misses its signal never ends.
    enum When { before_the_wait, during_the_wait, never };
    struct {
        const char* name;
        When signal;
        bool bytes;
        bool ready;
    } cases[] = {
        {"a signal between the look and the wait", before_the_wait, false, false},
        {"a signal during the wait", during_the_wait, false, false},
        {"bytes to read", never, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(5);
            monitor::guard::install(no_ending);
            int fds[2];
            if (pipe(fds) != 0)
                _exit(3);
            if (c.bytes && write(fds[1], "k", 1) != 1)
                _exit(3);
            int seen = monitor::guard::attention();
            pthread_t waiter = pthread_self();
            std::thread later;
            if (c.signal == before_the_wait)
                raise(SIGWINCH);
            else if (c.signal == during_the_wait)
                later = std::thread([waiter] {
                    struct timespec pause = {0, 100 * 1000000L};
                    nanosleep(&pause, nullptr);
                    pthread_kill(waiter, SIGWINCH);
                });
            bool ready = monitor::guard::wait_readable(fds[0], seen);
            if (later.joinable())
                later.join();
            _exit(ready ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "the wait did not end: " << status;
        EXPECT_EQ(WEXITSTATUS(status), c.ready ? 1 : 0);
    }
}

volatile sig_atomic_t own_handler_calls = 0;

void own_handler(int)
{
    ++own_handler_calls;
}

TEST(TerminalGuard, ASignalTheProgramHandlesItselfIsLeftToIt)
{
    // A program that runs the host in-process (the fuzzer with its timer)
    // keeps the signals it handles; the guard takes the others.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(5);
        signal(SIGUSR1, own_handler);
        monitor::guard::install(no_ending);
        raise(SIGUSR1);  // the program's: it goes on
        if (own_handler_calls != 1)
            _exit(3);
        raise(SIGUSR2);  // the guard's: the process ends by it
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGUSR2);
}

}  // namespace
