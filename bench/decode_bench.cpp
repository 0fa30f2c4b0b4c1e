// Times the viewer's decoding against giflib's, Wuffs' and the floor of the
// machine, per benchmark picture, in one run, from the file's bytes in memory:
//   print    the whole viewer in-process with -p: every code decoded, nothing plotted
//   display  the whole viewer in-process: decoded, dithered and drawn into the card
//   giflib   DGifSlurp on the same bytes, read through a memory read function
//   floor    one pass reading every input byte and one store per output pixel
//   Wuffs    its GIF decoder, every frame into a one-byte-per-pixel indexed
//            buffer (only when the benchmark was built with Wuffs' source)
//   process  the program itself, tavik -p --monitor=none FILE, as a child process
//   fit      the program drawing the picture at the --fit factors,
//            tavik --fit --monitor=none FILE, as a child process; the same
//            for a 1 x 1 picture is its start-up
// The pictures are the made ones of pictures.h and, when the corpus is there,
// 87a/harvest.gif, 87a/note.gif and 87a/bigloc.gif. The rounds of all
// benchmarks are interleaved in random order. After the usual report a table
// gives the medians in nanoseconds per image pixel and their ratios, then the
// whole process against print mode, then the --fit runs net of start-up
// against Wuffs, then the crafted worst case (print and display only) in
// seconds per MB of file.
//   decode_bench [--repetitions=N] [--corpus=FOLDER] [benchmark options]
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include "fit.h"
#include "host.h"
#include "pictures.h"

#ifdef TAVIK_BENCH_WUFFS
#include "wuffs-v0.4.c"
#endif

extern char** environ;

namespace {

// ---- the viewer, in-process ----

// Runs the viewer on the picture's bytes with the arguments after the
// program name; standard input is empty and standard output kept in memory.
int run_viewer(const bench::Picture& picture, std::vector<std::string> args)
{
    args.insert(args.begin(), "tavik");
    args.push_back(picture.name + ".gif");
    HostOptions options;
    options.monitor = MonitorChoice::none;
    return host_run(args, options, memory_input(picture.bytes, ""));
}

void time_viewer(benchmark::State& state, const bench::Picture* picture, const std::vector<std::string>* args)
{
    for (auto _ : state) {
        int status = run_viewer(*picture, *args);
        if (status != 0) {
            state.SkipWithError("the viewer did not reach the terminator");
            break;
        }
        benchmark::DoNotOptimize(host_card().memory[0]);
    }
}

// ---- giflib ----

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int read_memory(GifFileType* gif, GifByteType* destination, int count)
{
    MemoryReader* r = static_cast<MemoryReader*>(gif->UserData);
    size_t n = r->size - r->position;
    if (n > static_cast<size_t>(count))
        n = static_cast<size_t>(count);
    memcpy(destination, r->data + r->position, n);
    r->position += n;
    return static_cast<int>(n);
}

// Decodes the picture with DGifSlurp; true when it holds one whole image of
// the picture's size. The raster, when asked for, receives its pixels.
bool giflib_decode(const bench::Picture& picture, std::vector<uint8_t>* raster = nullptr)
{
    MemoryReader reader{picture.bytes.data(), picture.bytes.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read_memory, &error);
    if (!gif)
        return false;
    int result = DGifSlurp(gif);
    bool whole = result == GIF_OK && gif->ImageCount == 1 &&
                 static_cast<unsigned>(gif->SavedImages[0].ImageDesc.Width) == picture.width &&
                 static_cast<unsigned>(gif->SavedImages[0].ImageDesc.Height) == picture.height;
    if (whole) {
        const uint8_t* bits = gif->SavedImages[0].RasterBits;
        benchmark::DoNotOptimize(bits[0]);
        if (raster)
            raster->assign(bits, bits + static_cast<size_t>(picture.width) * picture.height);
    }
    DGifCloseFile(gif, &error);
    return whole;
}

void time_giflib(benchmark::State& state, const bench::Picture* picture)
{
    for (auto _ : state) {
        if (!giflib_decode(*picture)) {
            state.SkipWithError("DGifSlurp failed");
            break;
        }
    }
}

// ---- Wuffs ----

#ifdef TAVIK_BENCH_WUFFS
// Wuffs' GIF decoder with its memory allocated once: the decoder, a
// one-byte-per-pixel indexed buffer of the picture's size (after the 1,024
// bytes of palette Wuffs keeps at its start) and the work buffer.
class WuffsDecoder {
public:
    explicit WuffsDecoder(const bench::Picture& picture)
        : picture_(picture),
          decoder_(static_cast<wuffs_gif__decoder*>(malloc(sizeof__wuffs_gif__decoder()))),
          memory_(palette_size + static_cast<size_t>(picture.width) * picture.height)
    {
    }
    ~WuffsDecoder() { free(decoder_); }
    WuffsDecoder(const WuffsDecoder&) = delete;
    WuffsDecoder& operator=(const WuffsDecoder&) = delete;

