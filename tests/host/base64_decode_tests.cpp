// Attachments in base64 are decoded without GMime when written the plain way: what that
// decoder takes, it decodes exactly as GMime does; what it refuses, GMime decodes.
#include "platform/base/base64.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "host/store/gobject_ptr.h"
#include "host/store/message.h"
#include "host/store/message_gmime.h"

namespace host_tests {
namespace {

using mailhost::GRef;

// The text as a part's content in base64 (the wrapper holds its stream).
GRef<GMimeDataWrapper> in_base64(const std::string& text) {
    mailhost::ensure_gmime();
    auto stream =
        GRef<GMimeStream>::adopt(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    return GRef<GMimeDataWrapper>::adopt(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_BASE64));
}

// GMime's own decoding of the text, as the store decoded every attachment before.
std::string gmime_decoded(const std::string& text) {
    auto out = GRef<GMimeStream>::adopt(g_mime_stream_mem_new());
    EXPECT_GE(g_mime_data_wrapper_write_to_stream(in_base64(text).get(), out.get()), 0);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return {reinterpret_cast<const char*>(bytes->data), bytes->len};
}

// What the store decodes from a part in base64 (both ways, as the text decides).
std::string store_decoded(const std::string& text) {
    return mailhost::decode_content(in_base64(text).get());
}

TEST(PlainBase64, TakesWhatEncodersWriteAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    };
    const Case cases[] = {
        {"", std::string()},
        {"TWFu", std::string("Man")},
        {"TWE=", std::string("Ma")},
        {"TQ==", std::string("M")},
        {"TWFu\nTWFu\n", std::string("ManMan")},
        {"TWFu\r\nTQ==\r\n\r\n", std::string("ManM")},
        {"TW\nFu", std::string("Man")},  // a line of any length
        {"TWF", std::nullopt},           // a group cut short
        {"TWFu TWFu", std::nullopt},     // a blank
        {"TWFu\rTWFu", std::nullopt},    // a CR without its LF
        {"TWFu\r", std::nullopt},
        {"TQ==TWFu", std::nullopt},  // padding inside
        {"T===", std::nullopt},
        {"TWE==", std::nullopt},
        {"TR==", std::nullopt},  // bits set under the padding
        {"TWF=", std::nullopt},
        {"TWF\xff", std::nullopt},
        {"=TWF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::decode_plain_base64(c.text), c.decoded);
        // Whatever either way decodes, the store decodes as GMime does.
        EXPECT_EQ(store_decoded(c.text), gmime_decoded(c.text));
    }
}

TEST(PlainBase64, AgreesWithGMimeOnEncodedAndDamagedText) {
    std::mt19937 gen(20261216);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("seed 20261216, round " + std::to_string(round));
        std::string bytes(gen() % 200000, '\0');
        for (char& b : bytes) b = static_cast<char>(gen());
        // Encoded by GMime, lines as it writes them, with CR LF in some.
        mailhost::ensure_gmime();
        std::string text(GMIME_BASE64_ENCODE_LEN(bytes.size()) + 8, '\0');
        int state = 0;
        guint32 save = 0;
        const size_t n = g_mime_encoding_base64_encode_close(
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
            reinterpret_cast<unsigned char*>(text.data()), &state, &save);
        text.resize(n);
        if (round % 3 == 1) {
            std::string crlf;
            for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            text = crlf;
        }
        if (round % 4 == 0) {
            EXPECT_EQ(platform::decode_plain_base64(text), bytes);
        } else if (!text.empty()) {
            // Damaged: a character put in, taken out or changed somewhere.
            const size_t at = gen() % text.size();
            static const char kOdd[] = "= \r\n*-A\x80";
            switch (round % 4) {
                case 1:
                    text.insert(at, 1, kOdd[gen() % (sizeof kOdd - 1)]);
                    break;
                case 2:
                    text.erase(at, 1);
                    break;
                default:
                    text[at] = kOdd[gen() % (sizeof kOdd - 1)];
            }
        }
        const auto plain = platform::decode_plain_base64(text);
        if (plain) {
            EXPECT_EQ(*plain, gmime_decoded(text));
        }
        EXPECT_EQ(store_decoded(text), gmime_decoded(text));
    }
}

}  // namespace
}  // namespace host_tests
