// The byte counters in the mailbox: created at the first start, grown by sending,
// the same after the host restarts, and never lost to a failed start-up read.
#include <gtest/gtest.h>

#include <climits>

#include "addin/results/statistics.h"
#include "tests/addin/compression/send_fixture.h"

using namespace send_testing;
namespace cdo = trimly::host::cdo;

namespace {

// Reads the stored totals back through the session: the Inbox's hidden messages filtered to the
// results message class, then a named field of the first one as an int32. stored needs that
// message to exist.
class Statistics : public SendTest {
  protected:
    std::shared_ptr<cdo::Messages> results_messages() {
        auto messages = state().objSession->Inbox()->HiddenMessages();
        messages->Filter()->set_Type(trimly::kResultsMessageClass);
        return messages;
    }
    std::int32_t stored(const char* name) {
        return results_messages()->GetFirst()->Fields()->Item(std::string(name))->Value().as_long();
    }
};

// A first start leaves exactly one hidden results message with all five counters at zero, one
// hidden form in the personal library, and nothing new among the Inbox's visible items.
TEST_F(Statistics, TheFirstStartCreatesTheHiddenMessageWithZerosAndPublishesItsForm) {
    ASSERT_TRUE(state().blnCDO);
    ASSERT_EQ(results_messages()->Count(), 1);
    auto message = results_messages()->GetFirst();
    EXPECT_EQ(message->Subject(), trimly::kResultsSubject);
    for (const char* name : {trimly::kInDeletedStationery, trimly::kInOriginal,
                             trimly::kInCompressed, trimly::kOutOriginal, trimly::kOutCompressed})
        EXPECT_EQ(stored(name), 0) << name;
    // The personal forms library holds the results form, hidden, and nothing else.
    const fs::path library = env / "profile" / "forms" / "personal";
    // Collects every file name, so any extra form in the library fails the comparison.
    std::vector<std::string> published;
    for (const auto& e : fs::directory_iterator(library))
        published.push_back(e.path().filename().string());
    ASSERT_EQ(published, std::vector<std::string>{"IPM.Post.Trimly Compression Results.eml"});
    const auto form = mailhost::parse_message(read_file(library / published[0]));
    EXPECT_EQ(form.message_class(), trimly::kResultsMessageClass);
    EXPECT_EQ(form.field("form-hidden"), "1");
    // Not an item the person sees in the Inbox.
    for (const auto& item : host->items(host->default_folder(trimly::host::olFolderInbox)))
        EXPECT_NE(item->Subject(), trimly::kResultsSubject);
}

// A 100000-byte attachment adds its full size to OutOriginal and a smaller compressed size to
// OutCompressed. A restart reloads the totals instead of zeroing them, and later sending adds to
// them without making a second message.
TEST_F(Statistics, SendingAddsTheBytesAndTheTotalsSurviveARestartOfTheHost) {
    const std::string doc = text_bytes(100000, "growth");
    host->send(compose("Count me", {file("count.doc", doc)}));
    const std::int32_t original = state().results.OutOriginal;
    const std::int32_t compressed = state().results.OutCompressed;
    EXPECT_EQ(original, static_cast<std::int32_t>(doc.size()));
    EXPECT_GT(compressed, 0);
    EXPECT_LT(compressed, original);
    EXPECT_EQ(stored(trimly::kOutOriginal), original);

    restart();
    EXPECT_EQ(state().results.OutOriginal, original);
    EXPECT_EQ(state().results.OutCompressed, compressed);
    host->send(compose("Again", {file("again.doc", doc)}));
    EXPECT_EQ(state().results.OutOriginal, 2 * original);
    restart();
    EXPECT_EQ(state().results.OutOriginal, 2 * original);
    EXPECT_EQ(results_messages()->Count(), 1);
}

// INT_MAX - 7 plus 5000 would pass the int32 limit, so that one counter keeps its value while
// OutCompressed still grows and is stored.
TEST_F(Statistics, AnAdditionThatWouldOverflowIsDroppedAndTheOthersAreSaved) {
    state().results.OutOriginal = INT_MAX - 7;
    host->send(compose("Big", {file("big.doc", text_bytes(5000, "x"))}));
    EXPECT_EQ(state().results.OutOriginal, INT_MAX - 7);
    EXPECT_EQ(stored(trimly::kOutOriginal), INT_MAX - 7);
    EXPECT_GT(state().results.OutCompressed, 0);
    EXPECT_EQ(stored(trimly::kOutCompressed), state().results.OutCompressed);
}

// SaveResults makes the message again when it is gone and writes the session's totals into it.
TEST_F(Statistics, ADeletedMessageIsMadeAgainWithTheSessionTotals) {
    state().results.OutOriginal = 5000;
    results_messages()->GetFirst()->Delete();
    ASSERT_EQ(results_messages()->Count(), 0);
    EXPECT_TRUE(trimly::SaveResults(state()));
    EXPECT_EQ(stored(trimly::kOutOriginal), 5000);
}

// With blnResultsLoaded false, saving adds the session's 250 to the 1000 already stored and raises
// the in-memory total to 1250 as well.
TEST_F(Statistics, TotalsThatCouldNotBeReadAtStartUpAreAddedToNotOverwritten) {
    state().results.OutOriginal = 1000;
    ASSERT_TRUE(trimly::SaveResults(state()));
    // A start-up whose read failed: the counters hold only the new session's bytes.
    state().blnResultsLoaded = false;
    state().results = trimly::CompressionResults();
    state().results_saved = trimly::CompressionResults();
    state().results.OutOriginal = 250;
    EXPECT_TRUE(trimly::SaveResults(state()));
    EXPECT_EQ(stored(trimly::kOutOriginal), 1250);
    EXPECT_EQ(state().results.OutOriginal, 1250);
}

// Without CDO, saving and loading report failure, yet the attachment is still zipped and counted
// in memory. After CDO is switched back on, the stored counter is still zero.
TEST_F(Statistics, WithoutCdoNothingIsStoredButCompressionStillWorks) {
    state().blnCDO = false;
    EXPECT_FALSE(trimly::SaveResults(state()));
    EXPECT_FALSE(trimly::LoadResults(state()));
    host->send(compose("No CDO", {file("nocdo.doc", text_bytes(5000, "n"))}));
    EXPECT_EQ(names(the_sent_message()), std::vector<std::string>{"nocdo.zip"});
    EXPECT_EQ(state().results.OutOriginal, 5000);
    state().blnCDO = true;
    EXPECT_EQ(stored(trimly::kOutOriginal), 0);
}

}  // namespace
