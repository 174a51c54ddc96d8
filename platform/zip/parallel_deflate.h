#pragma once
// Deflating several files at once: each file is an independent stream, so each is
// compressed on its own core into an unnamed temporary file, and the archive then
// takes the finished streams as they are, in the order the files were listed. The
// archive is the same kind a serial run writes: libzip writes headers, encryption and
// the central directory as for any entry.
#include <zip.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/posix.h"

namespace platform::zip::detail {

struct Deflated {
    posix::Fd fd;  // raw deflate stream, read from offset 0; until a source takes it
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
    time_t mtime = 0;
    // errno of what failed: a read or write, ENOMEM when memory ran out, ECANCELED when
    // the job was stopped before this file was done.
    int error = 0;
    bool read_failed = false;
};

// Asked on the calling thread only (it may talk to the person): true stops the job,
// and every worker ends at its next chunk.
using StopCheck = std::function<bool()>;

// Deflates every file at `level` with as many threads as there are cores (at most one
// per file; fewer when the system refuses more, down to the calling thread alone). The
// temporary files live in `temp_folder` (the archive's folder). Returns one result per
// path, in order; a worker's failure stays in its file's result and ends nothing else.
std::vector<Deflated> deflate_files(const std::vector<std::string>& paths, int level,
                                    const std::string& temp_folder, const StopCheck& stop = {});

// A libzip source that hands the finished stream on without compressing it again.
// Takes the descriptor on success.
zip_source_t* deflated_source(zip_t* archive, Deflated& d);

// Whether a job of this many files is worth the threads.
bool parallel_deflate_pays(size_t file_count);

}  // namespace platform::zip::detail
