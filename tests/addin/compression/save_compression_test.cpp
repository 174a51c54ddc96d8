// Compression when an item is saved in its window: posts, contacts, journal entries,
// distribution lists, appointments and tasks leave their attachments zipped in the saved
// item; while a folder run is busy, a post or task saved meanwhile is left to the run.
#include <gtest/gtest.h>

#include "tests/addin/compression/send_fixture.h"

using namespace send_testing;
using trimly::Variant;

namespace {

struct SavedKind {
    const char* name;
    int item_type;
    const char* setting;  // the switch that lets this kind be compressed
    bool busy_guarded;    // left alone while a folder run goes on
};

class SaveCompression : public SendTest, public ::testing::WithParamInterface<SavedKind> {
  protected:
    // A new item of the case's kind with one attachment, saved in its window; the
    // message file the host stored.
    mailhost::MessageData save_with(const std::string& doc) {
        auto item = std::dynamic_pointer_cast<mailhost::ItemImpl>(
            host->app()->CreateItem(GetParam().item_type));
        item->set_Subject("Saved " + std::string(GetParam().name));
        item->Attachments()->Add(file("minutes.doc", doc).string());
        host->open(item);
        item->Save();
        EXPECT_TRUE(item->file());
        return item->file() ? mailhost::parse_message(read_file(item->file()->path))
                            : mailhost::MessageData();
    }
};

TEST_P(SaveCompression, TheSavedItemHoldsItsAttachmentsZipped) {
    setting(GetParam().setting, Variant(1));
    const std::string doc = text_bytes(30000, "minutes");
    const auto stored = save_with(doc);
    ASSERT_EQ(names(stored), std::vector<std::string>{"minutes.zip"});
    const fs::path z = saved(stored.attachments[0], "minutes.zip");
    expect_valid_zip(z);
    EXPECT_EQ(entries(z), std::vector<std::string>{"minutes.doc"});
    EXPECT_EQ(entry_bytes(z, "minutes.doc"), doc);
    EXPECT_EQ(state().results.OutOriginal, static_cast<std::int32_t>(doc.size()));
    EXPECT_TRUE(work_leftovers().empty());
}

TEST_P(SaveCompression, SwitchedOffForItsKindTheSavedItemKeepsItsAttachments) {
    setting(GetParam().setting, Variant(0));
    const std::string doc = text_bytes(30000, "minutes");
    const auto stored = save_with(doc);
    ASSERT_EQ(names(stored), std::vector<std::string>{"minutes.doc"});
    EXPECT_EQ(stored.attachments[0].content(), doc);
}

TEST_P(SaveCompression, WhileAFolderRunIsBusyOnlyPostsAndTasksAreLeftToIt) {
    setting(GetParam().setting, Variant(1));
    state().folder_runs.blnBusy = true;
    const std::string doc = text_bytes(30000, "minutes");
    const auto stored = save_with(doc);
    state().folder_runs.blnBusy = false;
    EXPECT_EQ(names(stored),
              std::vector<std::string>{GetParam().busy_guarded ? "minutes.doc" : "minutes.zip"});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SaveCompression,
    ::testing::Values(SavedKind{"Post", trimly::host::olPostItem, "PostItems", true},
                      SavedKind{"Contact", trimly::host::olContactItem, "ContactItems", false},
                      SavedKind{"Journal", trimly::host::olJournalItem, "JournalItems", false},
                      SavedKind{"DistList", trimly::host::olDistributionListItem, "DistListItems",
                                false},
                      SavedKind{"Appointment", trimly::host::olAppointmentItem, "ApptItems", false},
                      SavedKind{"Task", trimly::host::olTaskItem, "TaskItems", true}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
