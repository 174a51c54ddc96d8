// trimly-host: the mail host's command line.
//
//   trimly-host make-demo-profile DIR     a new profile with demo mail in DIR
//   trimly-host [--profile DIR] folders   the folder tree of every store
//   trimly-host [--profile DIR] list PATH subject and attachment count of each item
//   trimly-host [--profile DIR] addins    start, list the add-ins and their state, quit
//   trimly-host [--profile DIR] reminders start, fire the due reminders, quit
//   trimly-host [--profile DIR] run       start with the add-ins and act on commands read
//                                         from standard input ("help" lists them)
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/text_util.h"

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

const char* kRunHelp =
    "folder PATH        show a folder (\\Inbox\\Sub, or \\\\Store\\Folder)\n"
    "list               the items of the folder shown, numbered\n"
    "select N...        select items by number\n"
    "open N             open item N in a window\n"
    "new SUBJECT        a new mail in a window\n"
    "to ADDRESS         address the mail in the active window\n"
    "attach FILE        attach a file to the item in the active window\n"
    "click TAG          click the button with the tag (active window, else the explorer)\n"
    "save | send | close   the item in the active window\n"
    "reminders          raise the due reminders\n"
    "options            open the Options dialog (lists the pages add-ins add)\n"
    "quit\n";

int interactive(mailhost::Driver& host) {
    std::string line;
    std::vector<std::shared_ptr<mailhost::ItemImpl>> shown;
    auto active = [&] {
        return std::dynamic_pointer_cast<mailhost::InspectorImpl>(host.app()->ActiveInspector());
    };
    while (host.app()->running() && std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, rest;
        in >> cmd;
        std::getline(in >> std::ws, rest);
        try {
            if (cmd.empty() || cmd[0] == '#') continue;
            if (cmd == "help") {
                std::cout << kRunHelp;
            } else if (cmd == "folder") {
                host.switch_folder(host.folder(rest));
            } else if (cmd == "list") {
                auto e = host.explorer();
                auto f = e ? std::dynamic_pointer_cast<mailhost::FolderImpl>(e->CurrentFolder())
                           : nullptr;
                shown = f ? host.items(f) : decltype(shown){};
                for (size_t i = 0; i < shown.size(); ++i)
                    std::cout << i + 1 << "\t" << shown[i]->Attachments()->Count() << "\t"
                              << shown[i]->Subject() << "\n";
            } else if (cmd == "select") {
                std::istringstream nums(rest);
                std::vector<std::shared_ptr<mailhost::ItemImpl>> picked;
                for (size_t n; nums >> n;)
                    if (n >= 1 && n <= shown.size()) picked.push_back(shown[n - 1]);
                host.select(picked);
            } else if (cmd == "open") {
                std::istringstream num(rest);
                size_t n = 0;
                if (!(num >> n) || n < 1 || n > shown.size())
                    std::cout << "no item " << rest << " (\"list\" numbers them)\n";
                else
                    host.open(shown[n - 1]);
            } else if (cmd == "new") {
                host.open(host.new_mail(rest));
            } else if (cmd == "to" && active()) {
                active()->CurrentItem()->set_To(rest);
            } else if (cmd == "attach" && active()) {
                active()->CurrentItem()->Attachments()->Add(rest);
            } else if (cmd == "click") {
                const bool heard =
                    active() ? host.click(active(), rest) : host.click(host.explorer(), rest);
                std::cout << (heard ? "clicked\n" : "nobody listens to that button\n");
            } else if (cmd == "save" && active()) {
                active()->CurrentItem()->Save();
            } else if (cmd == "send" && active()) {
                host.send(active()->item());
            } else if (cmd == "close" && active()) {
                host.close(active());
            } else if (cmd == "reminders") {
                std::cout << host.fire_reminders(mailhost::local_now()) << " reminder(s)\n";
            } else if (cmd == "options") {
                for (const auto& [prog_id, title] : host.open_options_dialog())
                    std::cout << title << " (" << prog_id << ")\n";
            } else if (cmd == "quit") {
                break;
            } else {
                std::cout << "not now: " << line << "\n";
            }
        } catch (const platform::HostError& e) {
            std::cout << "error " << e.number << ": " << e.description << "\n";
        }
    }
    host.quit();
    return 0;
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
        mailhost::Driver host(options);
        return interactive(host);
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
