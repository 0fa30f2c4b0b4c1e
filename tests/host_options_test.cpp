// The tavik executable as a user runs it: the host options (--screenshot,
// --vram, --port-log, --help, --version) taken out of the argument list
// wherever they stand, any other "--" argument refused, the files they write
// and the exit status when one cannot be written or standard output fails;
// the host's messages on standard error, which say what to do;
// and the console on real file descriptors (the key test on a redirected
// standard input, the wait at the terminator on a pipe, and what is left of
// standard input for the next reader).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "harness.h"
#include "test_helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

struct Process {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

void write_bytes(const fs::path& p, const Bytes& b)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class TavikExecutable : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tavik_host_XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Where a started binary's standard streams come from and go to, beyond
    // the files of the work directory.
    struct Streams {
        std::string stdin_text;       // standard input: a file holding this,
        int* stdin_pipe = nullptr;    // or the read end of a pipe, whose write end is returned here,
        int stdin_fd = -1;            // or this descriptor, shared with the test
        int stdout_fd = -1;           // standard output: this descriptor, not the file stdout
        bool ignore_sigpipe = false;  // started with SIGPIPE ignored
        std::vector<std::pair<std::string, std::string>> env;  // set in its environment
        bool close_stdout = false;  // started with standard output closed
        uid_t user = 0;             // started as this user (0: as the test runs)
    };

    // Starts the binary in the work directory with standard output and error
    // going to files; standard input from a file holding stdin_text, or the
    // read end of a pipe whose write end is returned in stdin_pipe.
    pid_t start(const std::vector<std::string>& args, const std::string& stdin_text, int* stdin_pipe = nullptr)
    {
        Streams streams;
        streams.stdin_text = stdin_text;
        streams.stdin_pipe = stdin_pipe;
        return start(args, streams);
    }

    pid_t start(const std::vector<std::string>& args, const Streams& streams)
    {
        write_bytes(dir / "stdin", Bytes(streams.stdin_text.begin(), streams.stdin_text.end()));
        int pipe_fds[2] = {-1, -1};
        if (streams.stdin_pipe && pipe(pipe_fds) != 0)
            return -1;
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            int in = streams.stdin_pipe     ? pipe_fds[0]
                     : streams.stdin_fd >= 0 ? streams.stdin_fd
                                             : open("stdin", O_RDONLY);
            int out = streams.stdout_fd >= 0 ? streams.stdout_fd : open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
                _exit(127);
            if (streams.close_stdout)
                close(1);
            if (streams.user != 0 && (setgid(streams.user) != 0 || setuid(streams.user) != 0))
                _exit(127);
            if (streams.stdin_pipe)
                close(pipe_fds[1]);
            if (streams.ignore_sigpipe)
                signal(SIGPIPE, SIG_IGN);
            for (const auto& v : streams.env)
                setenv(v.first.c_str(), v.second.c_str(), 1);
            std::vector<std::string> storage = {TAVIK_BINARY};
            storage.insert(storage.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& s : storage)
                argv.push_back(&s[0]);
            argv.push_back(nullptr);
            execv(TAVIK_BINARY, argv.data());
            _exit(127);
        }
        if (streams.stdin_pipe) {
            close(pipe_fds[0]);
            *streams.stdin_pipe = pipe_fds[1];
        }
        return pid;
    }

    Process finish(pid_t pid)
    {
        Process p;
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            p.status = WEXITSTATUS(status);
        p.out = read_text(dir / "stdout");
        p.err = read_text(dir / "stderr");
        return p;
    }

    Process run(const std::vector<std::string>& args, const std::string& stdin_text = "")
    {
        return finish(start(args, stdin_text));
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

struct Png {
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
    bool has_phys = false;
    png_uint_32 x_per_unit = 0, y_per_unit = 0;
    int unit = -1;
    std::vector<Bytes> rows;
};

// Reads a whole PNG; ok stays false when libpng reports an error.
Png read_png_stream(FILE* f)
{
    Png result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Png{};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &result.width, &result.height, &result.bit_depth, &result.color_type, &interlace,
                 nullptr, nullptr);
    result.has_phys =
        png_get_pHYs(png, info, &result.x_per_unit, &result.y_per_unit, &result.unit) == PNG_INFO_pHYs;
    size_t row_bytes = png_get_rowbytes(png, info);
    result.rows.assign(result.height, Bytes(row_bytes));
    for (png_uint_32 y = 0; y < result.height; ++y)
        png_read_row(png, result.rows[y].data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    result.ok = true;
    return result;
}

Png read_png(const std::string& file_name)
{
    FILE* f = fopen(file_name.c_str(), "rb");
    if (!f)
        return Png{};
    Png result = read_png_stream(f);
    fclose(f);
    return result;
}

// A picture with something in every bank and inside the text screen's bytes:
// a white block at (3, 0), 61 x 40, and a grey one further down.
Bytes picture(bool terminator)
{
    std::vector<gifw::Rgb> map = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {0, 0, 0}};
    gifw::Image a;
    a.left = 3;
    a.width = 61;
    a.height = 40;
    a.minimum_code_size = 2;
    a.pixels.assign(61 * 40, 1);
    gifw::Image b;
    b.left = 400;
    b.top = 200;
    b.width = 100;
    b.height = 100;
    b.minimum_code_size = 2;
    b.pixels.assign(100 * 100, 2);
    return gifw::file(720, 348, map, {a, b}, terminator);
}

// The page as a 720 x 348 picture of 90-byte rows, from a video memory dump.
std::vector<Bytes> page_rows(const std::string& vram)
{
    std::vector<Bytes> rows;
    for (int y = 0; y < 348; ++y) {
        size_t at = expect::line_offset(y);
        rows.emplace_back(vram.begin() + static_cast<long>(at), vram.begin() + static_cast<long>(at + 90));
    }
    return rows;
}

