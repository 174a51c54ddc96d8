#pragma once
// Deflating on every core: each file is cut into blocks that the cores deflate side by
// side, and the archive then takes the finished streams as they are, in the order the
// files were listed. Every block but a file's last ends on a byte boundary without
// ending the stream (as zlib's sync flush ends a piece): a file's blocks joined in order
// are one ordinary deflate stream, as parallel gzip tools write it. The archive is the
// same kind a serial run writes: libzip writes headers, encryption and the central
// directory as for any entry.
#include <zip.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/posix.h"

namespace platform::zip::detail {

// The piece of a file one core deflates at a time.
inline constexpr std::uint64_t kDeflateBlock = 1 << 20;

struct Deflated {
    // The raw deflate stream: in `fd`, read from offset 0, or for a small file in
    // `in_memory`; until a source takes it.
    posix::Fd fd;
    std::vector<unsigned char> in_memory;
    bool held() const { return fd || !in_memory.empty(); }
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
    time_t mtime = 0;
    // errno of what failed: a read or write, ENOMEM when memory ran out, ECANCELED when
    // the job was stopped before this file was done.
    int error = 0;
    bool read_failed = false;
};

// Asked on the calling thread only (it may talk to the person), with the share of all
// the input deflated so far (0 to 1): true stops the job, and every worker ends at its
// next chunk.
using StopCheck = std::function<bool(double done)>;

// Deflates every file at `level` with as many threads as there are cores (at most one
// per block; fewer when the system refuses more, down to the calling thread alone).
// Each stream goes into an unnamed temporary file in `temp_folder` (the archive's
// folder). Returns one result per path, in order; a worker's failure stays in its
// file's result and ends nothing else. A file that is shorter when read than when the
// job began fails as a failed read.
std::vector<Deflated> deflate_files(const std::vector<std::string>& paths, int level,
                                    const std::string& temp_folder, const StopCheck& stop = {});
// The same with the files' sizes as the caller has just seen them; the caller fills in
// each result's mtime.
std::vector<Deflated> deflate_files(const std::vector<std::string>& paths,
                                    const std::vector<std::uint64_t>& sizes, int level,
                                    const std::string& temp_folder, const StopCheck& stop = {});

// A libzip source that hands the finished stream on without compressing it again.
// Takes the descriptor on success.
zip_source_t* deflated_source(zip_t* archive, Deflated& d);

// Whether a job of files of these sizes is worth the threads.
bool parallel_deflate_pays(const std::vector<std::uint64_t>& sizes);

}  // namespace platform::zip::detail
