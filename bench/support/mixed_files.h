#pragma once
// The mixed files the benchmarks zip, made the same way in every run.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace bench_support {

namespace fs = std::filesystem;

// Files as mail attachments come: documents and logs, data, pictures and archives
// that do not shrink, and many small ones.
inline std::vector<fs::path> make_files(const fs::path& dir, size_t megabytes) {
    std::mt19937 gen(2321);
    std::vector<fs::path> files;
    size_t budget = megabytes << 20;
    auto put = [&](const std::string& name, const std::string& data) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << data;
        files.push_back(p);
    };
    const char* words[] = {"attachment", "message", "the",    "report",  "quarterly", "and",
                           "of",         "Trimly",  "folder", "invoice", "customer",  "2002"};
    for (int i = 0; i < 6; ++i) {  // prose and logs: 40 %
        std::string s;
        while (s.size() < budget * 4 / 10 / 6) {
            s += words[gen() % 12];
            s += (gen() % 9 == 0) ? ".\r\n" : " ";
        }
        put("document" + std::to_string(i) + ".txt", s);
    }
    for (int i = 0; i < 4; ++i) {  // tables of numbers: 20 %
        std::string s;
        while (s.size() < budget * 2 / 10 / 4)
            s += std::to_string(gen() % 100000) + ";" + std::to_string(gen() % 1000) + "." +
                 std::to_string(gen() % 100) + ";customer " + std::to_string(gen() % 500) + "\r\n";
        put("table" + std::to_string(i) + ".csv", s);
    }
    for (int i = 0; i < 3; ++i) {  // already compressed: 25 %
        std::string s(budget * 25 / 100 / 3, '\0');
        for (auto& c : s) c = static_cast<char>(gen());
        put("photo" + std::to_string(i) + ".jpg", s);
    }
    for (int i = 0; i < 2; ++i) {  // program-like binaries: 10 %
        std::string s(budget / 10 / 2, '\0');
        for (size_t k = 0; k < s.size(); ++k)
            s[k] = static_cast<char>((gen() % 4 == 0) ? gen() : k % 64);
        put("program" + std::to_string(i) + ".exe", s);
    }
    for (int i = 0; i < 200; ++i) {  // many small ones: 5 %
        std::string s;
        while (s.size() < budget * 5 / 100 / 200) s += words[gen() % 12] + std::string(" ");
        put("note" + std::to_string(i) + ".txt", s);
    }
    return files;
}

// One large attachment holding the same kinds of content one after another, as a
// report with its tables, pictures and appendices does.
inline fs::path make_one_file(const fs::path& dir, size_t megabytes) {
    const fs::path parts = dir / "parts";
    fs::create_directories(parts);
    const fs::path one = dir / "attachment.dat";
    {
        std::ofstream out(one, std::ios::binary);
        for (const auto& f : make_files(parts, megabytes))
            out << std::ifstream(f, std::ios::binary).rdbuf();
    }
    fs::remove_all(parts);
    return one;
}

}  // namespace bench_support