TEST_F(TavikExecutable, ScreenshotIsThePageAsDisplayed)
{
    // The file ends without a terminator: the card stays in graphics mode,
    // and the screenshot at the end shows the page the video memory holds.
    write_bytes(dir / "open.gif", picture(false));
    Process p = run({"--screenshot=open.png", "open.gif", "--vram=open.vram"});
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
    Png png = read_png(path("open.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 720u);
    EXPECT_EQ(png.height, 348u);
    EXPECT_EQ(png.bit_depth, 1);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_GRAY);
    // A 4:3 display: a pixel is 4 / 720 wide and 3 / 348 high.
    ASSERT_TRUE(png.has_phys);
    EXPECT_EQ(png.unit, PNG_RESOLUTION_UNKNOWN);
    EXPECT_EQ(uint64_t{png.x_per_unit} * 4 * 348, uint64_t{png.y_per_unit} * 3 * 720);
    std::string vram = read_text(dir / "open.vram");
    ASSERT_EQ(vram.size(), 65536u);
    EXPECT_EQ(png.rows, page_rows(vram));
    // Lit is white: the block's first row, pixels 3 to 63 but the never-lit
    // cell (15, 0).
    EXPECT_EQ(png.rows[0][0], 0x1F);
    EXPECT_EQ(png.rows[0][1], 0xFE);
    EXPECT_EQ(png.rows[0][2], 0xFF);
    EXPECT_EQ(png.rows[0][7], 0xFE);
    EXPECT_EQ(png.rows[0][8], 0x00);

    // With a terminator the picture is captured as the card leaves graphics
    // mode, before the text screen overwrites the page's first 4000 bytes.
    write_bytes(dir / "closed.gif", picture(true));
    Process q = run({"closed.gif", "--screenshot=closed.png", "--vram=closed.vram"});
    ASSERT_EQ(q.status, 0);
    EXPECT_EQ(q.out, expect::notice);
    Png closed = read_png(path("closed.png"));
    ASSERT_TRUE(closed.ok);
    EXPECT_EQ(closed.rows, png.rows);
    std::string text = read_text(dir / "closed.vram");
    ASSERT_EQ(text.size(), 65536u);
    for (size_t i = 0; i < 4000; ++i)
        ASSERT_EQ(static_cast<uint8_t>(text[i]), (i & 1) ? 0x07 : 0x20) << i;
    EXPECT_EQ(text.substr(4000), vram.substr(4000));
}

TEST_F(TavikExecutable, NoScreenshotWhenGraphicsWasNeverShown)
{
    write_bytes(dir / "p.gif", picture(true));
    write_bytes(dir / "89a.gif", gifw::header(8, 8, {}, 8, 0, "GIF89a"));
    // Said once, on standard error, after what else the run has to say.
    const std::string none_shown = "tavik: no screenshot written to shot.png: the card displayed no picture\n";
    struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"print mode", {"-p", "p.gif"}, 0, "tavik: no screenshot written to shot.png: print mode (-p) draws no picture\n"},
        {"the file cannot be opened", {"missing.gif"}, 1, "tavik: missing.gif: No such file or directory\n" + none_shown},
        {"not a GIF87a file", {"89a.gif"}, 1,
         "tavik: 89a.gif is a GIF89a file; --gif89a reads it, skipping its extension blocks, or ImageMagick rewrites it as GIF87a: convert 89a.gif GIF87:out.gif\n" +
             none_shown},
        {"scaling factor out of range", {"-x:1e30", "p.gif"}, 1, none_shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("--screenshot=shot.png");
        args.push_back("--vram=v.bin");
        args.push_back("--port-log=ports.log");
        Process p = run(args);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.err, c.err);
        EXPECT_FALSE(fs::exists(dir / "shot.png"));
        // The other outputs are written on every way out.
        EXPECT_EQ(fs::file_size(dir / "v.bin"), 65536u);
        EXPECT_TRUE(fs::exists(dir / "ports.log"));
        fs::remove(dir / "v.bin");
        fs::remove(dir / "ports.log");
    }
}

TEST_F(TavikExecutable, PortLogAndVideoMemory)
{
    write_bytes(dir / "h.gif", gifw::header(8, 8, {}) + Bytes{0x3B});
    Process p = run({"--port-log=ports.log", "h.gif", "--vram=v.bin"});
    ASSERT_EQ(p.status, 0);
    std::string want;
    for (const auto& w : expect::enter_and_leave()) {
        char line[16];
        snprintf(line, sizeof line, "%03x %02x\n", w.first, w.second);
        want += line;
    }
    EXPECT_EQ(read_text(dir / "ports.log"), want);
    EXPECT_EQ(want.substr(0, 21), "3bf 01\n3b8 02\n3b4 00\n");
    std::string v = read_text(dir / "v.bin");
    std::vector<uint8_t> vram(v.begin(), v.end());
    EXPECT_EQ(vram, expect::blank_text_screen());

    // Print mode: no port written, memory all zero.
    Process q = run({"-p", "h.gif", "--port-log=ports.log", "--vram=v.bin"});
    ASSERT_EQ(q.status, 0);
    EXPECT_EQ(read_text(dir / "ports.log"), "");
    v = read_text(dir / "v.bin");
    EXPECT_EQ(std::vector<uint8_t>(v.begin(), v.end()), expect::zero_memory());
}

TEST_F(TavikExecutable, HelpAndVersion)
{
    write_bytes(dir / "h.gif", gifw::header(8, 8, {}) + Bytes{0x3B});
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-p", "h.gif", "--help"}, {"--help", "--vram=v.bin"}, {"--help", "--version"}}) {
        Process p = run(args, "typed.gif\n");
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.out.rfind("Usage: tavik", 0), 0u) << p.out;
        EXPECT_EQ(p.out.find("GIF parameters"), std::string::npos);
        EXPECT_EQ(p.out.find("Input file name"), std::string::npos);
        EXPECT_EQ(p.err, "");
        EXPECT_FALSE(fs::exists(dir / "v.bin"));
    }
    // The version, then the licence in one line.
    Process v = run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("tavik ", 0), 0u);
    size_t first_end = v.out.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_EQ(v.out.find('\n', first_end + 1), v.out.size() - 1) << v.out;
    EXPECT_NE(v.out.find("MIT licence", first_end), std::string::npos) << v.out;
    EXPECT_EQ(v.err, "");
}