    // Decodes every frame; true when all went well and the frames brought
    // exactly the picture's pixel count.
    bool decode()
    {
        wuffs_base__status status = wuffs_gif__decoder__initialize(
            decoder_, sizeof__wuffs_gif__decoder(), WUFFS_VERSION, WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED);
        if (!wuffs_base__status__is_ok(&status))
            return false;
        wuffs_base__io_buffer source =
            wuffs_base__ptr_u8__reader(const_cast<uint8_t*>(picture_.bytes.data()), picture_.bytes.size(), true);
        wuffs_base__image_config image_config;
        status = wuffs_gif__decoder__decode_image_config(decoder_, &image_config, &source);
        if (!wuffs_base__status__is_ok(&status) ||
            wuffs_base__pixel_config__width(&image_config.pixcfg) != picture_.width ||
            wuffs_base__pixel_config__height(&image_config.pixcfg) != picture_.height)
            return false;
        wuffs_base__pixel_config__set(&image_config.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                      WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, picture_.width, picture_.height);
        wuffs_base__pixel_buffer buffer;
        status = wuffs_base__pixel_buffer__set_from_slice(&buffer, &image_config.pixcfg,
                                                          wuffs_base__make_slice_u8(memory_.data(), memory_.size()));
        if (!wuffs_base__status__is_ok(&status))
            return false;
        size_t work_size = wuffs_gif__decoder__workbuf_len(decoder_).max_incl;
        if (work_.size() < work_size)
            work_.resize(work_size);
        uint64_t decoded = 0;
        for (;;) {
            wuffs_base__frame_config frame;
            status = wuffs_gif__decoder__decode_frame_config(decoder_, &frame, &source);
            if (status.repr == wuffs_base__note__end_of_data)
                break;
            if (!wuffs_base__status__is_ok(&status))
                return false;
            wuffs_base__rect_ie_u32 bounds = wuffs_base__frame_config__bounds(&frame);
            decoded += static_cast<uint64_t>(wuffs_base__rect_ie_u32__width(&bounds)) *
                       wuffs_base__rect_ie_u32__height(&bounds);
            status = wuffs_gif__decoder__decode_frame(decoder_, &buffer, &source, WUFFS_BASE__PIXEL_BLEND__SRC,
                                                      wuffs_base__make_slice_u8(work_.data(), work_.size()), nullptr);
            if (!wuffs_base__status__is_ok(&status))
                return false;
        }
        benchmark::DoNotOptimize(memory_[palette_size]);
        return decoded == memory_.size() - palette_size;
    }

