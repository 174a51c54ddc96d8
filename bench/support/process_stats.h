#pragma once
// What the benchmarks read of their own process: processor time and memory.
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench_support {

// Processor seconds, user and system, of this process (all its threads) for
// RUSAGE_SELF, or of its ended children for RUSAGE_CHILDREN: steadier than the clock on
// a machine that other work shares.
inline double cpu_seconds(int who = RUSAGE_SELF) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in MB.
inline double status_mb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    return 0;
}

// The peak starts again from the present footprint; returns that footprint in MB.
inline double reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_mb("VmRSS:");
}

}  // namespace bench_support