TEST_F(TavikExecutable, OnlyExactSpellingsAreHostOptions)
{
    // Any other argument that begins with "--" is refused before anything
    // is read; one with a single minus is the viewer's, a file name by its
    // rules, and so is a name that begins with "--" given with its folder.
    const Bytes header = gifw::header(8, 8, {});
    for (const char* name : {"--x", "--help=1", "--Help", "--screenshots=x", "--monitors", "--"}) {
        SCOPED_TRACE(name);
        Process p = run({"-p", name, "h.gif"}, "typed.gif\n");
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err, std::string("tavik: unknown option ") + name + " (see --help)\n");
    }
    // A blank instead of "=": the option alone is refused, saying how it is
    // given, and the file after it is not written.
    write_bytes(dir / "h.gif", header + Bytes{0x3B});
    struct {
        const char* option;
        const char* message;
    } blanks[] = {
        {"--screenshot", "tavik: --screenshot needs =FILE\n"},
        {"--vram", "tavik: --vram needs =FILE\n"},
        {"--port-log", "tavik: --port-log needs =FILE\n"},
        {"--monitor", "tavik: --monitor needs =WHEN\n"},
        {"--monitor-format", "tavik: --monitor-format needs =FORMAT\n"},
        {"--monitor-colors", "tavik: --monitor-colors needs =COLORS\n"},
    };
    for (const auto& b : blanks) {
        SCOPED_TRACE(b.option);
        Process blank = run({b.option, "out.png", "h.gif"});
        EXPECT_EQ(blank.status, 2);
        EXPECT_EQ(blank.out, "");
        EXPECT_EQ(blank.err, b.message);
        EXPECT_FALSE(fs::exists(dir / "out.png"));
    }

    for (const char* name : {"-help", "./--x", "./--screenshot"}) {
        SCOPED_TRACE(name);
        write_bytes(dir / name, header);
        Process p = run({"-p", name});
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.out.rfind(std::string("\nGIF parameters for file: ") + name + "\n", 0), 0u) << p.out;
        fs::remove(dir / name);
        Process missing = run({"-p", name});
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.out, expect::open_error + expect::notice);
    }
}

TEST_F(TavikExecutable, AnOutputFileThatCannotBeCreatedEndsTheRunAtOnce)
{
    // Before the card is touched: no port written, nothing printed, the
    // reason given; an output file already created for the run goes again.
    write_bytes(dir / "p.gif", picture(true));
    const std::string bad = "/nonexistent/dir/x.png";
    struct {
        const char* option;
        const char* what;
    } cases[] = {
        {"--screenshot=", "screenshot"},
        {"--vram=", "video memory"},
        {"--port-log=", "port log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        Process p = run({"p.gif", "--vram=v.bin", "--port-log=ports.log", c.option + bad}, "\n");
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err,
                  std::string("tavik: cannot write ") + c.what + " file " + bad + ": No such file or directory\n");
        EXPECT_FALSE(fs::exists(dir / "v.bin"));
        EXPECT_FALSE(fs::exists(dir / "ports.log"));
    }

    // The same run in-process: host_run returns before the first port write.
    HostOptions o;
    o.screenshot_file = bad;
    RunResult r = run_viewer({"p.gif"}, picture(true), "\n", o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.port_writes.empty());
}

TEST_F(TavikExecutable, AnOutputThatIsAnotherFileOfTheRunIsRefused)
{
    // Refused before anything of the picture is read, naming both: the
    // picture (by any name), another output (by any name, there yet or
    // not), standard output or standard error (/dev/stdout to a file or a
    // pipe). Nothing is written: the files stay as they were, standard
    // output gets nothing, the other outputs are not made.
    const Bytes gif = picture(true);
    write_bytes(dir / "in.gif", gif);
    fs::create_hard_link(dir / "in.gif", dir / "hard.gif");
    fs::create_symlink("in.gif", dir / "link.gif");
    write_bytes(dir / "old", Bytes{1, 2, 3});
    struct {
        const char* name;
        std::vector<std::string> args;
        bool piped;  // standard output a pipe, not the file "stdout"
        std::string err;
    } cases[] = {
        {"the picture as the screenshot", {"in.gif", "--screenshot=in.gif"}, false,
         "cannot write screenshot file in.gif: it is the picture file in.gif"},
        {"the picture by a hard link", {"--vram=hard.gif", "-c", "in.gif"}, false,
         "cannot write video memory file hard.gif: it is the picture file in.gif"},
        {"the picture by a symbolic link", {"--port-log=link.gif", "in.gif"}, false,
         "cannot write port log file link.gif: it is the picture file in.gif"},
        {"the picture named by a link", {"--port-log=./in.gif", "-p", "link.gif"}, false,
         "cannot write port log file ./in.gif: it is the picture file link.gif"},
        {"two outputs on a new file", {"in.gif", "--screenshot=o", "--vram=o"}, false,
         "cannot write video memory file o: it is the screenshot file o"},
        {"two outputs on one file by two names", {"in.gif", "--vram=old", "--port-log=./old"}, false,
         "cannot write port log file ./old: it is the video memory file old"},
        {"standard output to a file", {"-c", "in.gif", "--vram=/dev/stdout"}, false,
         "cannot write video memory file /dev/stdout: it is standard output"},
        {"standard output to a pipe", {"-c", "in.gif", "--vram=/dev/stdout"}, true,
         "cannot write video memory file /dev/stdout: it is standard output"},
        {"the file standard output goes to", {"in.gif", "--screenshot=stdout"}, false,
         "cannot write screenshot file stdout: it is standard output"},
        {"standard error", {"in.gif", "--port-log=/dev/stderr"}, false,
         "cannot write port log file /dev/stderr: it is standard error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2] = {-1, -1};
        Streams streams;
        streams.stdin_text = "\n";
        if (c.piped) {
            ASSERT_EQ(pipe(fds), 0);
            streams.stdout_fd = fds[1];
        }
        Process p = finish(start(c.args, streams));
        std::string piped_out;
        if (c.piped) {
            close(fds[1]);
            char some[256];
            for (ssize_t n; (n = read(fds[0], some, sizeof some)) > 0;)
                piped_out.append(some, static_cast<size_t>(n));
            close(fds[0]);
        }
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.err, "tavik: " + c.err + "\n");
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(piped_out, "");
        EXPECT_EQ(read_file(path("in.gif")), gif);
        EXPECT_EQ(read_text(dir / "old"), "\x01\x02\x03");
        EXPECT_FALSE(fs::exists(dir / "o"));
    }
    // Nothing drawn: the run in-process ends before the card is touched.
    HostOptions o;
    o.screenshot_file = path("hard.gif");
    HostInput from_disk;
    RunResult r = run_host({path("in.gif")}, from_disk, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.port_writes.empty());
    EXPECT_EQ(read_file(path("in.gif")), gif);

    // The memory devices hold nothing to lose: standard output and every
    // output may be /dev/null at once.
    Streams to_null;
    to_null.stdout_fd = open("/dev/null", O_WRONLY);
    Process null = finish(start({"-p", "in.gif", "--vram=/dev/null", "--port-log=/dev/null"}, to_null));
    close(to_null.stdout_fd);
    EXPECT_EQ(null.status, 0);
    EXPECT_EQ(null.err, "");
}