    std::vector<uint8_t> pixels() const { return std::vector<uint8_t>(memory_.begin() + palette_size, memory_.end()); }

private:
    static const size_t palette_size = WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH;
    const bench::Picture& picture_;
    wuffs_gif__decoder* decoder_;
    std::vector<uint8_t> memory_;  // the palette, then the pixels row by row
    std::vector<uint8_t> work_;
};

void time_wuffs(benchmark::State& state, const bench::Picture* picture)
{
    WuffsDecoder decoder(*picture);
    for (auto _ : state) {
        if (!decoder.decode()) {
            state.SkipWithError("Wuffs failed");
            break;
        }
    }
}

// Wuffs must decode every pixel giflib decodes, the same, for the
// comparison to be fair.
bool wuffs_agrees_with_giflib(const bench::Picture& picture)
{
    std::vector<uint8_t> expected;
    WuffsDecoder decoder(picture);
    return giflib_decode(picture, &expected) && decoder.decode() && decoder.pixels() == expected;
}
#endif

// ---- the floor ----

void time_floor(benchmark::State& state, const bench::Picture* picture)
{
    size_t pixels = static_cast<size_t>(picture->width) * picture->height;
    std::vector<uint8_t> raster(pixels);
    const uint8_t* in = picture->bytes.data();
    size_t size = picture->bytes.size();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (size_t i = 0; i < size; ++i)
            sum += in[i];
        uint8_t* out = raster.data();
        for (size_t i = 0; i < pixels; ++i)
            out[i] = static_cast<uint8_t>(i + sum);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

// ---- the whole program ----

// A child process: the program and its arguments, the picture's path last.
struct Command {
    std::string binary;
    std::vector<std::string> args;
};

// Runs the command, standard input empty, standard output and error dropped.
void time_process(benchmark::State& state, const Command* command)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = command->args;
    args.insert(args.begin(), command->binary);
    std::vector<char*> argv;
    for (std::string& s : args)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, command->binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start the process");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the process failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

// The child processes of a picture on disk: tavik in print mode, tavik
// drawing it at the --fit factors, and Wuffs' decode as a process of its own
// (this program, run with --wuffs-decode FILE: the file read, the decoder and
// its buffers allocated, every frame decoded).
struct Processes {
    Command print, fit, wuffs;
};

Processes processes_of(const std::string& path, const std::string& self)
{
    Processes p;
    p.print = Command{TAVIK_BINARY, {"-p", "--monitor=none", path}};
    p.fit = Command{TAVIK_BINARY, {"--fit", "--monitor=none", path}};
    p.wuffs = Command{self, {"--wuffs-decode", path}};
    return p;
}

const std::vector<std::string> print_arguments = {"-p"};
const std::vector<std::string> display_arguments = {};

// The switches --fit gives a picture: -x and -y.
std::vector<std::string> fit_switches_of(const bench::Picture& picture)
{
    char program[] = "tavik", name[] = "x.gif";
    char* argv[] = {program, name, nullptr};
    FitSwitches fit;
    fit_switches(picture.bytes.data(), 2, argv, fit);
    return {fit.x, fit.y};
}

// ---- the corpus ----

// The corpus pictures the benchmark times, by their place in the corpus.
const char* const corpus_names[] = {"87a/harvest", "87a/note", "87a/bigloc"};

bool read_whole_file(const std::string& path, gifw::Bytes& bytes)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    bool good = !ferror(f);
    fclose(f);
    return good;
}

// The corpus pictures that are there, sized by their logical screen (each
// holds one image of that size, which giflib_decode confirms).
std::vector<bench::Picture> corpus_pictures(const std::string& folder)
{
    std::vector<bench::Picture> pictures;
    for (const char* name : corpus_names) {
        bench::Picture p;
        p.name = name;
        if (!read_whole_file(folder + "/" + name + ".gif", p.bytes) || p.bytes.size() < 10)
            continue;
        p.width = p.bytes[6] | p.bytes[7] << 8;
        p.height = p.bytes[8] | p.bytes[9] << 8;
        pictures.push_back(std::move(p));
    }
    return pictures;
}

// ---- the tables ----

// Keeps the median of every benchmark, by picture and method, while the
// console reporter shows the runs as usual.
class TableReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<std::string, double>> median_ns;

    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports) {
            // The median of the repetitions, or the one run when there is one.
            bool median = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions == 1;
            if (run.error_occurred || !median)
                continue;
            // PICTURE/METHOD, where the picture's name may hold a slash itself.
            const std::string& name = run.run_name.function_name;
            size_t slash = name.rfind('/');
            double ns = run.GetAdjustedRealTime() * multiplier(run.time_unit);
            median_ns[name.substr(0, slash)][name.substr(slash + 1)] = ns;
        }
        ConsoleReporter::ReportRuns(reports);
    }

