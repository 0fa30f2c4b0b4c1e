// The files the robustness tests run: the fuzzer's seeds and the saved
// inputs of faults it found (both in the fuzzer's input layout), and the
// corpus of real GIF files from other encoders.
#ifndef TAVIK_FUZZ_FILES_H
#define TAVIK_FUZZ_FILES_H

#include <stdint.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzzfiles {

// Regular files under a directory (recursively when asked), sorted; none
// when it does not exist.
inline std::vector<std::string> list_files(const std::string& directory, bool recursive, const std::string& suffix = "")
{
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::is_directory(directory, ec))
        return out;
    auto take = [&](const fs::directory_entry& e) {
        std::string p = e.path().string();
        if (e.is_regular_file() && (suffix.empty() || (p.size() >= suffix.size() &&
                                                       p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)))
            out.push_back(p);
    };
    if (recursive) {
        for (const auto& e : fs::recursive_directory_iterator(directory, ec))
            take(e);
    } else {
        for (const auto& e : fs::directory_iterator(directory, ec))
            take(e);
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string seeds_dir() { return std::string(TAVIK_SOURCE_DIR) + "/tests/fuzz/seeds"; }
inline std::string regressions_dir() { return std::string(TAVIK_SOURCE_DIR) + "/tests/fuzz/regressions"; }
inline std::string corpus_dir() { return TAVIK_CORPUS_DIR; }

// A name for a test parameter: letters, digits and underscores only.
inline std::string test_name(const std::string& path, const std::string& base)
{
    std::string rel = path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : path;
    std::string out;
    for (char c : rel)
        out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    while (!out.empty() && out[0] == '_')
        out.erase(0, 1);
    return out;
}

}  // namespace fuzzfiles

#endif
