// zlpcl-inspect: looks inside a printer data stream written by ZLRasterToPCL.
//
//   zlpcl-inspect list FILE              the job's structure
//   zlpcl-inspect render FILE OUTPREFIX  every page as OUTPREFIX-<n>.png
//
// FILE "-" is standard input. Exit status: 0 when the stream decoded cleanly
// (and every picture was written), 1 when it did not, 2 on a usage error.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Inspect.h"

namespace {

int usage()
{
    std::cerr << "usage: zlpcl-inspect list FILE\n"
                 "       zlpcl-inspect render FILE OUTPREFIX\n";
    return 2;
}

bool readAll(const std::string &path, std::vector<uint8_t> &data)
{
    FILE *f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        std::cerr << "zlpcl-inspect: " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    const bool failed = std::ferror(f) != 0;
    if (f != stdin)
        std::fclose(f);
    if (failed) {
        std::cerr << "zlpcl-inspect: " << path << ": read error\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (!((command == "list" && argc == 3) || (command == "render" && argc == 4)))
        return usage();

    std::vector<uint8_t> stream;
    if (!readAll(argv[2], stream))
        return 1;
    const zlpcl::Job job = zlpcl::parseJob(stream);

    if (command == "list") {
        zlinspect::listJob(job, stream.size(), std::cout);
        std::cout.flush();
        return job.ok() && std::cout ? 0 : 1;
    }

    for (const std::string &e : job.errors)
        std::cerr << "zlpcl-inspect: " << argv[2] << ": " << e << "\n";
    if (job.pages.empty()) {
        std::cerr << "zlpcl-inspect: " << argv[2] << ": no pages\n";
        return 1;
    }
    std::vector<std::string> paths;
    std::string error;
    const bool written = zlinspect::renderJob(job, argv[3], &paths, &error);
    for (const std::string &p : paths)
        std::cout << p << "\n";
    if (!written)
        std::cerr << "zlpcl-inspect: " << error << "\n";
    return written && job.ok() ? 0 : 1;
}
