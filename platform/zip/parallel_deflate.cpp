#include "platform/zip/parallel_deflate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/base/host_error.h"

namespace platform::zip::detail {

namespace {

constexpr size_t kChunk = 256 * 1024;
// How often the calling thread, done with its own files, asks whether to stop while
// the other workers finish theirs.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

// A raw deflate stream, ended however the file's work ends.
class Deflater {
  public:
    explicit Deflater(int level)
        : ok_(deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK) {}
    ~Deflater() {
        if (ok_) deflateEnd(&z_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ok() const { return ok_; }
    z_stream& stream() { return z_; }

  private:
    z_stream z_{};
    bool ok_;
};

// What the workers of one job share.
struct Job {
    Job(const std::vector<std::string>& p, int l, const std::string& f, std::vector<Deflated>& o,
        const StopCheck& s)
        : paths(p), level(l), folder(f), out(o), stop(s) {}
    const std::vector<std::string>& paths;
    const int level;
    const std::string& folder;
    std::vector<Deflated>& out;
    const StopCheck& stop;
    // Largest files first (see deflate_files): indexes into paths.
    std::vector<size_t> order;
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    // Workers on threads of their own that have not finished yet.
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;

    // The person's answer, asked on the calling thread only. A failing handler is
    // ignored: the job goes on, as for the engine's other status events.
    bool stop_asked() {
        if (!stop) return false;
        try {
            return stop();
        } catch (...) {
            log_caught("zip status handler");
            return false;
        }
    }
    // Between chunks: whether this worker ends here.
    bool should_end(bool caller) {
        if (caller && !stopped.load() && stop_asked()) stopped = true;
        return stopped.load();
    }
    void worker_finished() noexcept {
        try {
            std::lock_guard lock(mutex);
            --running;
        } catch (const std::system_error&) {
            log_caught("deflate worker");
        }
        finished.notify_all();
    }
};

void deflate_one(Job& job, size_t i, bool caller) {
    Deflated& out = job.out[i];
    posix::Fd in(::open(job.paths[i].c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        out.read_failed = true;
        out.error = errno;
        return;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) == 0) out.mtime = st.st_mtime;
    out.fd = posix::unnamed_file(job.folder, ".trimly-deflate-");
    if (!out.fd) {
        out.error = errno;
        return;
    }
    Deflater deflater(job.level);
    if (!deflater.ok()) {
        out.error = ENOMEM;
        return;
    }
    z_stream& z = deflater.stream();
    // Sized to the file: zeroing and first touching two full chunks for every small
    // attachment cost more than deflating it.
    const size_t chunk = std::clamp<size_t>(static_cast<size_t>(st.st_size) + 1, 4096, kChunk);
    std::vector<unsigned char> ibuf(chunk), obuf(chunk);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (bool end = false; !end;) {
        if (job.should_end(caller)) {
            out.error = ECANCELED;
            return;
        }
        ssize_t n = ::read(in.get(), ibuf.data(), ibuf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.read_failed = true;
            out.error = errno;
            return;
        }
        end = n == 0;
        crc = crc32(crc, ibuf.data(), static_cast<uInt>(n));
        out.size += static_cast<std::uint64_t>(n);
        z.next_in = ibuf.data();
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = obuf.data();
            z.avail_out = static_cast<uInt>(obuf.size());
            deflate(&z, end ? Z_FINISH : Z_NO_FLUSH);
            const size_t have = obuf.size() - z.avail_out;
            out.error =
                posix::write_all(out.fd.get(), {reinterpret_cast<const char*>(obuf.data()), have});
            if (out.error != 0) return;
            out.compressed_size += have;
        } while (z.avail_out == 0);
    }
    out.crc = static_cast<std::uint32_t>(crc);
}

// One worker's share: files until none is left or the job is stopped. Nothing leaves
// it: a failure stays in its file's result, and the other files go on.
void work(Job& job, bool caller) {
    for (size_t k; !job.stopped.load() && (k = job.next.fetch_add(1)) < job.order.size();) {
        const size_t i = job.order[k];
        try {
            deflate_one(job, i, caller);
        } catch (const std::bad_alloc&) {
            job.out[i].error = ENOMEM;
        } catch (...) {
            log_caught("deflate worker");
            job.out[i].error = EIO;
        }
    }
}

struct SourceState {
    posix::Fd fd;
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

}  // namespace

bool parallel_deflate_pays(size_t file_count) {
    return file_count >= 2 && cores() > 1;
}

std::vector<Deflated> deflate_files(const std::vector<std::string>& paths, int level,
                                    const std::string& temp_folder, const StopCheck& stop) {
    std::vector<Deflated> out(paths.size());
    Job job(paths, level, temp_folder, out, stop);
    // Largest files first, so that no core is left with a big file while the others
    // idle at the end; each result keeps its place, so the archive's order holds.
    std::vector<std::pair<std::uintmax_t, size_t>> by_size;
    by_size.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        struct stat st {};
        by_size.emplace_back(::stat(paths[i].c_str(), &st) == 0 ? st.st_size : 0, i);
    }
    std::stable_sort(by_size.begin(), by_size.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    job.order.reserve(by_size.size());
    for (const auto& [size, i] : by_size) job.order.push_back(i);

    const size_t threads = std::min<size_t>(cores(), paths.size());
    {
        std::vector<std::jthread> pool;  // joined however this block is left
        pool.reserve(threads);
        for (size_t t = 1; t < threads; ++t) {
            {
                std::lock_guard lock(job.mutex);
                ++job.running;
            }
            try {
                pool.emplace_back([&job] {
                    work(job, false);
                    job.worker_finished();
                });
            } catch (const std::system_error&) {
                // The system starts no more threads: those there are do the work.
                job.worker_finished();
                break;
            }
        }
        work(job, true);
        // The others finish their files; a stop asked for meanwhile still reaches them.
        std::unique_lock lock(job.mutex);
        while (!job.finished.wait_for(lock, kStopPoll, [&] { return job.running == 0; })) {
            lock.unlock();
            if (!job.stopped.load() && job.stop_asked()) job.stopped = true;
            lock.lock();
        }
    }
    if (job.stopped.load())
        for (auto& d : out)
            if (!d.fd && d.error == 0 && !d.read_failed) d.error = ECANCELED;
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
    s.release();              // freed by it too
    return src;
}

}  // namespace platform::zip::detail