private:
    static double multiplier(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1.0;
        }
    }
};

struct Medians {
    std::map<std::string, double>& m;

    bool has(const char* method) const { return m.count(method) != 0; }
    double ns(const char* method) const { return has(method) ? m.at(method) : 0.0; }
    double ratio(const char* x, const char* y) const { return has(x) && ns(y) > 0 ? ns(x) / ns(y) : 0.0; }
};

void print_tables(const std::vector<bench::Picture>& pictures, const bench::Picture& worst, const bench::Picture& tiny,
                  TableReporter& reporter, int repetitions, bool with_wuffs)
{
    printf("\nMedians of %d interleaved rounds, ns per image pixel; (a) print, (b) display, (c) giflib, (d) floor",
           repetitions);
    printf(with_wuffs ? ", (e) Wuffs\n\n" : "\n\n");
    if (with_wuffs) {
        printf("| picture | size | file bytes | (a) print | (b) display | (c) giflib | (d) floor | (e) Wuffs "
               "| a/c | b/c | a/e | b/e | a/d |\n");
        printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    } else {
        printf("| picture | size | file bytes | (a) print | (b) display | (c) giflib | (d) floor | a/c | b/c | a/d |\n");
        printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    }
    for (const bench::Picture& p : pictures) {
        if (!reporter.median_ns.count(p.name))
            continue;
        Medians m{reporter.median_ns[p.name]};
        double pixels = static_cast<double>(p.width) * p.height;
        printf("| %s | %u x %u | %zu | %.3f | %.3f | %.3f | %.3f", p.name.c_str(), p.width, p.height, p.bytes.size(),
               m.ns("print") / pixels, m.ns("display") / pixels, m.ns("giflib") / pixels, m.ns("floor") / pixels);
        if (with_wuffs)
            printf(" | %.3f", m.ns("wuffs") / pixels);
        printf(" | %.2f | %.2f", m.ratio("print", "giflib"), m.ratio("display", "giflib"));
        if (with_wuffs)
            printf(" | %.2f | %.2f", m.ratio("print", "wuffs"), m.ratio("display", "wuffs"));
        printf(" | %.1f |\n", m.ratio("print", "floor"));
    }
    if (!with_wuffs)
        printf("\nno Wuffs: the benchmark was built without its source, so column (e) is left out\n");

    printf("\nWhole process, tavik -p --monitor=none FILE, against (a) in-process (ms):\n\n");
    printf("| picture | (a) print | process | process - (a) |\n");
    printf("|---|---:|---:|---:|\n");
    for (const bench::Picture& p : pictures) {
        if (!reporter.median_ns.count(p.name))
            continue;
        Medians m{reporter.median_ns[p.name]};
        if (!m.has("process") || !m.has("print"))
            continue;
        printf("| %s | %.2f | %.2f | %.2f |\n", p.name.c_str(), m.ns("print") / 1e6, m.ns("process") / 1e6,
               (m.ns("process") - m.ns("print")) / 1e6);
    }

    // Drawn at the --fit factors: in-process (f) against Wuffs in-process,
    // and as a whole process against Wuffs' decode as a whole process, each
    // net of its start-up: the same process for a 1 x 1 picture.
    if (!reporter.median_ns.count(tiny.name))
        return;
    Medians start_up{reporter.median_ns[tiny.name]};
    printf("\nDrawn at the --fit factors, ms: (f) in-process against (e) Wuffs in-process; the whole process,\n");
    printf("tavik --fit --monitor=none FILE, against Wuffs' decode as a process of its own, each net of its\n");
    printf("start-up (the same process for a 1 x 1 picture: %.2f ms and %.2f ms):\n\n", start_up.ns("fit") / 1e6,
           start_up.ns("wuffs process") / 1e6);
    printf("| picture | --fit | (f) in-process | f/e | process, net | Wuffs process, net | ratio |\n");
    printf("|---|---|---:|---:|---:|---:|---:|\n");
    for (const bench::Picture& p : pictures) {
        if (!reporter.median_ns.count(p.name))
            continue;
        Medians f{reporter.median_ns[p.name]};
        if (!f.has("fit") || !f.has("fitted"))
            continue;
        const double net = f.ns("fit") - start_up.ns("fit");
        const double wuffs_net = f.ns("wuffs process") - start_up.ns("wuffs process");
        const std::vector<std::string> fit = fit_switches_of(p);
        printf("| %s | %s %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n", p.name.c_str(), fit[0].c_str(), fit[1].c_str(),
               f.ns("fitted") / 1e6, f.ratio("fitted", "wuffs"), net / 1e6, wuffs_net / 1e6,
               wuffs_net > 0 ? net / wuffs_net : 0.0);
    }

    if (!reporter.median_ns.count(worst.name))
        return;
    Medians m{reporter.median_ns[worst.name]};
    double pixels = static_cast<double>(worst.width) * worst.height;
    double megabytes = static_cast<double>(worst.bytes.size()) / 1e6;
    printf("\nThe worst case, one colour at the longest string, %u x %u in %zu bytes (%.0f pixels per byte);\n",
           worst.width, worst.height, worst.bytes.size(), pixels / static_cast<double>(worst.bytes.size()));
    printf("medians in seconds per MB (10^6 bytes) of file and ns per image pixel:\n\n");
    printf("| mode | s per MB | ns per pixel |\n");
    printf("|---|---:|---:|\n");
    for (const char* mode : {"print", "display"})
        if (m.has(mode))
            printf("| %s | %.3f | %.4f |\n", mode, m.ns(mode) / 1e9 / megabytes, m.ns(mode) / pixels);
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef TAVIK_BENCH_WUFFS
    // A child process of the benchmark: Wuffs' decode of one file, whole.
    if (argc == 3 && strcmp(argv[1], "--wuffs-decode") == 0) {
        bench::Picture p;
        if (!read_whole_file(argv[2], p.bytes) || p.bytes.size() < 10)
            return 1;
        p.width = p.bytes[6] | p.bytes[7] << 8;
        p.height = p.bytes[8] | p.bytes[9] << 8;
        WuffsDecoder decoder(p);
        return decoder.decode() ? 0 : 1;
    }
#endif
    int repetitions = 7;
    std::string corpus = TAVIK_CORPUS_DIR;
    bool interleaving_given = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "--repetitions=", 14) == 0) {
            repetitions = atoi(argv[i] + 14);
        } else if (strncmp(argv[i], "--corpus=", 9) == 0) {
            corpus = argv[i] + 9;
        } else {
            if (strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0)
                interleaving_given = true;
            rest.push_back(argv[i]);
        }
    }
    if (repetitions < 1)
        repetitions = 1;
    // Rounds in random order, so that a slow spell of the machine spreads
    // over all methods instead of falling on one.
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    if (!interleaving_given)
        rest.insert(rest.begin() + 1, interleaving);
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());

    std::vector<bench::Picture> pictures = bench::timed_pictures();
    std::vector<bench::Picture> from_corpus = corpus_pictures(corpus);
    if (from_corpus.empty())
        printf("no corpus at %s: its pictures are left out\n", corpus.c_str());
    pictures.insert(pictures.end(), from_corpus.begin(), from_corpus.end());
    const bench::Picture worst = bench::worst_case_picture();
    const bench::Picture tiny = bench::tiny_picture();

    bool with_wuffs = false;
