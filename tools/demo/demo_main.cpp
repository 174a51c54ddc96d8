// trimly-demo [FOLDER]: installs Trimly and Quillmark into a demo folder (default
// ./build/demo), makes a demo mailbox, starts the mail host, which loads the add-in,
// and shows what the add-in did: its connection, its settings, the .zip association,
// the environment report, a message going out compressed with the statistics before
// and after, the stored mail compressed by a folder run with its log message and the
// results report's figures, and its log.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "addin/compression/file_names.h"
#include "addin/core/settings.h"
#include "addin/lifecycle/connect.h"
#include "addin/results/results_report.h"
#include "addin/results/statistics.h"
#include "host/driver.h"
#include "platform/com/com.h"
#include "platform/system/desktop_mime.h"
#include "platform/zip/zip_engine.h"
#include "tools/demo/demo_person.h"
#include "tools/demo/html_text.h"

namespace fs = std::filesystem;
using namespace trimly;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void section(const std::string& title) {
    std::cout << "\n== " << title << " ==\n";
}

std::string shown(const Variant& v) {
    if (v.is_empty()) return "(empty)";
    return v.text_if() ? "\"" + v.as_text() + "\"" : v.as_text();
}

// The byte counters as the mailbox keeps them (the hidden results message).
void show_statistics(const std::string& when, std::initializer_list<const char*> names) {
    auto session = platform::com::create<host::cdo::Session>("MAPI.Session");
    session->Logon("", "", false, false);
    auto messages = session->Inbox()->HiddenMessages();
    messages->Filter()->set_Type("IPM.Post.Trimly Compression Results");
    auto results = messages->GetFirst();
    std::cout << "  statistics " << when << ":";
    for (const char* name : names)
        std::cout << "  " << name << " = "
                  << (results ? results->Fields()->Item(std::string(name))->Value().as_text()
                              : std::string("(none)"));
    std::cout << "\n";
}

void send_a_message(mailhost::Driver& host, const fs::path& dir) {
    section("Sending a message with attachments");
    // The mail program the host hands messages to keeps them in the demo folder.
    const fs::path outbox = dir / "outbox";
    fs::create_directories(outbox);
    const fs::path sendmail = dir / "sendmail.sh";
    std::ofstream(sendmail) << "#!/bin/sh\nexec cat > '" << outbox.string()
                            << "'/\"message-$$.eml\"\n";
    fs::permissions(sendmail, fs::perms::owner_all);
    host.profile().set_setting("sendmail", sendmail.string());

    const fs::path files = dir / "files";
    fs::create_directories(files);
    std::ofstream report(files / "quarterly report.txt");
    for (int i = 0; i < 4000; ++i)
        report << "Quarter " << (i % 4 + 1) << ": revenue up, costs steady, line " << i << "\n";
    report.close();
    std::ofstream table(files / "figures.csv");
    for (int i = 0; i < 3000; ++i)
        table << i << "," << i * 17 % 1000 << "," << i * 31 % 977 << "\n";
    table.close();

    show_statistics("before", {kOutOriginal, kOutCompressed});
    auto mail = host.new_mail("Quarterly figures", "bob@example.org");
    for (const char* name : {"quarterly report.txt", "figures.csv"}) {
        mail->Attachments()->Add((files / name).string());
        std::cout << "  attached " << name << " (" << fs::file_size(files / name) << " bytes)\n";
    }
    host.open(mail);
    host.send(mail);
    for (auto& item : host.items(host.default_folder(5))) {
        std::cout << "  Sent Items: " << item->Subject() << "\n";
        for (const auto& a : item->data().attachments) {
            std::cout << "    " << a.shown_name() << " (" << a.size() << " bytes)\n";
            const fs::path copy = dir / "received" / a.file_name;
            fs::create_directories(copy.parent_path());
            std::ofstream(copy, std::ios::binary) << a.content();
            platform::zip::UnzipControl unzip;
            unzip.archive_path = copy.string();
            if (unzip.run(platform::zip::unzip_action::kOpen) != 0) continue;
            for (int i = 0; i < unzip.count && unzip.run(platform::zip::unzip_action::kNext) == 0;
                 ++i)
                std::cout << "      " << unzip.entry.name << ": " << unzip.entry.size << " -> "
                          << unzip.entry.compressed_size << " bytes\n";
        }
    }
    for (const auto& e : fs::directory_iterator(outbox))
        std::cout << "  handed to the mail program: " << e.path().filename().string() << " ("
                  << fs::file_size(e.path()) << " bytes)\n";
    show_statistics("after", {kOutOriginal, kOutCompressed});
}

