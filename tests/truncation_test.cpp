// The truncation sweep: every fixture file and every file of the corpus, cut
// at every length from 0 to its full size (at a stride in the middle of large
// files, every length near both ends), runs to its end in print mode and in
// display mode, with exit status 0 or 1, well inside a second a run. In the
// sanitizer build any stray read or write ends the sweep with a report.
#include <gtest/gtest.h>

#include <chrono>

#include "fuzz/fuzz_input.h"
#include "fuzz_files.h"
#include "harness.h"

namespace {

struct SweepFile {
    std::string name;
    std::string path;
    bool fuzzer_layout;  // a fuzzer input: the picture follows the leading bytes
};

// Cut lengths: every one up to edge and from the end back to edge, at most
// middle_points between.
void PrintTo(const SweepFile& f, std::ostream* os)
{
    *os << f.path;
}

std::vector<size_t> cut_lengths(size_t size)
{
    const size_t edge = 256;
    const size_t middle_points = 256;
    std::vector<size_t> cuts;
    if (size <= 2 * edge + middle_points) {
        for (size_t n = 0; n <= size; ++n)
            cuts.push_back(n);
        return cuts;
    }
    for (size_t n = 0; n < edge; ++n)
        cuts.push_back(n);
    size_t stride = (size - 2 * edge) / middle_points + 1;
    for (size_t n = edge; n < size - edge; n += stride)
        cuts.push_back(n);
    for (size_t n = size - edge; n <= size; ++n)
        cuts.push_back(n);
    return cuts;
}

void sweep(const SweepFile& f)
{
    std::vector<uint8_t> bytes = fuzzfiles::read_bytes(f.path);
    if (f.fuzzer_layout)
        bytes = fuzz::split_input(bytes.data(), bytes.size()).file;
    double slowest = 0;
    size_t slowest_cut = 0;
    for (size_t n : cut_lengths(bytes.size())) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        for (bool print : {true, false}) {
            std::vector<std::string> args{"picture.gif"};
            if (print)
                args.insert(args.begin(), "-p");
            auto start = std::chrono::steady_clock::now();
            RunResult r = run_viewer(args, cut, "");
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (seconds > slowest) {
                slowest = seconds;
                slowest_cut = n;
            }
            ASSERT_TRUE(r.status == 0 || r.status == 1)
                << f.path << " cut at " << n << (print ? " (-p)" : "") << ": status " << r.status;
            // A guard against runs that do not end, not a measure of speed.
            ASSERT_LT(seconds, 1.0) << f.path << " cut at " << n << (print ? " (-p)" : "");
        }
    }
    testing::Test::RecordProperty("slowest_run_ms", static_cast<int>(slowest * 1000));
    testing::Test::RecordProperty("slowest_cut", static_cast<int>(slowest_cut));
}

std::vector<SweepFile> fixture_files()
{
    std::vector<SweepFile> out;
    for (const std::string& dir : {fuzzfiles::seeds_dir(), fuzzfiles::regressions_dir()})
        for (const std::string& p : fuzzfiles::list_files(dir, false))
            out.push_back({fuzzfiles::test_name(p, std::string(TAVIK_SOURCE_DIR) + "/tests/fuzz/"), p, true});
    return out;
}

std::vector<SweepFile> corpus_files()
{
    std::vector<SweepFile> out;
    for (const std::string& p : fuzzfiles::list_files(fuzzfiles::corpus_dir(), true, ".gif"))
        out.push_back({fuzzfiles::test_name(p, fuzzfiles::corpus_dir()), p, false});
    return out;
}

std::string param_name(const testing::TestParamInfo<SweepFile>& info)
{
    return info.param.name;
}

class TruncationSweep : public testing::TestWithParam<SweepFile> {};

TEST_P(TruncationSweep, EveryCutRunsToItsEnd)
{
    sweep(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TruncationSweep, testing::ValuesIn(fixture_files()), param_name);
INSTANTIATE_TEST_SUITE_P(Corpus, TruncationSweep, testing::ValuesIn(corpus_files()), param_name);

// An empty folder of seeds would sweep nothing and pass.
TEST(TruncationSweepFiles, FixturesPresent)
{
    EXPECT_FALSE(fixture_files().empty()) << "no seeds in " << fuzzfiles::seeds_dir();
}

}  // namespace