#ifdef TAVIK_BENCH_WUFFS
    with_wuffs = true;
#endif
    for (const bench::Picture& p : pictures) {
        bool sound = giflib_decode(p);
#ifdef TAVIK_BENCH_WUFFS
        sound = sound && wuffs_agrees_with_giflib(p);
#endif
        if (!sound) {
            fprintf(stderr, "decode_bench: %s does not decode to one whole image with giflib%s\n", p.name.c_str(),
                    with_wuffs ? " and Wuffs alike" : "");
            return 1;
        }
    }

    // The pictures on disk for the child processes, in a folder of their own.
    char folder[] = "/tmp/tavik-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        fprintf(stderr, "decode_bench: cannot make a temporary folder\n");
        return 1;
    }
    std::vector<std::string> paths;
    std::vector<const bench::Picture*> on_disk;
    for (const bench::Picture& p : pictures)
        on_disk.push_back(&p);
    on_disk.push_back(&tiny);
    for (const bench::Picture* picture : on_disk) {
        const bench::Picture& p = *picture;
        std::string file = p.name;
        std::replace(file.begin(), file.end(), '/', '-');
        paths.push_back(std::string(folder) + "/" + file + ".gif");
        FILE* f = fopen(paths.back().c_str(), "wb");
        if (!f || fwrite(p.bytes.data(), 1, p.bytes.size(), f) != p.bytes.size() || fclose(f) != 0) {
            fprintf(stderr, "decode_bench: cannot write %s\n", paths.back().c_str());
            return 1;
        }
    }

    std::vector<std::vector<std::string>> fitted_arguments;
    for (const bench::Picture& p : pictures)
        fitted_arguments.push_back(fit_switches_of(p));
    const std::string self = argv[0];
    std::vector<Processes> processes;
    for (const std::string& path : paths)
        processes.push_back(processes_of(path, self));
    std::vector<benchmark::internal::Benchmark*> runs;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const bench::Picture* p = &pictures[i];
        runs.push_back(benchmark::RegisterBenchmark((p->name + "/print").c_str(), time_viewer, p, &print_arguments));
        runs.push_back(
            benchmark::RegisterBenchmark((p->name + "/display").c_str(), time_viewer, p, &display_arguments));
        runs.push_back(
            benchmark::RegisterBenchmark((p->name + "/fitted").c_str(), time_viewer, p, &fitted_arguments[i]));
        runs.push_back(benchmark::RegisterBenchmark((p->name + "/giflib").c_str(), time_giflib, p));
        runs.push_back(benchmark::RegisterBenchmark((p->name + "/floor").c_str(), time_floor, p));
