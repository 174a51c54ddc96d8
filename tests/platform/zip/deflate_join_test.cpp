// Finished deflate streams made to go on: pieces of every kind (stored blocks of
// random bytes, long runs, text, one byte, nothing) deflated on their own at the
// fastest, a middle and the slowest level, each but the last made to go on, read back
// as one stream that holds them all in order and ends exactly where the bytes end. What
// is not one whole stream is refused and left as it was.
#include "platform/zip/deflate_join.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using platform::zip::detail::continue_stream;

std::vector<unsigned char> deflated(const std::string& in, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<unsigned char> out(libdeflate_deflate_compress_bound(c, in.size()));
    out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// The whole stream inflated, or "<not one stream>" when it does not end exactly at its end.
std::string inflated(const std::vector<unsigned char>& stream, size_t size) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "<no inflate>";
    std::string out(size + 1, '\0');
    z.next_in = const_cast<unsigned char*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    return whole ? out : "<not one stream>";
}

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

std::string text(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += "line " + std::to_string(i * 7919 % 1000) + " of the quarterly figures\n";
    s.resize(n);
    return s;
}

struct JoinCase {
    const char* name;
    std::vector<std::string> pieces;
};

class DeflateJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(DeflateJoin, PiecesMadeToGoOnReadAsOneStreamAtEveryLevel) {
    for (int level : {1, 6, 12}) {
        std::vector<unsigned char> joined;
        std::string whole;
        const auto& pieces = GetParam().pieces;
        for (size_t i = 0; i < pieces.size(); ++i) {
            auto stream = deflated(pieces[i], level);
            if (i + 1 < pieces.size()) {
                ASSERT_TRUE(continue_stream(stream)) << i << " " << level;
            }
            joined.insert(joined.end(), stream.begin(), stream.end());
            whole += pieces[i];
        }
        EXPECT_EQ(inflated(joined, whole.size()), whole) << "level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, DeflateJoin,
    ::testing::Values(
        JoinCase{"random_bytes_in_stored_blocks",
                 {random_bytes(300000, 1), random_bytes(70000, 2), random_bytes(5, 3)}},
        JoinCase{"long_runs", {std::string(1 << 20, 'a'), std::string(1 << 20, 'b'), "c"}},
        JoinCase{"text_then_random_then_text", {text(200000), random_bytes(100000, 4), text(10)}},
        JoinCase{"one_byte_pieces", {"x", "y", "z"}},
        JoinCase{"empty_pieces", {"", text(1000), "", ""}},
        JoinCase{"many_blocks_in_one_piece", {text(3 << 20), text(1 << 20)}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(DeflateJoinRefused, WhatIsNotOneWholeStreamIsLeftAsItWas) {
    auto whole = deflated(text(100000), 6);
    auto cut = std::vector<unsigned char>(whole.begin(), whole.begin() + whole.size() / 2);
    auto longer = whole;
    longer.push_back(0x55);
    const std::vector<std::vector<unsigned char>> refused = {
        {}, cut, longer, {0xff, 0xff, 0xff, 0xff}, {0x07}};
    for (auto stream : refused) {
        const auto before = stream;
        EXPECT_FALSE(continue_stream(stream)) << stream.size();
        EXPECT_EQ(stream, before);
    }
}

}  // namespace
