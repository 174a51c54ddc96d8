#include "platform/zip/parallel_deflate.h"
#include "platform/base/posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

namespace platform::zip::detail {

namespace {

constexpr size_t kChunk = 256 * 1024;

int unnamed_file(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without unnamed files: a named one, gone from the folder at once.
    std::string templ = folder + "/.trimly-deflate-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(buf.data());
    return fd;
}

bool write_all(int fd, const unsigned char* p, size_t n, int& error) {
    error = platform::posix::write_all(fd, {reinterpret_cast<const char*>(p), n});
    return error == 0;
}

void deflate_one(const std::string& path, int level, const std::string& folder, Deflated& out) {
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        out.read_failed = true;
        out.error = errno;
        return;
    }
    struct stat st {};
    if (::fstat(in, &st) == 0) out.mtime = st.st_mtime;
    out.fd = unnamed_file(folder);
    if (out.fd < 0) {
        out.error = errno;
        ::close(in);
        return;
    }
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        out.error = ENOMEM;
        ::close(in);
        return;
    }
    // Sized to the file: zeroing and first touching two full chunks for every small
    // attachment cost more than deflating it.
    const size_t chunk = std::clamp<size_t>(static_cast<size_t>(st.st_size) + 1, 4096, kChunk);
    std::vector<unsigned char> ibuf(chunk), obuf(chunk);
    uLong crc = crc32(0L, Z_NULL, 0);
    bool ok = true;
    for (bool end = false; ok && !end;) {
        ssize_t n = ::read(in, ibuf.data(), ibuf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.read_failed = true;
            out.error = errno;
            ok = false;
            break;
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
            size_t have = obuf.size() - z.avail_out;
            if (!write_all(out.fd, obuf.data(), have, out.error)) {
                ok = false;
                break;
            }
            out.compressed_size += have;
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    ::close(in);
    out.crc = static_cast<std::uint32_t>(crc);
    if (!ok && out.error == 0) out.error = EIO;
}

struct SourceState {
    int fd = -1;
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
                n = ::pread(s->fd, data, len, s->offset);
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
            ::close(s->fd);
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

Deflated::~Deflated() {
    if (fd >= 0) ::close(fd);
}

Deflated::Deflated(Deflated&& o) noexcept
    : fd(o.fd),
      size(o.size),
      compressed_size(o.compressed_size),
      crc(o.crc),
      mtime(o.mtime),
      error(o.error),
      read_failed(o.read_failed) {
    o.fd = -1;
}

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
                                    const std::string& temp_folder) {
    std::vector<Deflated> out(paths.size());
    // Largest files first, so that no core is left with a big file while the others
    // idle at the end; each result keeps its place, so the archive's order holds.
    std::vector<std::pair<std::uintmax_t, size_t>> order;
    order.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        struct stat st {};
        order.emplace_back(::stat(paths[i].c_str(), &st) == 0 ? st.st_size : 0, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < order.size();) {
            size_t i = order[k].second;
            deflate_one(paths[i], level, temp_folder, out[i]);
        }
    };
    size_t threads = std::min<size_t>(cores(), paths.size());
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return out;
}

zip_source_t* deflated_source(zip_t* archive, Deflated& d) {
    auto s = std::make_unique<SourceState>();
    s->fd = d.fd;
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
    s.release();  // freed by the source's FREE command
    d.fd = -1;    // closed by it too
    return src;
}

}  // namespace platform::zip::detail
