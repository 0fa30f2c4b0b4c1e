// Times the viewer's decoding against giflib's and against the floor of the
// machine, per benchmark picture, in one run, from the file's bytes in memory:
//   print    the whole viewer in-process with -p: every code decoded, nothing plotted
//   display  the whole viewer in-process: decoded, dithered and drawn into the card
//   giflib   DGifSlurp on the same bytes, read through a memory read function
//   floor    one pass reading every input byte and one store per output pixel
//   process  the program itself, tavik -p --monitor=none FILE, as a child process
// After the usual report a table gives the medians in nanoseconds per image
// pixel and the ratios print/giflib, display/giflib and print/floor.
//   decode_bench [--repetitions=N] [benchmark options]
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include "host.h"
#include "pictures.h"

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

void time_viewer(benchmark::State& state, const bench::Picture* picture, bool print_mode)
{
    std::vector<std::string> args;
    if (print_mode)
        args.push_back("-p");
    for (auto _ : state) {
        int status = run_viewer(*picture, args);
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

void time_giflib(benchmark::State& state, const bench::Picture* picture)
{
    for (auto _ : state) {
        MemoryReader reader{picture->bytes.data(), picture->bytes.size(), 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&reader, read_memory, &error);
        if (!gif) {
            state.SkipWithError("DGifOpen failed");
            break;
        }
        int result = DGifSlurp(gif);
        bool whole = result == GIF_OK && gif->ImageCount == 1 &&
                     static_cast<unsigned>(gif->SavedImages[0].ImageDesc.Width) == picture->width;
        if (whole)
            benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits[0]);
        DGifCloseFile(gif, &error);
        if (!whole) {
            state.SkipWithError("DGifSlurp failed");
            break;
        }
    }
}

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

void time_process(benchmark::State& state, const std::string* path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string binary = TAVIK_BINARY;
    std::vector<std::string> args = {binary, "-p", "--monitor=none", *path};
    std::vector<char*> argv;
    for (std::string& s : args)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start tavik");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("tavik failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

// ---- the table ----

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
            const std::string& name = run.run_name.function_name;
            size_t slash = name.find('/');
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

void print_table(const std::vector<bench::Picture>& pictures, TableReporter& reporter, int repetitions)
{
    printf("\nMedians of %d runs, ns per image pixel; (a) print, (b) display, (c) giflib, (d) floor\n\n",
           repetitions);
    printf("| picture | size | file bytes | (a) print | (b) display | (c) giflib | (d) floor | a/c | b/c | a/d |\n");
    printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const bench::Picture& p : pictures) {
        if (!reporter.median_ns.count(p.name))
            continue;
        std::map<std::string, double>& m = reporter.median_ns[p.name];
        double pixels = static_cast<double>(p.width) * p.height;
        auto per_pixel = [&](const char* method) { return m.count(method) ? m[method] / pixels : 0.0; };
        auto ratio = [&](const char* x, const char* y) {
            return m.count(x) && m.count(y) && m[y] > 0 ? m[x] / m[y] : 0.0;
        };
        printf("| %s | %u x %u | %zu | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.1f |\n", p.name.c_str(), p.width,
               p.height, p.bytes.size(), per_pixel("print"), per_pixel("display"), per_pixel("giflib"),
               per_pixel("floor"), ratio("print", "giflib"), ratio("display", "giflib"), ratio("print", "floor"));
    }
    printf("\nWhole process, tavik -p --monitor=none FILE, against (a) in-process (ms):\n\n");
    printf("| picture | (a) print | process | process - (a) |\n");
    printf("|---|---:|---:|---:|\n");
    for (const bench::Picture& p : pictures) {
        std::map<std::string, double>& m = reporter.median_ns[p.name];
        if (!m.count("process") || !m.count("print"))
            continue;
        printf("| %s | %.2f | %.2f | %.2f |\n", p.name.c_str(), m["print"] / 1e6, m["process"] / 1e6,
               (m["process"] - m["print"]) / 1e6);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int repetitions = 5;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "--repetitions=", 14) == 0)
            repetitions = atoi(argv[i] + 14);
        else
            rest.push_back(argv[i]);
    }
    if (repetitions < 1)
        repetitions = 1;
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());

    std::vector<bench::Picture> pictures = bench::timed_pictures();

    // The pictures on disk for the child processes, in a folder of their own.
    char folder[] = "/tmp/tavik-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        fprintf(stderr, "decode_bench: cannot make a temporary folder\n");
        return 1;
    }
    std::vector<std::string> paths;
    for (const bench::Picture& p : pictures) {
        paths.push_back(std::string(folder) + "/" + p.name + ".gif");
        FILE* f = fopen(paths.back().c_str(), "wb");
        if (!f || fwrite(p.bytes.data(), 1, p.bytes.size(), f) != p.bytes.size() || fclose(f) != 0) {
            fprintf(stderr, "decode_bench: cannot write %s\n", paths.back().c_str());
            return 1;
        }
    }

    for (size_t i = 0; i < pictures.size(); ++i) {
        const bench::Picture* p = &pictures[i];
        std::vector<benchmark::internal::Benchmark*> runs = {
            benchmark::RegisterBenchmark((p->name + "/print").c_str(), time_viewer, p, true),
            benchmark::RegisterBenchmark((p->name + "/display").c_str(), time_viewer, p, false),
            benchmark::RegisterBenchmark((p->name + "/giflib").c_str(), time_giflib, p),
            benchmark::RegisterBenchmark((p->name + "/floor").c_str(), time_floor, p),
            benchmark::RegisterBenchmark((p->name + "/process").c_str(), time_process, &paths[i]),
        };
        for (benchmark::internal::Benchmark* b : runs)
            b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(repetitions)->ReportAggregatesOnly(true);
    }

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_table(pictures, reporter, repetitions);

    for (const std::string& path : paths)
        unlink(path.c_str());
    rmdir(folder);
    benchmark::Shutdown();
    return 0;
}
