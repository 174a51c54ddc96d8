// trimly-host: the mail host's command line (`trimly-host --help`, and `--help` after
// any command, tells how to use it; the exit codes are in kExitCodes).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/desktop_command.h"
#include "host/cli/driver.h"
#include "host/cli/folder_run_command.h"
#include "host/cli/imap_commands.h"
#include "host/cli/server_run.h"
#include "host/cli/terminal_session.h"
#include "host/cli/window_ui.h"
#include "host/model/item_listing.h"
#include "host/store/folder_counts.h"
#include "host/store/text_util.h"
#include "platform/base/terminal_text.h"
#include "platform/base/time_zone.h"
#include "platform/mailapi/result_codes.h"

namespace {

// What a script can rely on.
enum Exit : int {
    kDone = 0,
    kFailed = 1,    // the command could not do its work; the reason is on standard error
    kUsage = 2,     // the command line is wrong
    kNotFound = 3,  // the folder, store or directory named does not exist
};

// Shown as the footer of every help text, so it has to agree with Exit.
const char* kExitCodes =
    "Exit codes: 0 done; 1 failed (the reason is on standard error); 2 wrong command line;\n"
    "3 the folder, store or directory named does not exist.";

// Prints depth first: a folder's line, then its children one level deeper. The same CountCache is
// passed down the whole tree.
void print_tree(const mailhost::MailStore& store, const mailhost::FolderNode& node, int depth,
                mailhost::CountCache& cache) {
    const auto counts = mailhost::count_folder(store, node, &cache);
    // Folder names and classes may come from another program's tree or from mail.
    using platform::terminal_text;
    std::cout << std::string(static_cast<size_t>(depth) * 2, ' ') << terminal_text(node.name);
    if (!node.container_class.empty())
        std::cout << "  [" << terminal_text(node.container_class) << "]";
    // The singular appears only for exactly one. Example: "1 message, 0 attachments".
    std::cout << "  " << counts.messages << " message" << (counts.messages == 1 ? "" : "s") << ", "
              << counts.attachments << " attachment" << (counts.attachments == 1 ? "" : "s");
    // The unreadable count appears only when it is not zero.
    if (counts.unreadable) std::cout << ", " << counts.unreadable << " unreadable";
    std::cout << "\n";
    for (const auto& c : node.children) print_tree(store, *c, depth + 1, cache);
}

// Counts of every folder below the store's top; remembered in the profile so that the
// next listing reads only the messages that changed.
void print_store(const mailhost::MailStore& store) {
    // The cache file lives in the store's own folder. It is saved once, after the whole tree has
    // been counted.
    mailhost::CountCache cache(store.dir() / "counts.cache");
    // The root node prints at depth 1, two spaces in, under the "store" line the caller printed.
    print_tree(store, store.root(), 1, cache);
    cache.save();
}

// The profile a command works on. Its first use makes it, and the person is told where
// (on standard error, so that a script reading the listing is not disturbed).
std::filesystem::path profile_for_command(const std::string& option) {
    std::filesystem::path dir =
        option.empty() ? mailhost::Profile::default_location() : std::filesystem::path(option);
    std::error_code ec;
    // The error_code form does not throw, so a profile folder that cannot be examined also reads
    // as absent and gets the notice.
    if (!std::filesystem::exists(dir / "profile.ini", ec))
        std::cerr << "trimly-host: making a new mail profile in " << dir.string()
                  << " (one empty mailbox; add your mail with add-store)\n";
    return dir;
}

// Host error numbers that mean something named is missing become exit 3; every other HostError
// gives 1.
bool is_not_found(long number) {
    return number == platform::err::kFileNotFound || number == platform::err::kPathNotFound ||
           number == trimly::host::MAPI_E_NOT_FOUND;
}

}  // namespace