TEST_F(TavikExecutable, EveryReasonAnOutputCannotBeWrittenIsFoundAtTheStart)
{
    // Before the card is touched: no port written, nothing printed, the
    // reason given; the output created before it goes again.
    write_bytes(dir / "p.gif", picture(true));
    write_bytes(dir / "file", Bytes{1});
    fs::create_directory(dir / "folder");
    fs::create_symlink("lb", dir / "la");
    fs::create_symlink("la", dir / "lb");
    // 41 links in a row, one more than the kernel follows.
    for (int i = 0; i <= 40; ++i)
        fs::create_symlink("l" + std::to_string(i + 1), dir / ("l" + std::to_string(i)));
    const std::string too_long(256, 'b');
    struct {
        const char* name;
        std::string value;
        const char* reason;
    } cases[] = {
        {"no such folder", "/nonexistent/dir/x.png", "No such file or directory"},
        {"a file as a folder", "file/x.png", "Not a directory"},
        {"a folder", "folder", "Is a directory"},
        {"a loop of links", "la", "Too many levels of symbolic links"},
        {"more links than the kernel follows", "l0", "Too many levels of symbolic links"},
        {"a name longer than a folder takes", too_long, "File name too long"},
        {"a folder of such a name", "folder/../" + too_long + "/x", "File name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Process p = run({"--port-log=ports.log", "p.gif", "--screenshot=" + c.value}, "\n");
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err, "tavik: cannot write screenshot file " + c.value + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(dir / "ports.log"));
    }
    EXPECT_TRUE(fs::is_symlink(dir / "la"));
}

TEST_F(TavikExecutable, ALongNameGetsAShortTemporaryName)
{
    // A name of 250 characters is legal, and its temporary file could not
    // be called after it: the run writes it all the same, whether the file
    // system has unnamed files or not, and leaves nothing else.
    write_bytes(dir / "p.gif", picture(true));
    const std::string name(250, 'a');
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed files" : "no unnamed files");
        Streams streams;
        streams.stdin_text = "\n";
        if (!unnamed)
            streams.env = {{"LD_PRELOAD", TAVIK_WRITE_FAULT}, {"TAVIK_NO_UNNAMED_FILES", "1"},
                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
        Process p = finish(start({"p.gif", "--screenshot=" + name}, streams));
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.err, "");
        EXPECT_TRUE(read_png(path(name.c_str())).ok);
        std::set<std::string> files;
        for (const auto& e : fs::directory_iterator(dir))
            files.insert(e.path().filename());
        EXPECT_EQ(files, (std::set<std::string>{"p.gif", "stdin", "stdout", "stderr", name}));
        fs::remove(dir / name);
    }
}

TEST_F(TavikExecutable, LinksInAFolderOpenToAllAreFollowedOnlyAsTheKernelWould)
{
    // In a folder that is sticky and writable by others a link is followed
    // only when it is the run's user's or the folder's owner's: no other
    // user can plant one that steers the file (fs.protected_symlinks, kept
    // whatever the machine sets). Where the link is followed, the file it
    // leads to is replaced and keeps its mode. And a file of another user's
    // in a sticky folder, which only its owner may replace, is refused at
    // the start.
    if (geteuid() != 0)
        GTEST_SKIP() << "links and folders of other users need root to make";
    const uid_t nobody = 65534;
    write_bytes(dir / "p.gif", picture(true));
    fs::permissions(dir, static_cast<fs::perms>(0711));
    struct {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;  // 0: no link, the file itself is named
        uid_t user;        // who runs tavik
        const char* refused;  // null: written
    } cases[] = {
        {"another user's link, sticky folder open to all", 01777, 0, nobody, 0,
         "Permission denied: s/shot.png is another user's link in a folder open to all"},
        {"the folder owner's link", 01777, nobody, nobody, 0, nullptr},
        {"the run's user's link", 01777, nobody, 0, 0, nullptr},
        {"another user's link, a folder not sticky", 0777, 0, nobody, 0, nullptr},
        {"another user's link, sticky but closed to others", 01755, 0, nobody, 0, nullptr},
        {"another user's file, sticky folder", 01777, 0, 0, nobody, "Operation not permitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "s");
        fs::create_directory(dir / "s");
        ASSERT_EQ(chmod((dir / "s").c_str(), c.folder_mode), 0);
        ASSERT_EQ(chown((dir / "s").c_str(), c.folder_owner, c.folder_owner), 0);
        std::string precious = c.link_owner != 0 || c.user == 0 ? path("precious") : path("s/shot.png");
        write_bytes(precious, Bytes{1, 2, 3});
        ASSERT_EQ(chmod(precious.c_str(), 0646), 0);
        if (c.user == 0) {
            fs::create_symlink(precious, dir / "s/shot.png");
            ASSERT_EQ(lchown((dir / "s/shot.png").c_str(), c.link_owner, c.link_owner), 0);
        }
        Streams streams;
        streams.stdin_text = "\n";
        streams.user = c.user;
        Process p = finish(start({"p.gif", "--screenshot=s/shot.png", "--port-log=ports.log"}, streams));
        if (c.refused) {
            EXPECT_EQ(p.status, 2);
            EXPECT_EQ(p.out, "");
            EXPECT_EQ(p.err, std::string("tavik: cannot write screenshot file s/shot.png: ") + c.refused + "\n");
            EXPECT_EQ(read_text(precious), "\x01\x02\x03");
            EXPECT_FALSE(fs::exists(dir / "ports.log"));
        } else {
            EXPECT_EQ(p.status, 0) << p.err;
            EXPECT_TRUE(read_png(precious).ok);
            EXPECT_EQ(static_cast<mode_t>(fs::status(precious).permissions()), 0646u);
            EXPECT_TRUE(fs::is_symlink(dir / "s/shot.png"));
        }
        fs::remove(dir / "ports.log");
        fs::remove(precious);
    }
    fs::remove_all(dir / "s");
}

TEST_F(TavikExecutable, AnOutputFileThatFailsAtTheEnd)
{
    // Created at the start, refused when written: the run itself went as
    // usual, then the reason and status 2, also after an abort (alone 1).
    write_bytes(dir / "p.gif", picture(true));
    for (const char* option : {"--screenshot=", "--vram=", "--port-log="}) {
        SCOPED_TRACE(option);
        Process p = run({"p.gif", option + std::string("/dev/full")});
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.out, expect::notice);
        EXPECT_NE(p.err.find(" file /dev/full: No space left on device\n"), std::string::npos) << p.err;
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
    }
    Process q = run({"missing.gif", "--vram=/dev/full"});
    EXPECT_EQ(q.status, 2);
    EXPECT_EQ(q.out, expect::open_error + expect::notice);
    EXPECT_EQ(q.err, "tavik: missing.gif: No such file or directory\n"
                     "tavik: cannot write video memory file /dev/full: No space left on device\n");
}

