// CDO over the running host: created by ProgID, attached to the host's profile.
#include "host/cdo/cdo_session.h"
#include "platform/com/com.h"
#include "platform/mailapi/cdo.h"
#include "tests/host/host_fixture.h"

namespace host_tests {
namespace {

namespace cdo = trimly::host::cdo;

std::shared_ptr<cdo::Session> logon() {
    auto session = platform::com::create<cdo::Session>("MAPI.Session");
    session->Logon("", "", false, false);
    return session;
}

TEST_F(HostTest, HiddenMessagesAndNamedPropertiesSurviveARestart) {
    const std::string cls = "IPM.Post.Trimly Compression Results";
    {
        auto host = start();
        auto session = logon();
        auto hidden = session->Inbox()->HiddenMessages();
        hidden->Filter()->set_Type(cls);
        ASSERT_EQ(hidden->Count(), 0);
        auto msg = hidden->Add("Trimly Compression Results", "", cls);
        msg->Fields()->Add("Outgoing Compressed Attachments", cdo::vbLong,
                           platform::Variant(std::int32_t{1234}), "");
        msg->Fields()->Add("Incoming Original Attachments", cdo::vbLong,
                           platform::Variant(std::int32_t{0}), "");
        msg->Update();
        // Hidden messages are not items of the folder.
        EXPECT_EQ(host->default_folder(th::olFolderInbox)->Items()->Count(), 0);
    }
    auto host = start();
    auto session = logon();
    auto hidden = session->Inbox()->HiddenMessages();
    hidden->Filter()->set_Type(cls);
    ASSERT_EQ(hidden->Count(), 1);
    auto msg = hidden->GetFirst();
    auto field = msg->Fields()->Item("Outgoing Compressed Attachments");
    EXPECT_EQ(field->Value().as_long(), 1234);
    field->set_Value(platform::Variant(std::int32_t{99}));
    msg->Update();
    auto again = session->Inbox()->HiddenMessages();
    again->Filter()->set_Type(cls);
    EXPECT_EQ(
        again->GetFirst()->Fields()->Item("Outgoing Compressed Attachments")->Value().as_long(),
        99);
    EXPECT_THROW(msg->Fields()->Item("Missing"), platform::HostError);
    // Another class does not pass the filter.
    auto other = session->Inbox()->HiddenMessages();
    other->Filter()->set_Type("IPM.Post");
    EXPECT_EQ(other->Count(), 0);
}

TEST_F(HostTest, FolderRunSeesTheSameMessagesAsTheObjectModel) {
    const auto pic = write("image001.gif", "GIF89a-picture");
    const auto doc = write("report.txt", std::string(5000, 'r'));
    auto host = start();
    auto inbox = host->default_folder(th::olFolderInbox);
    auto mail = inbox->Items()->Add("IPM.Note");
    mail->set_Subject("With stationery");
    mail->set_HTMLBody("<BODY background=cid:image001.gif@01C3>x</BODY>");
    mail->Attachments()->Add(pic.string());
    mail->Attachments()->Add(doc.string());
    std::dynamic_pointer_cast<mailhost::ItemImpl>(mail)->data().attachments[0].content_id =
        "image001.gif@01C3";
    mail->Save();
    auto plain = inbox->Items()->Add("IPM.Note");
    plain->set_Subject("No attachments");
    plain->Save();

    auto session = logon();
    auto folder = session->GetFolder(inbox->EntryID(), inbox->StoreID());
    EXPECT_EQ(folder->Fields()->Item(cdo::PR_CONTAINER_CLASS)->Value().as_text(), "IPF.Note");
    auto messages = folder->Messages();
    messages->Filter()->Fields()->Add(cdo::PR_HASATTACH, platform::Variant(true));
    ASSERT_EQ(messages->Count(), 1);
    auto msg = messages->GetFirst();
    EXPECT_EQ(msg->Type(), "IPM.Note");
    EXPECT_FALSE(messages->GetNext());
    auto atts = msg->Attachments();
    ASSERT_EQ(atts->Count(), 2);
    EXPECT_EQ(atts->Item(1)->Fields()->Item(cdo::PR_ATTACH_CONTENT_ID)->Value().as_text(),
              "image001.gif@01C3");
    EXPECT_EQ(atts->Item(2)->Fields()->Item(cdo::PR_ATTACH_SIZE)->Value().as_long(), 5000);
    EXPECT_THROW(atts->Item(2)->Fields()->Item(cdo::PR_ATTACH_CONTENT_ID), platform::HostError);

    // The Outlook item of a CDO message, by the same identifiers.
    auto item = host->app()->GetNamespace("MAPI")->GetItemFromID(msg->ID(), msg->StoreID());
    EXPECT_EQ(item->Subject(), "With stationery");
    EXPECT_EQ(item->GetInspector()->EditorType(), th::olEditorHTML);

    // Deleting the picture, adding an archive: committed on Update, seen by the item.
    atts->Item(1)->Delete();
    const auto zip = write("report.zip", "PK-archive");
    atts->Add("report.zip", cdo::CdoFileData, zip.string());
    msg->Update();
    auto fresh = host->app()->GetNamespace("MAPI")->GetItemFromID(msg->ID(), msg->StoreID());
    ASSERT_EQ(fresh->Attachments()->Count(), 2);
    EXPECT_EQ(fresh->Attachments()->Item(1)->FileName(), "report.txt");
    EXPECT_EQ(fresh->Attachments()->Item(2)->FileName(), "report.zip");
}

TEST_F(HostTest, StoresTellTheirKindBySupportMaskAndProvider) {
    {
        mailhost::Profile p(profile_dir());
        p.add_store(mailhost::StoreKind::Personal, "Personal Folders");
        p.add_store(mailhost::StoreKind::Public, "Public Folders");
        p.add_store(mailhost::StoreKind::Delegate, "Mailbox - Ivy");
    }
    auto host = start();
    auto session = logon();
    struct Want {
        const char* name;
        const char* provider;
        bool is_public;
    };
    for (const Want& w : {Want{"Personal Folders", "Personal Folders", false},
                          Want{"Public Folders", "Public Folders", true},
                          Want{"Mailbox - Ivy", "Microsoft Exchange Server", false}}) {
        auto top = host->folder(std::string("\\\\") + w.name);
        auto store = session->GetInfoStore(top->StoreID());
        EXPECT_EQ(store->ProviderName(), w.provider);
        const long mask = store->Fields()->Item(cdo::PR_STORE_SUPPORT_MASK)->Value().as_long();
        EXPECT_EQ((mask & cdo::STORE_PUBLIC_FOLDERS) != 0, w.is_public) << w.name;
    }
    EXPECT_NE(host->default_folder(th::olFolderInbox)->StoreID(),
              host->folder("\\\\Mailbox - Ivy")->StoreID());
}

TEST_F(HostTest, CdoCanBeAbsentAndInstalledThroughTheInstaller) {
    {
        mailhost::Profile p(profile_dir());
        p.set_setting("cdo", "absent");
    }
    auto host = start();
    try {
        platform::com::create_object("MAPI.Session");
        ADD_FAILURE() << "CDO was there";
    } catch (const platform::HostError& e) {
        EXPECT_EQ(e.number, platform::err::kCannotCreateObject);
    }
    auto installer = platform::com::create<th::Installer>("WindowsInstaller.Installer");
    const std::string product = host->app()->ProductCode();
    EXPECT_EQ(installer->FeatureState(product, "OutlookCDO"), th::INSTALLSTATE_ABSENT);
    EXPECT_EQ(installer->FeatureState("{00000000-0000-0000-0000-000000000000}", "OutlookCDO"),
              th::INSTALLSTATE_UNKNOWN);
    installer->ConfigureFeature(product, "OutlookCDO", th::INSTALLSTATE_LOCAL);
    EXPECT_EQ(installer->FeatureState(product, "OutlookCDO"), th::INSTALLSTATE_LOCAL);
    auto session = logon();
    EXPECT_EQ(session->Version(), "1.21");
    host->quit();
    // Without a running host there is no session to attach to.
    auto orphan = platform::com::create<cdo::Session>("MAPI.Session");
    EXPECT_THROW(orphan->Logon("", "", false, false), platform::HostError);
}

// An item's user property and the CDO field of the same name in the public-strings set
// are one value, whichever side writes it; messages written with the set earlier
// versions used read the same way.
TEST_F(HostTest, UserPropertyAndCdoNamedFieldAreTheSameValue) {
    auto host = start();
    auto inbox = host->default_folder(th::olFolderInbox);
    auto item = std::dynamic_pointer_cast<mailhost::ItemImpl>(inbox->Items()->Add("IPM.Note"));
    item->set_Subject("counted");
    item->UserProperties()
        ->Add("Outgoing Original Attachments")
        ->set_Value(platform::Variant(std::int32_t{1234}));
    item->Save();
    auto session = logon();
    auto msg = session->GetMessage(item->EntryID(), "");
    EXPECT_EQ(msg->Fields()->Item("Outgoing Original Attachments")->Value().as_long(), 1234);
    msg->Fields()->Add("Outgoing Compressed Attachments", cdo::vbLong,
                       platform::Variant(std::int32_t{77}), cdo::CdoPropSetID_PublicStrings);
    msg->Update();
    auto again = host->items(inbox);
    ASSERT_EQ(again.size(), 1u);
    auto prop = again[0]->UserProperties()->Find("Outgoing Compressed Attachments");
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->Value().as_long(), 77);
    EXPECT_EQ(again[0]->UserProperties()->Count(), 2);

    // A message an earlier version wrote.
    const std::string old =
        "Subject: from before\r\nX-Trimly-Named-Property: ps=0820060000000000C000000000000046; "
        "type=3; name=Incoming%20Original%20Attachments; value=42\r\n\r\nbody\r\n";
    auto file = again[0]->store()->add(*again[0]->folder(), false, old);
    auto earlier = host->app()->item_for(again[0]->store(), again[0]->folder(), file);
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(earlier->UserProperties()->Item("Incoming Original Attachments")->Value().as_long(),
              42);
    auto earlier_msg = session->GetMessage(earlier->EntryID(), "");
    EXPECT_EQ(earlier_msg->Fields()->Item("Incoming Original Attachments")->Value().as_long(), 42);
}

}  // namespace
}  // namespace host_tests