// The person's Manage on the Inbox: compress with subfolders, stationery removed, the log
// message written; then the log message and the Results report's figures.
void compress_stored_mail(mailhost::Driver& host, demo::DemoRenderer& person) {
    section("Compressing stored mail: Manage on the Inbox and its subfolders");
    show_statistics("before", {kInOriginal, kInCompressed, kInDeletedStationery});
    host.switch_folder(host.default_folder(6));
    if (!host.click(host.explorer(), "Trimly Tool") || !person.shown()) {
        std::cout << "  the Manage button did not open its dialog (see the add-in's log)\n";
        return;
    }
    platform::forms::Form& manage = *person.shown();
    for (const char* option : {"chkCompress", "chkHTML", "chkSubfolders", "chkLog"})
        manage.check(option, true);
    std::cout << "  the person ticks all four options and clicks OK\n";
    manage.click("cmdOK");
    show_statistics("after", {kInOriginal, kInCompressed, kInDeletedStationery});

    for (auto& item : host.items(host.default_folder(6))) {
        if (!item->Subject().starts_with("Trimly Compress Attachments Log - ")) continue;
        std::cout << "\n  The log message in the Inbox, \"" << item->Subject() << "\":\n"
                  << demo::table_text(item->HTMLBody(), "    ");
    }
    std::cout << "\n  The Inbox now:\n";
    for (auto& item : host.items(host.default_folder(6))) {
        std::cout << "    " << item->Subject();
        for (const auto& a : item->data().attachments)
            std::cout << (&a == &item->data().attachments.front() ? ": " : ", ") << a.shown_name()
                      << " (" << a.size() << " bytes)";
        std::cout << "\n";
    }

    section("The results report (Results button)");
    if (!host.click(host.explorer(), "Trimly Results")) {
        std::cout << "  the Results button did not answer (see the add-in's log)\n";
        return;
    }
    std::cout << demo::table_text(slurp(ResultsPagePath()));
}

void run(const fs::path& dir) {
    std::cout << "Trimly demo in " << dir << "\n";
    section("Installing");
    // The three class libraries the package registers, in its order.
    for (const char* library : {QUILLMARK_LIBRARY, TRIMLY_SFX_LIBRARY, TRIMLY_ADDIN_LIBRARY}) {
        platform::com::register_server(library);
        std::cout << "registered " << fs::path(library).filename().string() << "\n";
    }
    // The administrator's machine-wide choices.
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "TaskItems", 0, REG_DWORD);
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "Exclude", ".mp3:.avi", REG_SZ);
    std::cout << "administrator: TaskItems = 0, Exclude = \".mp3:.avi\"\n";

    section("The demo mailbox");
    mailhost::make_demo_profile(dir / "profile");
    mailhost::StartOptions options;
    options.profile = dir / "profile";
    auto person = std::make_shared<demo::DemoRenderer>();
    options.ui.forms = person;
    options.ui.message_box = std::make_shared<demo::DemoMessageBox>();
    options.ui.shell = std::make_shared<demo::DemoShell>();
    mailhost::Driver host(options);
    auto addins = host.app()->COMAddIns();
    for (long i = 1; i <= addins->Count(); ++i) {
        auto a = addins->Item(i);
        std::cout << "add-in " << a->ProgId() << " (" << a->Description()
                  << "): " << (a->Connect() ? "connected" : "not connected") << "\n";
    }
    auto inbox = host.default_folder(6);
    for (auto& item : host.items(inbox))
        std::cout << "  Inbox: " << item->Subject()
                  << " (attachments: " << item->Attachments()->Count() << ")\n";

    section("What the add-in wrote at its first start");
    for (const char* name : {"FirstRun", "Version", "MailItems", "TaskItems", "OnOffState",
                             "Combine", "Exclude", "Warn", "Block"})
        std::cout << "  " << name << " = " << shown(ReadUserSetting(name)) << "\n";
    std::cout << "  .zip opens with: "
              << ReadSetting(HKEY_CLASSES_ROOT, "Trimly\\shell\\open\\command", "").as_text()
              << "\n";
    // The desktop names only installed entries; the demo's viewer is not installed, so
    // the registration itself is shown, or the default that was kept.
    std::istringstream mimeapps(slurp((dir / "config/mimeapps.list").string()));
    std::string line, registered;
    while (std::getline(mimeapps, line))
        if (line.rfind("application/zip=", 0) == 0) registered = line;
    if (registered.empty()) {
        const std::string kept = platform::system::query_default_application("application/zip");
        registered = kept.empty() ? std::string("none (see the log)") : "kept " + kept;
    }
    std::cout << "  desktop default for zip archives: " << registered << "\n";

    section("Environment report");
    // A second object of the running add-in answers for it.
    std::string report = platform::com::create<ITrimlyAddin>(kProgId)->GetOutlookInfo();
    for (char& c : report)
        if (c == '\r') c = ' ';
    std::cout << report;

    send_a_message(host, dir);
    compress_stored_mail(host, *person);

    host.quit();
    section("The add-in's log");
    std::cout << slurp(TempFolderPath() + "Ziptemp/trimly.log");
    section("Files");
    std::cout << "  user settings:  " << dir / "user.reg"
              << "\n"
              << "  machine values: " << dir / "machine.reg"
              << "\n"
              << "  mailbox:        " << dir / "profile"
              << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = fs::absolute(argc > 1 ? argv[1] : "build/demo");
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    // Everything the demo writes stays in its folder; events go to the system log
    // when it runs (journal or syslog).
    ::setenv("TRIMLY_USER_HIVE", (dir / "user.reg").c_str(), 1);
    ::setenv("TRIMLY_MACHINE_HIVE", (dir / "machine.reg").c_str(), 1);
    ::setenv("TRIMLY_TEMP", (dir / "tmp").c_str(), 1);
    ::setenv("TRIMLY_PROFILE", (dir / "profile").c_str(), 1);
    // The desktop's default zip program is this user's choice: the demo's goes to its
    // own configuration folder.
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    try {
        run(dir);
    } catch (const platform::HostError& e) {
        std::cerr << "trimly-demo: " << e.description << "\n";
        return 1;
    }
    return 0;
}