TEST_F(TavikExecutable, AnOutputFileKeepsItsModeAndItsLinks)
{
    // The file replaced keeps its permissions (a new one has the umask's);
    // a link stays a link, and the file it leads to is replaced, a relative
    // link's target taken from the link's own folder.
    write_bytes(dir / "p.gif", picture(false));
    fs::create_directory(dir / "links");
    fs::create_directory(dir / "pictures");
    mode_t mask = umask(0);
    umask(mask);
    const mode_t fresh = 0666 & ~mask;
    struct {
        const char* name;
        const char* named;  // the option's file
        std::vector<std::pair<const char*, const char*>> links;  // link, what it holds
        const char* replaced;  // the file the PNG goes to
        mode_t mode;           // its mode before, 0 for none
    } cases[] = {
        {"a file of its own mode", "own.png", {}, "own.png", 0604},
        {"a new file", "new.png", {}, "new.png", 0},
        {"a relative link into another folder", "links/shot.png", {{"links/shot.png", "../pictures/real.png"}},
         "pictures/real.png", 0640},
        {"a link to a file not yet made", "links/next.png", {{"links/next.png", "../pictures/next.png"}},
         "pictures/next.png", 0},
        {"a link to a link", "links/two.png",
         {{"links/two.png", "one.png"}, {"links/one.png", "../pictures/deep.png"}}, "pictures/deep.png", 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mode != 0) {
            write_bytes(dir / c.replaced, Bytes{1, 2, 3});
            fs::permissions(dir / c.replaced, static_cast<fs::perms>(c.mode));
        }
        for (const auto& l : c.links)
            fs::create_symlink(l.second, dir / l.first);
        Process p = run({"--monitor=none", "p.gif", std::string("--screenshot=") + c.named});
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.err, "");
        EXPECT_TRUE(read_png(path(c.replaced)).ok);
        EXPECT_EQ(static_cast<mode_t>(fs::status(dir / c.replaced).permissions()), c.mode != 0 ? c.mode : fresh);
        for (const auto& l : c.links) {
            ASSERT_TRUE(fs::is_symlink(dir / l.first));
            EXPECT_EQ(fs::read_symlink(dir / l.first), l.second);
        }
    }
}

TEST_F(TavikExecutable, NoTemporaryFileIsLeftBehind)
{
    // On a file system without unnamed files each output's temporary file
    // has a name beside it: an output dropped (no screenshot taken, another
    // output that cannot be created) takes it away, as does one written.
    write_bytes(dir / "p.gif", picture(true));
    Streams streams;
    streams.stdin_text = "\n";
    streams.env = {{"LD_PRELOAD", TAVIK_WRITE_FAULT}, {"TAVIK_NO_UNNAMED_FILES", "1"},
                   {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    const std::set<std::string> inputs = {"p.gif", "stdin", "stdout", "stderr"};
    auto files = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (!inputs.count(e.path().filename()))
                names.insert(e.path().filename());
        return names;
    };
    // The temporary file is named while the run goes on: a kill leaves it.
    Streams killed = streams;
    killed.env.push_back({"TAVIK_KILL_AT_WRITE_IN", fs::canonical(dir).string()});
    finish(start({"p.gif", "--vram=v.bin"}, killed));
    std::set<std::string> left = files();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->rfind(".v.bin.", 0), 0u) << *left.begin();
    fs::remove(dir / *left.begin());

    struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::set<std::string> files;
    } cases[] = {
        {"all written", {"p.gif", "--screenshot=s.png", "--vram=v.bin", "--port-log=ports.log"}, 0,
         {"s.png", "v.bin", "ports.log"}},
        {"no screenshot in print mode", {"-p", "p.gif", "--screenshot=s.png", "--vram=v.bin"}, 0, {"v.bin"}},
        {"an output that cannot be created", {"p.gif", "--screenshot=s.png", "--vram=v.bin", "--port-log=/x/ports.log"},
         2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Process p = finish(start(c.args, streams));
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(files(), c.files);
        for (const std::string& f : c.files)
            fs::remove(dir / f);
    }
}

TEST_F(TavikExecutable, AnExistingScreenshotFileIsLeftAloneWhenNoneIsTaken)
{
    // Print mode shows no graphics: the file is found at the start but not
    // written, and keeps what it held.
    write_bytes(dir / "p.gif", picture(true));
    write_bytes(dir / "old.png", Bytes{1, 2, 3});
    Process p = run({"-p", "p.gif", "--screenshot=old.png"}, "\n");
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(read_text(dir / "old.png"), "\x01\x02\x03");
}