#ifdef TAVIK_BENCH_WUFFS
        runs.push_back(benchmark::RegisterBenchmark((p->name + "/wuffs").c_str(), time_wuffs, p));
        runs.push_back(
            benchmark::RegisterBenchmark((p->name + "/wuffs process").c_str(), time_process, &processes[i].wuffs));
#endif
        runs.push_back(benchmark::RegisterBenchmark((p->name + "/process").c_str(), time_process, &processes[i].print));
        runs.push_back(benchmark::RegisterBenchmark((p->name + "/fit").c_str(), time_process, &processes[i].fit));
    }
    // The start-up of each process: the same run of a 1 x 1 picture.
    runs.push_back(benchmark::RegisterBenchmark((tiny.name + "/fit").c_str(), time_process, &processes.back().fit));
#ifdef TAVIK_BENCH_WUFFS
    runs.push_back(
        benchmark::RegisterBenchmark((tiny.name + "/wuffs process").c_str(), time_process, &processes.back().wuffs));
#endif
    // The worst case is too large for a raster of its pixels: the viewer only.
    runs.push_back(
        benchmark::RegisterBenchmark((worst.name + "/print").c_str(), time_viewer, &worst, &print_arguments));
    runs.push_back(
        benchmark::RegisterBenchmark((worst.name + "/display").c_str(), time_viewer, &worst, &display_arguments));
    for (benchmark::internal::Benchmark* b : runs)
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(repetitions)->ReportAggregatesOnly(true);

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_tables(pictures, worst, tiny, reporter, repetitions, with_wuffs);

    for (const std::string& path : paths)
        unlink(path.c_str());
    rmdir(folder);
    benchmark::Shutdown();
    return 0;
}
