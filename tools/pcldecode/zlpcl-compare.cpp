// zlpcl-compare: compares two printer data streams item by item (universal
// exits, PJL lines with their data, PCL commands with their data, text and
// form feeds), with the job-information values masked that depend on who
// sent the job and when: the user, reception time, port, document and
// application names of the ZELAUXJOBINFO lines, the job name of the JOB and
// EOJ lines and the user and job name of the job-account line.
//
//   zlpcl-compare A B      exit 0: the same; 1: they differ (the first
//                          difference is printed); 2: usage or read error
//   zlpcl-compare --summary FILE
//                          one line: the job name, the number of pages and
//                          for each page a hash of its rows and its row form
//                          (colour, grey, bitmap); exit 1 when the
//                          stream does not decode cleanly

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "pcldecode.h"

namespace {

std::string mask(const std::string &line)
{
    static const std::regex info(
        R"re(^(@PJL ZELAUXJOBINFO DATA="(UserName|ReceptionTime|PortName|DocumentName|ApplicationName)=).*$)re");
    static const std::regex name(R"re(^(@PJL (JOB|EOJ) NAME=).*$)re");
    static const std::regex account(R"re(( USERID=| JOBNAME=)"[^"]*")re");
    std::string out = std::regex_replace(line, info, "$1*\"");
    out = std::regex_replace(out, name, "$1*");
    if (out.rfind("@PJL ZELJOBACCOUNTJOB", 0) == 0)
        out = std::regex_replace(out, account, "$1*");
    return out;
}

std::string describe(const zlpcl::Command &c)
{
    std::string text = c.kind == zlpcl::ItemKind::Pjl ? mask(c.text) : c.describe();
    if (!c.data.empty())
        text += " + " + std::to_string(c.data.size()) + " data bytes";
    return text;
}

bool same(const zlpcl::Command &a, const zlpcl::Command &b)
{
    if (a.kind != b.kind || a.data != b.data)
        return false;
    if (a.kind == zlpcl::ItemKind::Pjl)
        return mask(a.text) == mask(b.text);
    return a.group == b.group && a.letter == b.letter && a.value == b.value &&
           a.combined == b.combined;
}

bool readAll(const char *path, std::string &data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int summary(const char *path)
{
    std::string data;
    if (!readAll(path, data)) {
        std::cerr << "zlpcl-compare: cannot read " << path << "\n";
        return 2;
    }
    const zlpcl::Job job = zlpcl::parseJob(std::string_view(data));
    std::string name = "-";
    for (const std::string &line : job.pjlLines)
        if (line.rfind("@PJL JOB NAME=", 0) == 0) {
            name = line.substr(14);
            break;
        }
    std::cout << name << " " << job.pages.size();
    for (const zlpcl::Page &page : job.pages) {
        // FNV-1a over the page's rows.
        uint64_t h = 1469598103934665603ull;
        for (uint8_t b : page.pixels)
            h = (h ^ b) * 1099511628211ull;
        const char *form = page.form == zlpcl::RowForm::Colour ? "colour"
                           : page.form == zlpcl::RowForm::Grey  ? "grey"
                           : page.form == zlpcl::RowForm::Bitmap ? "bitmap"
                                                                 : "unknown";
        char text[48];
        snprintf(text, sizeof text, " %016llx:%s", static_cast<unsigned long long>(h), form);
        std::cout << text;
    }
    std::cout << "\n";
    return job.ok() ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--summary")
        return summary(argv[2]);
    if (argc != 3) {
        std::cerr << "usage: zlpcl-compare A B\n";
        return 2;
    }
    std::string a, b;
    if (!readAll(argv[1], a) || !readAll(argv[2], b)) {
        std::cerr << "zlpcl-compare: cannot read the streams\n";
        return 2;
    }
    const zlpcl::Job ja = zlpcl::parseJob(std::string_view(a));
    const zlpcl::Job jb = zlpcl::parseJob(std::string_view(b));
    for (const auto *job : {&ja, &jb})
        for (const std::string &e : job->errors)
            std::cerr << "zlpcl-compare: " << (job == &ja ? argv[1] : argv[2]) << ": " << e << "\n";
    const size_t n = std::min(ja.commands.size(), jb.commands.size());
    for (size_t i = 0; i < n; ++i) {
        if (!same(ja.commands[i], jb.commands[i])) {
            std::cout << "item " << i << " differs:\n  " << describe(ja.commands[i]) << "\n  "
                      << describe(jb.commands[i]) << "\n";
            return 1;
        }
    }
    if (ja.commands.size() != jb.commands.size()) {
        std::cout << "item counts differ: " << ja.commands.size() << " and " << jb.commands.size()
                  << "\n";
        return 1;
    }
    if (!ja.ok() || !jb.ok())
        return 1;
    std::cout << "same: " << n << " items, " << ja.pages.size() << " pages\n";
    return 0;
}