TEST_F(TavikExecutable, AfterTheAbortMessageTheHostSaysWhy)
{
    // Standard output is the viewer's alone; the reason, or what the file
    // looks like and how to convert it, follows on standard error.
    const std::string open_error = expect::open_error + expect::notice;
    const std::string not_gif87a = expect::not_gif87a + expect::notice;
    write_bytes(dir / "file", Bytes{1});
    fs::create_directory(dir / "folder.gif");
    write_bytes(dir / "empty.gif", Bytes{});
    write_bytes(dir / "89a.gif", gifw::header(8, 8, {}, 8, 0, "GIF89a"));
    write_bytes(dir / "photo.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'});
    write_bytes(dir / "my photo.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
    write_bytes(dir / "it's.webp", Bytes{'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8'});
    write_bytes(dir / "notes.txt", Bytes{'G', 'I', 'F', ' ', 'n', 'o', 't', 'e', 's', '\n'});
    const std::string long_name(5000, 'a');
    struct {
        const char* name;
        std::vector<std::string> args;
        const char* stdin_text;
        std::string out;
        std::string err;
    } cases[] = {
        {"no such file", {"missing.gif"}, "", open_error, "tavik: missing.gif: No such file or directory\n"},
        {"a folder", {"folder.gif"}, "", open_error, "tavik: folder.gif: Is a directory\n"},
        {"a file as a folder", {"file/x.gif"}, "", open_error, "tavik: file/x.gif: Not a directory\n"},
        {"an empty line at the prompt", {}, "\n", "Input file name: " + open_error, "tavik: no file name given\n"},
        {"a name too long", {long_name}, "", open_error, "tavik: the file name is longer than 4095 characters\n"},
        {"an empty file", {"empty.gif"}, "", not_gif87a, "tavik: empty.gif is empty\n"},
        {"GIF89a", {"89a.gif"}, "", not_gif87a,
         "tavik: 89a.gif is a GIF89a file; --gif89a reads it, skipping its extension blocks, or ImageMagick rewrites it as GIF87a: convert 89a.gif GIF87:out.gif\n"},
        {"a PNG", {"photo.png"}, "", not_gif87a,
         "tavik: photo.png looks like a PNG picture; ImageMagick makes a GIF87a of it: "
         "convert photo.png GIF87:out.gif\n"},
        {"a JPEG, its name quoted in the command", {"my photo.jpg"}, "", not_gif87a,
         "tavik: my photo.jpg looks like a JPEG picture; ImageMagick makes a GIF87a of it: "
         "convert 'my photo.jpg' GIF87:out.gif\n"},
        {"a WebP, a quote in its name", {"it's.webp"}, "", not_gif87a,
         "tavik: it's.webp looks like a WebP picture; ImageMagick makes a GIF87a of it: "
         "convert 'it'\\''s.webp' GIF87:out.gif\n"},
        {"no kind known", {"notes.txt"}, "", not_gif87a, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* mode : {"-p", "-c"}) {  // print mode, and display mode
            std::vector<std::string> args = c.args;
            args.insert(args.begin(), mode);
            Process p = run(args, c.stdin_text);
            EXPECT_EQ(p.status, 1);
            EXPECT_EQ(p.out, c.out);
            EXPECT_EQ(p.err, c.err);
        }
    }
}

TEST_F(TavikExecutable, ControlCharactersInMessagesShowAsQuestionMarks)
{
    // Whatever the user gave, echoed on standard error, cannot act on the
    // terminal: no escape sequence clears the screen or sets the title.
    write_bytes(dir / "h.gif", gifw::header(8, 8, {}) + Bytes{0x3B});
    write_bytes(dir / "\x1b[2J.gif", gifw::header(8, 8, {}, 8, 0, "GIF89a"));
    struct {
        const char* name;
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {"an output file's name", {"--screenshot=/x/\x1b[2J\x1b]0;owned\a.png", "h.gif"},
         "tavik: cannot write screenshot file /x/?[2J?]0;owned?.png: No such file or directory\n"},
        {"an unknown option", {"--\x1b[31m", "h.gif"}, "tavik: unknown option --?[31m (see --help)\n"},
        {"an option's value", {"--monitor=\x1b\x9b", "h.gif"},
         "tavik: --monitor takes auto, terminal or none, not '?" "?'\n"},
        {"a file that cannot be opened", {"-p", "no\tsuch\r.gif"}, "tavik: no?such?.gif: No such file or directory\n"},
        {"a GIF89a file", {"-p", "\x1b[2J.gif"},
         "tavik: ?[2J.gif is a GIF89a file; --gif89a reads it, skipping its extension blocks, or ImageMagick rewrites it as GIF87a: convert '?[2J.gif' GIF87:out.gif\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Process p = run(c.args);
        EXPECT_EQ(p.err, c.err);
    }

    // Outside a UTF-8 locale a byte of 80h or more may be a control of the
    // terminal's own character set (9Bh is CSI in ISO 8859): each is '?'.
    // In UTF-8 the character it is part of is shown as it is.
    struct {
        const char* locale;
        const char* err;
    } locales[] = {
        {"C", "tavik: no-??.gif: No such file or directory\n"},
        {"C.UTF-8", "tavik: no-\xC3\x9B.gif: No such file or directory\n"},
    };
    const char* saved = getenv("LC_ALL");
    std::string kept = saved ? saved : "";
    for (const auto& l : locales) {
        SCOPED_TRACE(l.locale);
        setenv("LC_ALL", l.locale, 1);
        Process p = run({"-p", "no-\xC3\x9B.gif"});
        EXPECT_EQ(p.err, l.err);
    }
    if (saved)
        setenv("LC_ALL", kept.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST_F(TavikExecutable, StandardOutputThatFails)
{
    // Every byte lost is said, with the reason, and the status is 2. A
    // closed pipe ends the process by SIGPIPE, unless SIGPIPE is ignored:
    // then it is such a write error.
    write_bytes(dir / "p.gif", picture(true));
    write_bytes(dir / "unterminated.gif", picture(false));
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    int read_only = open("/dev/null", O_RDONLY);
    ASSERT_GE(read_only, 0);
    const int closed = -2;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    struct {
        const char* name;
        std::vector<std::string> args;
        int stdout_fd;
        const char* reason;
        const char* stdin_text = "\n";
    } cases[] = {
        {"print mode into /dev/full", {"-p", "p.gif"}, full, "No space left on device"},
        {"display run into /dev/full", {"p.gif"}, full, "No space left on device"},
        {"--help into /dev/full", {"--help"}, full, "No space left on device"},
        {"a closed pipe, SIGPIPE ignored", {"-p", "-c", "p.gif"}, fds[1], "Broken pipe"},
        {"print mode, closed", {"-p", "p.gif"}, closed, "Bad file descriptor"},
        {"a display run with nothing to print, closed", {"unterminated.gif"}, closed, "Bad file descriptor", ""},
        {"--help, closed", {"--help"}, closed, "Bad file descriptor"},
        {"print mode into a descriptor open for reading", {"-p", "p.gif"}, read_only, "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Streams streams;
        streams.stdin_text = c.stdin_text;
        streams.stdout_fd = c.stdout_fd == closed ? -1 : c.stdout_fd;
        streams.close_stdout = c.stdout_fd == closed;
        streams.ignore_sigpipe = true;
        Process p = finish(start(c.args, streams));
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.err, std::string("tavik: standard output: ") + c.reason + "\n");
    }
    close(fds[1]);
    close(full);
    close(read_only);
}

TEST_F(TavikExecutable, KeyWaitingOnRedirectedInput)
{
    // Rows 1 to 3 lie in banks 1 to 3, which the text screen leaves alone.
    std::vector<gifw::Rgb> map = {{0, 0, 0}, {255, 255, 255}};
    gifw::Image image;
    image.top = 1;
    image.width = 4;
    image.height = 3;
    image.minimum_code_size = 2;
    image.pixels.assign(12, 1);
    write_bytes(dir / "k.gif", gifw::file(8, 8, map, {image}, false));
    struct {
        const char* input;
        uint8_t rows[3];
    } cases[] = {
        {"", {0xF0, 0xF0, 0xF0}},   // nothing waits: every row, the file ends
        {"k", {0xF0, 0x00, 0x00}},  // a byte waits: the run ends after the first row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Process p = run({"k.gif", "--vram=v.bin"}, c.input);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.out, c.input[0] ? expect::notice : std::string());
        std::string v = read_text(dir / "v.bin");
        ASSERT_EQ(v.size(), 65536u);
        for (int y = 1; y <= 3; ++y)
            EXPECT_EQ(static_cast<uint8_t>(v[expect::line_offset(y)]), c.rows[y - 1]) << y;
    }
}

TEST_F(TavikExecutable, StandardInputIsLeftForTheNextReader)
{
    // The key test reads nothing, the prompt reads its line and the wait at
    // the terminator one byte: whatever follows stays on standard input, for
    // a file as for a pipe ({ tavik pic.gif; cat; } < keys.txt).
    std::vector<gifw::Rgb> map = {{0, 0, 0}, {255, 255, 255}};
    gifw::Image image;
    image.width = 4;
    image.height = 3;
    image.minimum_code_size = 2;
    image.pixels.assign(12, 1);
    write_bytes(dir / "k.gif", gifw::file(8, 8, map, {image}, true));
    write_bytes(dir / "h.gif", gifw::header(8, 8, {}) + Bytes{0x3B});
    struct {
        const char* name;
        std::vector<std::string> args;
        const char* input;
        const char* left;
    } cases[] = {
        {"a key waits while drawing", {"k.gif"}, "kREST\n", "kREST\n"},
        {"the wait at the terminator", {"-p", "h.gif"}, "x\nREST\n", "\nREST\n"},
        {"the prompt, then the terminator", {"-p"}, "h.gif\nxy\nREST\n", "y\nREST\n"},
    };
    for (bool piped : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (piped ? ", a pipe" : ", a file"));
            // The test keeps its own end of standard input, to read what
            // the viewer left.
            int fds[2] = {-1, -1};
            if (piped) {
                ASSERT_EQ(pipe(fds), 0);
                ASSERT_EQ(write(fds[1], c.input, strlen(c.input)), static_cast<ssize_t>(strlen(c.input)));
                close(fds[1]);
            } else {
                write_bytes(dir / "keys", Bytes(c.input, c.input + strlen(c.input)));
                fds[0] = open((dir / "keys").c_str(), O_RDONLY);
                ASSERT_GE(fds[0], 0);
            }
            Streams streams;
            streams.stdin_fd = fds[0];
            Process p = finish(start(c.args, streams));
            EXPECT_EQ(p.status, 0);
            EXPECT_EQ(p.err, "");
            char rest[64];
            ssize_t n = read(fds[0], rest, sizeof rest);
            EXPECT_EQ(std::string(rest, n > 0 ? static_cast<size_t>(n) : 0), c.left);
            close(fds[0]);
        }
    }
}

TEST_F(TavikExecutable, WrongHostOptionValues)
{
    struct {
        const char* argument;
        const char* message;
    } cases[] = {
        {"--screenshot=", "tavik: --screenshot= needs a file name\n"},
        {"--monitor=yes", "tavik: --monitor takes auto, terminal or none, not 'yes'\n"},
        {"--monitor-format=png", "tavik: --monitor-format takes auto, symbols, sixel, kitty, iterm or ascii, not 'png'\n"},
        {"--monitor-colors=8", "tavik: --monitor-colors takes auto, none, 16, 256 or full, not '8'\n"},
        {"--monitor-colors=", "tavik: --monitor-colors takes auto, none, 16, 256 or full, not ''\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        Process p = run({"-p", "h.gif", c.argument}, "typed.gif\n");
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err, c.message);
    }
}

TEST_F(TavikExecutable, TerminatorWaitsForOneCharacter)
{
    write_bytes(dir / "h.gif", gifw::header(8, 8, {}) + Bytes{0x3B});
    int to_child = -1;
    pid_t pid = start({"-p", "h.gif"}, "", &to_child);
    ASSERT_GT(pid, 0);
    // Nothing to read yet: the viewer must still be waiting a while later.
    struct timespec pause = {0, 300 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended without waiting";
    signal(SIGPIPE, SIG_IGN);  // a viewer that ended early must fail the test, not kill it
    ASSERT_EQ(write(to_child, "x\n", 2), 2);
    close(to_child);
    Process p = finish(pid);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out.substr(p.out.size() - expect::notice.size()), expect::notice);
    EXPECT_NE(p.out.find(expect::terminator_note), std::string::npos);
}

TEST_F(TavikExecutable, FitChoosesTheSwitchesThatShowTheWholeScreen)
{
    // The switches said are those that act: the run is the one with them
    // typed. An axis beyond the scaling tables' 1024 entries fits by them.
    struct Case {
        unsigned width, height;
        std::vector<std::string> typed;  // switches given beside --fit
        const char* said;                // standard error; "" for nothing
    };
    const Case cases[] = {
        {320, 200, {}, "tavik: --fit: -x:2.250 -y:1.451\n"},   // the width runs out first
        {100, 872, {}, "tavik: --fit: -x:0.618 -y:0.399\n"},   // the height does
        {720, 348, {}, "tavik: --fit: -x:1.000 -y:0.645\n"},
        {4000, 3000, {}, "tavik: --fit: -x:0.525 -y:0.339\n"}, // 1024 x 1024 of it
        {0, 0, {}, "tavik: --fit: -x:539.534 -y:348.000\n"},   // a size 0 counts as 1
        {387, 290, {}, "tavik: --fit: -x:1.860 -y:1.199\n"},   // both run out at once: fitted by the width
        {320, 200, {"-x:1"}, "tavik: --fit: -y:1.451\n"},      // a typed switch wins on its axis
        {320, 200, {"-y:2", "-x:1"}, ""},
    };
    std::vector<gifw::Rgb> map = {{0, 0, 0}, {255, 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        gifw::Image image;
        image.width = 8;
        image.height = 8;
        image.minimum_code_size = 2;
        image.pixels.assign(64, 1);
        write_bytes(dir / "f.gif", gifw::file(c.width, c.height, map, {image}));
        std::vector<std::string> args = c.typed;
        args.insert(args.end(), {"--fit", "f.gif", "--vram=fit.vram"});
        Process fit = run(args);
        EXPECT_EQ(fit.status, 0);
        EXPECT_EQ(fit.err, c.said);
        // Typed in the order --fit puts them: in front of the arguments.
        std::vector<std::string> typed;
        std::string said = c.said;
        for (size_t at = said.find(" -", 13); at != std::string::npos; at = said.find(" -", at + 1))
            typed.push_back(said.substr(at + 1, said.find_first_of(" \n", at + 1) - at - 1));
        typed.insert(typed.end(), args.begin(), args.end());
        typed.erase(std::find(typed.begin(), typed.end(), "--fit"));
        typed.back() = "--vram=typed.vram";
        Process same = run(typed);
        EXPECT_EQ(same.out, fit.out);
        EXPECT_EQ(read_text(dir / "typed.vram"), read_text(dir / "fit.vram"));
    }
    // Without a picture's name there is nothing to fit; a picture that cannot
    // be read gets no switches, and the viewer says what is wrong.
    Process unnamed = run({"--fit", "-p"});
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_EQ(unnamed.out, "");
    EXPECT_EQ(unnamed.err, "tavik: --fit needs the picture's name among the arguments\n");
    Process missing = run({"--fit", "-p", "missing.gif"});
    Process unfitted = run({"-p", "missing.gif"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, unfitted.err);
    EXPECT_EQ(missing.out, "TAVIK ABORT - file open error.\n" + std::string(expect::notice));
}

TEST_F(TavikExecutable, Gif89aSkipsExtensionBlocks)
{
    // The same image in a GIF87a file, and in a GIF89a file with extension
    // blocks before and after it: one of each kind, a comment with no
    // sub-blocks at all and one that spans two.
    std::vector<gifw::Rgb> map = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {0, 0, 0}};
    gifw::Image image;
    image.left = 10;
    image.width = 50;
    image.height = 30;
    image.minimum_code_size = 2;
    for (int i = 0; i < 50 * 30; ++i)
        image.pixels.push_back(static_cast<uint16_t>(i % 3));
    const Bytes header87 = gifw::header(720, 348, map);
    Bytes header89 = header87;
    header89[4] = '9';
    const Bytes picture = gifw::image_block(image);
    const Bytes extensions = {
        0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',  // application
        0x03, 0x01, 0x00, 0x00, 0x00,
        0x21, 0xF9, 0x04, 0x01, 0x0A, 0x00, 0x03, 0x00,                          // graphic control
        0x21, 0xFE, 0x00,                                                         // comment, empty
        0x21, 0xFE, 0x02, 'h', 'i', 0x01, '!', 0x00,                              // comment, 2 sub-blocks
        0x21, 0x01, 0x0C, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0, 0x01, 'x', 0x00,    // plain text
    };
    write_bytes(dir / "87.gif", header87 + picture + Bytes{0x3B});
    write_bytes(dir / "89.gif", header89 + extensions + picture + extensions + Bytes{0x3B});
    write_bytes(dir / "87ext.gif", header87 + extensions + picture + Bytes{0x3B});

    Process plain = run({"87.gif", "--vram=87.vram", "--monitor=none"});
    for (const char* name : {"89.gif", "87ext.gif"}) {
        SCOPED_TRACE(name);
        Process skipped = run({"--gif89a", name, "--vram=89.vram", "--monitor=none"});
        EXPECT_EQ(skipped.status, 0);
        EXPECT_EQ(skipped.err, "");  // no word of converting a file that was read
        EXPECT_EQ(skipped.out, plain.out);
        EXPECT_EQ(read_text(dir / "89.vram"), read_text(dir / "87.vram"));
    }
    Process printed = run({"-p", "--gif89a", "89.gif"});
    Process printed87 = run({"-p", "87.gif"});
    std::string expected = printed87.out;
    expected.replace(expected.find("87.gif"), 6, "89.gif");
    expected.replace(expected.find("GIF87a"), 6, "GIF89a");
    EXPECT_EQ(printed.out, expected);

    // Without the option, as ever: GIF89a refused, an extension ends the run.
    Process refused = run({"-p", "89.gif"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "TAVIK ABORT - Not a GIF87a file.\n" + std::string(expect::notice));
    Process ended = run({"-p", "87ext.gif"});
    EXPECT_EQ(ended.status, 1);
    EXPECT_NE(ended.out.find("TAVIK ABORT - unimplemented GIF extension found.\n"), std::string::npos);
    // Other versions stay refused; a file that ends inside an extension ends
    // quietly, as it does between blocks.
    Bytes other = header89;
    other[5] = 'b';
    write_bytes(dir / "89b.gif", other + Bytes{0x3B});
    EXPECT_EQ(run({"-p", "--gif89a", "89b.gif"}).out,
              "TAVIK ABORT - Not a GIF87a file.\n" + std::string(expect::notice));
    write_bytes(dir / "cut.gif", header89);
    const std::string header_only = run({"-p", "--gif89a", "cut.gif"}).out;
    for (size_t cut : {1, 2, 3, 10}) {
        SCOPED_TRACE(cut);
        write_bytes(dir / "cut.gif", header89 + Bytes(extensions.begin(), extensions.begin() + cut));
        Process p = run({"-p", "--gif89a", "cut.gif"});
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.out, header_only);
    }
}

}  // namespace
