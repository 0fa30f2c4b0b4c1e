// Writes the benchmark's pictures into a folder, one NAME.gif each (the
// four timed ones, the 1 x 1 baseline and the worst case in a small size, so
// that runs over all of them stay quick), for runs of the whole program.
//   make_bench_pictures FOLDER
#include <stdio.h>

#include <string>

#include "pictures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_bench_pictures FOLDER\n");
        return 2;
    }
    std::vector<bench::Picture> pictures = bench::timed_pictures();
    pictures.push_back(bench::tiny_picture());
    pictures.push_back(bench::worst_case_picture("worst-case-small", 2600));
    for (const bench::Picture& p : pictures) {
        std::string path = std::string(argv[1]) + "/" + p.name + ".gif";
        FILE* f = fopen(path.c_str(), "wb");
        if (!f || fwrite(p.bytes.data(), 1, p.bytes.size(), f) != p.bytes.size() || fclose(f) != 0) {
            fprintf(stderr, "make_bench_pictures: cannot write %s\n", path.c_str());
            return 1;
        }
        printf("%-16s %5u x %-5u %9zu bytes\n", p.name.c_str(), p.width, p.height, p.bytes.size());
    }
    return 0;
}
