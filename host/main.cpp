// trimly-host: the mail host's command line.
//
//   trimly-host make-demo-profile DIR     a new profile with demo mail in DIR
//   trimly-host [--profile DIR] folders   the folder tree of every store
//   trimly-host [--profile DIR] list PATH subject and attachment count of each item
//   trimly-host [--profile DIR] addins    start, list the add-ins and their state, quit
//   trimly-host [--profile DIR] reminders start, fire the due reminders, quit
//   trimly-host [--profile DIR] run       start with the add-ins and act on commands read
//                                         from standard input ("help" lists them); the
//                                         dialogs show on the terminal, or as windows
//                                         with TRIMLY_UI=qt when there is a display
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/terminal_session.h"
#include "host/text_util.h"
#include "host/window_ui.h"

namespace {

int usage() {
    std::cerr << "usage: trimly-host make-demo-profile DIR\n"
                 "       trimly-host [--profile DIR] folders|addins|reminders|run\n"
                 "       trimly-host [--profile DIR] list \\Inbox\\Sub\n";
    return 2;
}

void print_tree(mailhost::FolderNode& node, int depth) {
    std::cout << std::string(static_cast<size_t>(depth) * 2, ' ') << node.name;
    if (!node.container_class.empty()) std::cout << "  [" << node.container_class << "]";
    std::cout << "\n";
    for (auto& c : node.children) print_tree(*c, depth + 1);
}

int run(std::vector<std::string> args) {
    mailhost::StartOptions options;
    if (args.size() >= 2 && args[0] == "--profile") {
        options.profile = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage();
    const std::string cmd = args[0];
    if (cmd == "make-demo-profile") {
        if (args.size() != 2) return usage();
        platform::OperationContext ctx;
        ctx.progress = [](std::string_view text, int percent) {
            std::cerr << percent << "% " << text << "\n";
        };
        mailhost::make_demo_profile(args[1], ctx);
        std::cout << "demo profile written to " << args[1] << "\n";
        return 0;
    }
    if (cmd == "folders") {
        options.load_addins = false;
        mailhost::Driver host(options);
        for (auto& s : host.profile().stores()) {
            std::cout << "store " << s->info().display_name << " (" << s->info().provider << ")\n";
            print_tree(s->root(), 1);
        }
        return 0;
    }
    if (cmd == "list") {
        if (args.size() != 2) return usage();
        options.load_addins = false;
        mailhost::Driver host(options);
        for (auto& item : host.items(host.folder(args[1])))
            std::cout << item->Attachments()->Count() << "\t" << item->MessageClass() << "\t"
                      << item->Subject() << "\n";
        for (const auto& p : host.profile().problems()) std::cerr << p << "\n";
        return 0;
    }
    if (cmd == "addins") {
        mailhost::Driver host(options);
        auto addins = host.app()->COMAddIns();
        for (long i = 1; i <= addins->Count(); ++i) {
            auto a = addins->Item(i);
            std::cout << a->ProgId() << "\t" << (a->Connect() ? "connected" : "not connected")
                      << "\t" << a->Description() << "\n";
        }
        host.quit();
        return 0;
    }
    if (cmd == "run") {
        return mailhost::run_terminal_session(options, mailhost::window_renderer_factory());
    }
    if (cmd == "reminders") {
        mailhost::Driver host(options);
        std::cout << host.fire_reminders(mailhost::local_now()) << " reminder(s) fired\n";
        host.quit();
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const platform::HostError& e) {
        std::cerr << "trimly-host: " << e.description << "\n";
    } catch (const std::exception& e) {
        std::cerr << "trimly-host: " << e.what() << "\n";
    }
    return 1;
}
