#include "platform/zip/parallel_deflate.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/base/host_error.h"
#include "platform/base/kept_threads.h"
#include "platform/zip/deflate_join.h"

namespace platform::zip::detail {

namespace {

// One piece of work. Large enough that starting each afresh and ending it on a byte
// boundary cost little (well under 0.1 % of the size), small enough that two cores share
// even a few megabytes, and that a stop asked for reaches a worker soon.
constexpr std::uint64_t kBlock = kDeflateBlock;
// Blocks of one file finished beyond the next one its stream takes, at most: the others
// wait, so a worker that the system holds back costs memory of a few blocks only.
constexpr size_t kAhead = 4;
// A stream of one block stays in memory while a job holds no more than this of them: a
// folder run zips thousands of small items, and a temporary file for each costs more
// system calls than the deflating.
constexpr std::uint64_t kInMemory = 8 << 20;
// Deflate states kept between jobs: one per worker of a job, on up to eight cores.
constexpr size_t kKeptDeflaters = 8;
// How often the calling thread, waiting for the other workers, asks whether to stop.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

// libdeflate's level for the engine's: its 8 packs as tight as zlib's 9 (within 0.2 %,
// and tighter than Info-ZIP's -9) in about half the time of its own 9, whose search
// gains a few hundredths of a percent more.
int compressor_level(int level) {
    return level >= 9 ? 8 : level;
}

// libdeflate's compressor: a whole block into a finished raw deflate stream, at the
// job's level, in about 0.5-0.85 of zlib's time for the same size within 1 % (levels 5
// and 9 on the benchmark's file; level 1 a few percent smaller). It has no preset
// dictionary, so a block's matches start at the block.
class Deflater {
  public:
    explicit Deflater(int level)
        : level_(level), c_(libdeflate_alloc_compressor(compressor_level(level))) {}
    ~Deflater() {
        if (c_) libdeflate_free_compressor(c_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ok() const { return c_ != nullptr; }
    int level() const { return level_; }
    libdeflate_compressor* get() { return c_; }

  private:
    int level_;
    libdeflate_compressor* c_;
};

// A deflate state costs hundreds of kilobytes to set up: more than deflating a small
// file. A folder run zips thousands of small items, so the states of a finished job wait
// here for the next (each block starts afresh anyway).
class DeflaterPool {
  public:
    std::unique_ptr<Deflater> take(int level) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = free_.begin(); it != free_.end(); ++it) {
                if ((*it)->level() != level) continue;
                std::unique_ptr<Deflater> d = std::move(*it);
                free_.erase(it);
                return d;
            }
        }
        return std::make_unique<Deflater>(level);
    }
    void give(std::unique_ptr<Deflater> d, size_t keep) noexcept {
        if (!d || !d->ok()) return;
        std::lock_guard lock(mutex_);
        if (free_.size() >= keep) free_.erase(free_.begin());  // the oldest level goes
        try {
            free_.push_back(std::move(d));
        } catch (const std::bad_alloc&) {
            // Not kept: the next job sets one up again.
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Deflater>> free_;
};

DeflaterPool& deflater_pool() {
    static DeflaterPool pool;
    return pool;
}

struct Piece {
    size_t file;  // index into the paths
    size_t block;
    std::uint64_t offset;
    std::uint64_t length;
    bool last;  // ends the file's stream
};

struct Block {
    std::vector<unsigned char> bytes;
    std::uint64_t length = 0;  // of the input
    uLong crc = 0;
};

// A file's blocks come back in any order and join its stream in order.
struct FileState {
    size_t blocks = 1;
    size_t next = 0;               // the block its stream takes next
    std::map<size_t, Block> done;  // finished before their turn
    bool failed = false;
};

// What the workers of one job share.
struct Job {
    Job(const std::vector<std::string>& p, int l, const std::string& f, std::vector<Deflated>& o,
        const StopCheck& s)
        : paths(p), level(l), folder(f), out(o), stop(s), files(p.size()) {}
    const std::vector<std::string>& paths;
    const int level;
    const std::string& folder;
    std::vector<Deflated>& out;
    const StopCheck& stop;
    // Blocks of the largest files first (see deflate_files), each file's in order.
    std::vector<Piece> pieces;
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    std::uint64_t total = 0;  // bytes of input
    std::atomic<std::uint64_t> deflated{0};

    // Below: guarded by the mutex. `changed` is told of every block joined, failure,
    // stop and worker finished.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<FileState> files;
    int running = 0;              // workers on threads of their own not finished yet
    std::uint64_t in_memory = 0;  // bytes of the streams held in memory

    // The person's answer, asked on the calling thread only and never under the mutex. A
    // failing handler is ignored: the job goes on, as for the engine's other status events.
    bool stop_asked() {
        if (!stop) return false;
        try {
            const std::uint64_t done = deflated.load();
            return stop(total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total));
        } catch (...) {
            log_caught("zip status handler");
            return false;
        }
    }
    void stop_now() {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        changed.notify_all();
    }
    // Between chunks: whether this worker ends here.
    bool should_end(bool caller) {
        if (caller && !stopped.load() && stop_asked()) stop_now();
        return stopped.load();
    }

    // Waits until the piece's block may start: few enough of its file's blocks wait
    // to be joined. False when its file failed or the job stopped meanwhile. The block
    // the stream takes next is always being deflated by a worker that is not waiting,
    // so the wait ends.
    bool wait_turn(const Piece& p, bool caller) {
        std::unique_lock lock(mutex);
        for (;;) {
            const FileState& f = files[p.file];
            if (f.failed || stopped.load()) return false;
            if (p.block < f.next + kAhead) return true;
            if (!caller) {
                changed.wait(lock);
                continue;
            }
            changed.wait_for(lock, kStopPoll);
            lock.unlock();
            if (!stopped.load() && stop_asked()) stop_now();
            lock.lock();
        }
    }

    // A failure ends the file's work: its other blocks are dropped or never started.
    void fail(size_t file, int error, bool read_failed) {
        {
            std::lock_guard lock(mutex);
            FileState& f = files[file];
            if (f.failed) return;
            f.failed = true;
            f.done.clear();
            out[file].error = error;
            out[file].read_failed = read_failed;
            out[file].fd.reset();
            out[file].in_memory = {};
        }
        changed.notify_all();
    }

    // Joins a finished block to its file's stream, with every block after it that
    // waited for it. The writes happen under the mutex: they go to the page cache and
    // take a fraction of the time a block takes to deflate.
    void finish(const Piece& p, Block block) {
        {
            std::lock_guard lock(mutex);
            FileState& f = files[p.file];
            if (f.failed) return;
            f.done.emplace(p.block, std::move(block));
            Deflated& d = out[p.file];
            for (auto it = f.done.find(f.next); it != f.done.end(); it = f.done.find(f.next)) {
                Block& b = it->second;
                if (f.blocks == 1 && !b.bytes.empty() && in_memory + b.bytes.size() <= kInMemory) {
                    in_memory += b.bytes.size();
                    d.crc = static_cast<std::uint32_t>(b.crc);
                    d.size = b.length;
                    d.compressed_size = b.bytes.size();
                    d.in_memory = std::move(b.bytes);
                    f.done.erase(it);
                    ++f.next;
                    continue;
                }
                if (!d.fd) d.fd = posix::unnamed_file(folder, ".trimly-deflate-");
                const int error =
                    !d.fd ? errno
                          : posix::write_all(
                                d.fd.get(),
                                {reinterpret_cast<const char*>(b.bytes.data()), b.bytes.size()});
                if (error != 0) {
                    f.failed = true;
                    f.done.clear();
                    d.error = error;
                    d.fd.reset();
                    break;
                }
                d.crc = static_cast<std::uint32_t>(
                    f.next == 0 ? b.crc
                                : crc32_combine(d.crc, b.crc, static_cast<z_off_t>(b.length)));
                d.size += b.length;
                d.compressed_size += b.bytes.size();
                f.done.erase(it);
                ++f.next;
            }
        }
        changed.notify_all();
    }

    void worker_finished() noexcept {
        try {
            std::lock_guard lock(mutex);
            --running;
        } catch (const std::system_error&) {
            log_caught("deflate worker");
        }
        changed.notify_all();
    }
};

// One block: read, deflated, joined to its file's stream. Every block but a file's last
// is made one that goes on (deflate_join.h), so the blocks joined in order are one stream.
void deflate_piece(Job& job, const Piece& p, Deflater& deflater, std::vector<unsigned char>& in,
                   bool caller) {
    if (!job.wait_turn(p, caller)) return;
    if (job.should_end(caller)) return;
    posix::Fd fd(::open(job.paths[p.file].c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return job.fail(p.file, errno, true);
    const auto length = static_cast<size_t>(p.length);
    if (in.size() < length) in.resize(length);
    size_t got = 0;
    const int error = posix::pread_all(fd.get(), in.data(), length, p.offset, got);
    // A file cut short since the job began (the rest of it is no longer there to read).
    if (error != 0 || got != length) return job.fail(p.file, error != 0 ? error : EIO, true);

    Block block;
    block.length = p.length;
    // libdeflate's CRC-32 is zlib's, several times faster where the processor helps.
    block.crc = libdeflate_crc32(0, in.data(), length);
    block.bytes.resize(libdeflate_deflate_compress_bound(deflater.get(), length));
    const size_t made = libdeflate_deflate_compress(deflater.get(), in.data(), length,
                                                    block.bytes.data(), block.bytes.size());
    if (made == 0) return job.fail(p.file, EIO, false);
    block.bytes.resize(made);
    if (!p.last && !continue_stream(block.bytes)) return job.fail(p.file, EIO, false);
    job.deflated += p.length;
    job.finish(p, std::move(block));
}

// One worker's share: blocks until none is left or the job is stopped. Nothing leaves
// it: a failure stays in its file's result, and the other files go on.
void work(Job& job, bool caller) {
    std::unique_ptr<Deflater> deflater;
    std::vector<unsigned char> in;  // the largest block read so far
    for (size_t k; !job.stopped.load() && (k = job.next.fetch_add(1)) < job.pieces.size();) {
        const Piece& p = job.pieces[k];
        try {
            if (!deflater) deflater = deflater_pool().take(job.level);
            if (!deflater->ok()) {
                job.fail(p.file, ENOMEM, false);
                continue;
            }
            deflate_piece(job, p, *deflater, in, caller);
        } catch (const std::bad_alloc&) {
            job.fail(p.file, ENOMEM, false);
        } catch (...) {
            log_caught("deflate worker");
            job.fail(p.file, EIO, false);
        }
    }
    deflater_pool().give(std::move(deflater), kKeptDeflaters);
}

struct SourceState {
    posix::Fd fd;
    std::vector<unsigned char> in_memory;
    Deflated info;
    off_t offset = 0;
    zip_error_t error;
};

zip_int64_t source_callback(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<SourceState*>(ud);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            s->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            if (!s->fd) {
                const auto at = static_cast<size_t>(s->offset);
                const size_t n = std::min<size_t>(len, s->in_memory.size() - at);
                std::memcpy(data, s->in_memory.data() + at, n);
                s->offset += static_cast<off_t>(n);
                return static_cast<zip_int64_t>(n);
            }
            ssize_t n;
            do {
                n = ::pread(s->fd.get(), data, len, s->offset);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                zip_error_set(&s->error, ZIP_ER_READ, errno);
                return -1;
            }
            s->offset += n;
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = s->info.size;
            st->comp_size = s->info.compressed_size;
            st->crc = s->info.crc;
            st->mtime = s->info.mtime;
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_MTIME |
                        ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->error, data, len);
        case ZIP_SOURCE_FREE: {
            std::unique_ptr<SourceState> owned(s);  // libzip is done with it
            zip_error_fini(&s->error);
            return 0;
        }
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

namespace {

// Read once: the standard library asks the system each time, and a folder run zips
// thousands of small items.
unsigned cores() {
    static const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    return n;
}

// The workers beside the calling thread, kept between jobs: a folder run zips thousands
// of small items, and starting a thread for each cost more than deflating many of them.
// Room for a few jobs at once on threads of their own.
platform::KeptThreads& worker_threads() {
    static platform::KeptThreads threads(2 * cores());
    return threads;
}

}  // namespace

bool parallel_deflate_pays(const std::vector<std::uint64_t>& sizes) {
    return cores() > 1 && (sizes.size() >= 2 || (sizes.size() == 1 && sizes.front() > kBlock));
}

std::vector<Deflated> deflate_files(const std::vector<std::string>& paths, int level,
                                    const std::string& temp_folder, const StopCheck& stop) {
    std::vector<std::uint64_t> sizes;
    std::vector<time_t> mtimes;
    for (const auto& p : paths) {
        struct stat st {};
        // One that cannot be looked at fails when its block is read.
        const bool looked = ::stat(p.c_str(), &st) == 0;
        sizes.push_back(looked ? static_cast<std::uint64_t>(st.st_size) : 0);
        mtimes.push_back(looked ? st.st_mtime : 0);
    }
    auto out = deflate_files(paths, sizes, level, temp_folder, stop);
    for (size_t i = 0; i < out.size(); ++i) out[i].mtime = mtimes[i];
    return out;
}

std::vector<Deflated> deflate_files(const std::vector<std::string>& paths,
                                    const std::vector<std::uint64_t>& sizes, int level,
                                    const std::string& temp_folder, const StopCheck& stop) {
    std::vector<Deflated> out(paths.size());
    // Shared with the kept threads: the last of them to let go of it may do so after
    // this call saw every worker finished.
    auto shared = std::make_shared<Job>(paths, level, temp_folder, out, stop);
    Job& job = *shared;
    // Largest files first, so that no core is left with a big file while the others
    // idle at the end; each result keeps its place, so the archive's order holds.
    std::vector<std::pair<std::uint64_t, size_t>> by_size;
    by_size.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) by_size.emplace_back(sizes.at(i), i);
    std::stable_sort(by_size.begin(), by_size.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [size, i] : by_size) {
        const size_t blocks =
            std::max<size_t>(1, static_cast<size_t>((size + kBlock - 1) / kBlock));
        job.files[i].blocks = blocks;
        job.total += size;
        for (size_t b = 0; b < blocks; ++b) {
            const std::uint64_t offset = b * kBlock;
            job.pieces.push_back({i, b, offset, std::min(kBlock, size - offset), b + 1 == blocks});
        }
    }

    const size_t threads = std::min<size_t>(cores(), job.pieces.size());
    for (size_t t = 1; t < threads; ++t) {
        {
            std::lock_guard lock(job.mutex);
            ++job.running;
        }
        const bool taken = worker_threads().run([shared] {
            work(*shared, false);
            shared->worker_finished();
        });
        if (!taken) {
            // No thread to be had: those there are do the work.
            job.worker_finished();
            break;
        }
    }
    work(job, true);
    {
        // The others finish their blocks; a stop asked for meanwhile still reaches them.
        std::unique_lock lock(job.mutex);
        while (!job.changed.wait_for(lock, kStopPoll, [&] { return job.running == 0; })) {
            lock.unlock();
            if (!job.stopped.load() && job.stop_asked()) job.stop_now();
            lock.lock();
        }
    }
    // A file whose stream is not whole failed, or was left when the job stopped.
    for (size_t i = 0; i < out.size(); ++i) {
        if (job.files[i].next == job.files[i].blocks || out[i].error != 0) continue;
        out[i].fd.reset();
        out[i].in_memory = {};
        out[i].error = job.stopped.load() ? ECANCELED : EIO;
    }
    return out;
}

zip_source_t* deflated_source(zip_t* archive, Deflated& d) {
    auto s = std::make_unique<SourceState>();
    s->info.size = d.size;
    s->info.compressed_size = d.compressed_size;
    s->info.crc = d.crc;
    s->info.mtime = d.mtime;
    zip_error_init(&s->error);
    zip_source_t* src = zip_source_function(archive, source_callback, s.get());
    if (!src) {
        zip_error_fini(&s->error);
        return nullptr;
    }
    s->fd = std::move(d.fd);  // closed by the source's FREE command
    s->in_memory = std::move(d.in_memory);
    s.release();  // freed by it too
    return src;
}

}  // namespace platform::zip::detail