int main(int argc, char** argv) {
    // Zip jobs and message dates convert times per file; glibc would look at
    // /etc/localtime again in each conversion.
    platform::read_time_zone_once();
    CLI::App app{"The mail host: runs the add-ins over the mail of a profile."};
    app.footer(kExitCodes);
    // Exactly one subcommand is required. fallthrough lets the top-level --profile also be given
    // after the subcommand's name.
    app.require_subcommand(1);
    app.fallthrough();
    std::string profile;
    app.add_option("--profile", profile,
                   "the profile folder (default: $TRIMLY_PROFILE, else "
                   "$XDG_DATA_HOME/trimly/profile)")
        ->type_name("DIR");

    std::string demo_dir;
    auto* demo = app.add_subcommand("make-demo-profile", "write a new profile with demo mail");
    demo->add_option("DIR", demo_dir, "an empty or absent folder")->required();

    // kind starts as "mailbox". capture_default_str shows that default in the help, and IsMember
    // limits the value to four names.
    std::string tree, store_name, kind = "mailbox";
    bool make_default = false;
    mailhost::ImapOptions imap;
    auto* add_store = app.add_subcommand(
        "add-store",
        "add an existing Maildir tree (Maildir++ or nested) as a store, nothing written into "
        "the tree; or a mailbox on an IMAP server (imap://USER@HOST[:PORT]/, imaps://...)");
    add_store->add_option("MAILDIR", tree, "the top folder of the tree, or the IMAP address")
        ->required();
    add_store
        ->add_option("--password-command", imap.password_command,
                     "IMAP: a program whose first output line is the password (run "
                     "without a shell)")
        ->type_name("CMD");
    add_store
        ->add_option("--password-file", imap.password_file,
                     "IMAP: a file only you may read (0600) whose first line is the "
                     "password")
        ->type_name("FILE");
    add_store
        ->add_option("--ca-file", imap.ca_file,
                     "IMAP: the certificate authority to trust instead of the system's")
        ->type_name("FILE");
    add_store->add_flag("--allow-plaintext", imap.allow_plaintext,
                        "IMAP: allow the password without TLS to a server on 127.0.0.1");
    add_store->add_option("--name", store_name, "the store's name (default: the folder's name)");
    add_store->add_option("--kind", kind, "what the store is to the host")
        ->check(CLI::IsMember({"mailbox", "personal", "public", "delegate"}))
        ->capture_default_str();
    add_store->add_flag("--default", make_default,
                        "make it the default mailbox, whose Inbox the add-in uses; for an IMAP "
                        "mailbox: what is sent is filed in its Sent folder");

    app.add_subcommand("folders",
                       "the folder tree of every store, with message and attachment "
                       "counts");
    std::string list_path;
    auto* list = app.add_subcommand(
        "list", "the items of a folder with their attachments (name, size in bytes, kind)");
    list->add_option("PATH", list_path, "\\Inbox\\Sub in the default store, or \\\\Store\\Folder")
        ->required();
    std::string fetch_path, fetch_file;
    std::uint32_t fetch_uid = 0;
    auto* fetch = app.add_subcommand(
        "fetch-message",
        "write a message of an IMAP store's folder, by the UID list shows, to a file");
    fetch->add_option("PATH", fetch_path, "\\\\Store\\Folder")->required();
    fetch->add_option("UID", fetch_uid, "the message's UID")->required();
    fetch->add_option("FILE", fetch_file, "where the message goes")->required();
    std::string run_path;
    trimly::host::FolderRunOptions run_options;
    bool no_compress = false, no_log = false, result_line = false;
    // Adds the same four flags to run-folder and server-run, so both fill the same variables.
    // --subfolders and --stationery write straight into run_options. The two negative flags are
    // turned around after parsing.
    auto run_flags = [&](CLI::App* c) {
        c->add_flag("--no-compress", no_compress, "leave the attachments as they are");
        c->add_flag("--subfolders", run_options.subfolders, "the folder's subfolders too");
        c->add_flag("--stationery", run_options.stationery, "remove stationery from HTML messages");
        c->add_flag("--no-log", no_log, "no log message in the Inbox");
    };
    auto* run_folder = app.add_subcommand(
        "run-folder",
        "the add-in's folder run (as its Manage dialog runs it) on one folder, without a dialog");
    run_folder
        ->add_option("PATH", run_path,
                     "\\Inbox\\Sub in the default store, \\\\Store\\Folder, or "
                     "\\\\Store for the whole store")
        ->required();
    run_flags(run_folder);
    // This flag exists on run-folder only. server_run adds it itself when it starts each child.
    run_folder->add_flag("--result-line", result_line,
                         "end with a tab-separated result line for a program");

    mailhost::ServerRunOptions server;
    auto* server_run = app.add_subcommand(
        "server-run",
        "an administrator's folder run over every mailbox of an IMAP server through its master "
        "user (Dovecot's user*master login), resumable after a kill");
    server_run->add_option("URL", server.url, "imaps://MASTER@HOST[:PORT]/ or imap://...")
        ->required();
    server_run->add_option("--users", server.users_file, "the users to run, one a line")
        ->required()
        ->type_name("FILE");
    server_run
        ->add_option("--password-command", server.imap.password_command,
                     "a program whose first output line is the master user's password (run "
                     "without a shell)")
        ->type_name("CMD");
    server_run
        ->add_option("--password-file", server.imap.password_file,
                     "a file only you may read (0600) whose first line is the master user's "
                     "password")
        ->type_name("FILE");
    server_run
        ->add_option("--ca-file", server.imap.ca_file,
                     "the certificate authority to trust instead of the system's")
        ->type_name("FILE");
    server_run->add_flag("--allow-plaintext", server.imap.allow_plaintext,
                         "allow the password without TLS to a server on 127.0.0.1");
    server_run
        ->add_option("--folder", server.folder,
                     "the folder of each mailbox to run (\"/\": the whole mailbox)")
        ->capture_default_str();
    run_flags(server_run);
    // capture_default_str shows the preset job count in the help; server_run rejects values below
    // 1.
    server_run->add_option("--jobs", server.jobs, "mailboxes run side by side")
        ->capture_default_str();
    std::string state_dir;
    server_run
        ->add_option("--state", state_dir,
                     "where the run keeps its state and each mailbox's profile (default: "
                     "server-run in the profile folder)")
        ->type_name("DIR");
    app.add_subcommand("addins", "start, list the add-ins and their state, quit");
    app.add_subcommand("reminders", "start, raise the due reminders, quit");
    app.add_subcommand("run",
                       "start with the add-ins and act on commands read from standard "
                       "input (\"help\" lists them); the dialogs show on the terminal, or "
                       "as windows with TRIMLY_UI=qt when there is a display");

    app.add_subcommand("gui",
                       "the desktop program: the mail window with the folders, the "
                       "messages and the add-ins' bars, item windows, reminders");
    std::vector<std::string> send_files;
    auto* compose =
        app.add_subcommand("compose",
                           "a window with a new message to send (the desktop's \"Send to mail "
                           "recipient\"); the host ends once it has gone");
    // "--attach,FILE" makes it an option and a positional argument at once, and each file must
    // already exist.
    compose->add_option("--attach,FILE", send_files, "files to attach")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);

    try {
        // The three catches are ordered from the most specific: both help requests derive from
        // ParseError.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // A help request prints through app.exit and returns the code it gives.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Any other parse error is printed by app.exit, but the process returns 2 whatever code
        // CLI11 chose.
        app.exit(e);
        return kUsage;
    }

    mailhost::StartOptions options;
    // After a successful parse, require_subcommand(1) guarantees exactly one entry here.
    const std::string cmd = app.get_subcommands().front()->get_name();
    // make-demo-profile writes into the folder it names and never reads --profile, so it gets no
    // new-profile notice.
    if (cmd != "make-demo-profile") options.profile = profile_for_command(profile);
    try {
        if (cmd == "make-demo-profile") {
            platform::OperationContext ctx;
            // Progress goes to standard error as "42% text", which keeps standard output for the
            // final message.
            ctx.progress = [](std::string_view text, int percent) {
                std::cerr << percent << "% " << text << "\n";
            };
            mailhost::make_demo_profile(demo_dir, ctx);
            std::cout << "demo profile written to " << demo_dir << "\n";
            return kDone;
        }
        if (cmd == "run-folder" || cmd == "server-run") {
            // The negative flags become positive options only for the two commands that run
            // folders.
            run_options.compress = !no_compress;
            run_options.log = !no_log;
        }
        if (cmd == "run-folder")
            return mailhost::run_folder(options, run_path, run_options, result_line);
        if (cmd == "server-run") {
            server.run = run_options;
            // Without --state, the state lives in the profile folder's server-run subfolder.
            server.state_dir = state_dir.empty() ? options.profile / "server-run"
                                                 : std::filesystem::path(state_dir);
            return mailhost::server_run(server);
        }
        // IMAP addresses are tested first, so any other add-store argument is treated as a Maildir
        // tree further down.
        if (cmd == "add-store" && mailhost::is_imap_address(tree))
            return mailhost::add_imap_store(options.profile, tree, store_name, imap, make_default);
        // fetch-message works only on IMAP stores and has no fallback to the Driver.
        if (cmd == "fetch-message")
            return mailhost::fetch_imap_message(options.profile, fetch_path, fetch_uid, fetch_file);
        if (cmd == "add-store") {
            std::error_code ec;
            // A path that is missing, or cannot be examined (error_code form, no throw), gives
            // exit 3 before anything is written to the profile.
            if (!std::filesystem::is_directory(tree, ec)) {
                std::cerr << "trimly-host: no folder " << tree << "\n";
                return kNotFound;
            }
            mailhost::Profile p(options.profile);
            // store_kind_from receives only the four names that IsMember accepted.
            auto& store =
                p.add_tree_store(tree, store_name, mailhost::store_kind_from(kind), make_default);
            std::cout << "store " << platform::terminal_text(store.info().display_name) << " ("
                      << mailhost::layout_name(*store.layout()) << ", " << kind
                      << (store.info().is_default ? ", default" : "") << ")\n";
            print_store(store);
            // Problems are printed after the listing and do not change the exit code.
            for (const auto& line : p.problems()) std::cerr << line << "\n";
            return kDone;
        }
        if (cmd == "folders") {
            mailhost::Profile p(options.profile);
            // The profile's own stores are listed first, then the IMAP stores. Only the IMAP
            // listing decides the exit code.
            for (auto& s : p.stores()) {
                std::cout << "store " << platform::terminal_text(s->info().display_name) << " ("
                          << platform::terminal_text(s->info().provider)
                          << (s->info().is_default ? ", default" : "") << ")\n";
                print_store(*s);
            }
            return mailhost::print_imap_folders(options.profile);
        }
        if (cmd == "list") {
            // Any result other than 3 from the IMAP side is final. On 3 (no IMAP store, or no such
            // folder in it) the Driver searches the profile's stores for the same path.
            if (const int r = mailhost::list_imap_folder(options.profile, list_path);
                r != kNotFound)
                return r;
            // A plain listing starts the host without its add-ins.
            options.load_addins = false;
            mailhost::Driver host(options);
            for (auto& item : host.items(host.folder(list_path)))
                mailhost::print_item(std::cout, "", *item);
            for (const auto& p : host.profile().problems()) std::cerr << p << "\n";
            return kDone;
        }
        if (cmd == "addins") {
            mailhost::Driver host(options);
            auto addins = host.app()->COMAddIns();
            // The add-in collection is indexed from 1 through Count inclusive.
            for (long i = 1; i <= addins->Count(); ++i) {
                auto a = addins->Item(i);
                std::cout << a->ProgId() << "\t" << (a->Connect() ? "connected" : "not connected")
                          << "\t" << a->Description() << "\n";
            }
            host.quit();
            return kDone;
        }
        if (cmd == "gui") return mailhost::run_desktop(options);
        if (cmd == "compose") {
            options.send_to = true;
            options.send_to_files = send_files;
            return mailhost::run_desktop(options);
        }
        if (cmd == "run")
            return mailhost::run_terminal_session(options, mailhost::window_renderer_factory());
        if (cmd == "reminders") {
            mailhost::Driver host(options);
            // fire_reminders is given the local current time and returns how many it fired.
            // Reminders still due afterwards are then listed one per line.
            std::cout << host.fire_reminders(mailhost::local_now()) << " reminder(s) fired\n";
            for (const auto& r : host.app()->due_reminders())
                std::cout << "Reminder: " << mailhost::describe_reminder(r) << "\n";
            host.quit();
            return kDone;
        }
    } catch (const platform::HostError& e) {
        std::cerr << "trimly-host: " << e.description << "\n";
        // A HostError whose number means something is missing gives 3; any other gives 1.
        return is_not_found(e.number) ? kNotFound : kFailed;
    } catch (const std::exception& e) {
        std::cerr << "trimly-host: " << e.what() << "\n";
        return kFailed;
    }
    // Reached only when the subcommand matched none of the branches above.
    return kUsage;
}
