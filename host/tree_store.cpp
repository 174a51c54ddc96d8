// A store over a Maildir tree that a mail program writes (Maildir++ or nested). The
// tree is the user's: reading it writes nothing there, and what the host knows about
// it (folder ids, classes, default marks, hidden messages, folders a mail program has
// no place for) lives in the store's folder in the profile.
#include <algorithm>
#include <map>

#include "host/store.h"
#include "host/text_util.h"
#include "platform/base/host_error.h"

namespace mailhost {

using platform::HostError;

namespace {

// Meta keys of the root node and of the top directory when that directory is itself a Maildir, the
// Inbox.
constexpr const char* kRootKey = "/";
constexpr const char* kTopKey = ".";
// Folders kept in the profile; no tree key can begin so (nested keys never begin with
// a dot, Maildir++ keys hold no slash).
constexpr std::string_view kLocalPrefix = ".local/";
// Kept unescaped in folders.ini besides letters, digits and "-._~". Tab, newline, "=" and "%" are
// not in this set, so a value cannot break a line or a field.
constexpr const char* kMetaKeep = " ()[]{}!$&'*+,;:@/";

struct FolderMeta {
    std::string id, container_class, name;
    // 0 means the folder is not a default folder.
    int default_type = 0;
};

using MetaMap = std::map<std::string, FolderMeta>;

// folders.ini: one line per folder, tab-separated key=value fields.
MetaMap read_meta(const fs::path& path) {
    MetaMap out;
    std::error_code ec;
    if (!fs::exists(path, ec)) return out;
    const std::string text = read_all(path);
    for (std::string_view line : split(text, '\n')) {
        if (line.empty() || line.front() == '#') continue;
        std::map<std::string, std::string> f;
        for (std::string_view field : split(line, '\t')) {
            const auto eq = field.find('=');
            if (eq != std::string_view::npos)
                f[std::string(field.substr(0, eq))] = percent_decode(field.substr(eq + 1));
        }
        // Lines without dir or id are dropped, and when a dir repeats the later line wins.
        if (f["dir"].empty() || f["id"].empty()) continue;
        // atoi gives 0, not a default folder, when default is missing or not numeric.
        out[f["dir"]] = FolderMeta{f["id"], f["class"], f["name"], std::atoi(f["default"].c_str())};
    }
    return out;
}

std::string format_meta(const MetaMap& meta) {
    // The map is ordered by key, so equal contents always give the same text; load_tree compares
    // these texts to decide whether to write.
    std::string text = "# Trimly: the host's metadata about the folders of a mail program's tree\n";
    for (const auto& [key, m] : meta) {
        text += "dir=" + percent_encode(key, kMetaKeep) + "\tid=" + m.id +
                "\tclass=" + percent_encode(m.container_class, kMetaKeep) +
                "\tdefault=" + std::to_string(m.default_type);
        if (!m.name.empty()) text += "\tname=" + percent_encode(m.name, kMetaKeep);
        text += "\n";
    }
    return text;
}

// The mail folders a mailbox needs that a tree may lack; they are made in the tree by
// the first message that goes there (a send, a delete, a saved draft).
struct MailDefault {
    int type;
    const char* dir_name;
};
// is_mail_default also counts 6, which load_tree gives the top-directory Inbox. So none of these
// four types is ever made as a profile folder.
constexpr MailDefault kMailDefaults[] = {{3, "Trash"}, {5, "Sent"}, {16, "Drafts"}};

fs::path local_dir(const fs::path& store_dir, const std::string& key) {
    // Precondition: key begins with kLocalPrefix. For example, ".local/Notes/Old" gives
    // store_dir/local/Notes/Old.
    return store_dir / "local" / key.substr(kLocalPrefix.size());
}

// a lies inside b, or is b.
bool inside(const fs::path& a, const fs::path& b) {
    // The paths are compared component by component, so "/a/bc" is not inside "/a/b", and a
    // shorter a is never inside a longer b.
    return std::mismatch(b.begin(), b.end(), a.begin(), a.end()).first == b.end();
}

bool is_mail_default(int type) {
    return type == 3 || type == 5 || type == 6 || type == 16;
}

}  // namespace

// Builds the folder tree in a fixed order: root, top-directory Inbox, scanned folders, missing
// mail defaults, then profile folders. That order decides which node gets each default type,
// because fill gives a type only to the first node that claims it.
void MailStore::load_tree() {
    MetaMap meta = read_meta(dir_ / "folders.ini");
    const std::string before = format_meta(meta);
    std::map<int, FolderNode*> defaults;
    // A key with no meta entry gets a new random id, the given class and, if no earlier node holds
    // it, the conventional default type. A stored default type that an earlier node already holds
    // is not applied, and this node stays a plain folder.
    auto fill = [&](FolderNode& node, const std::string& key, const std::string& cls,
                    int conventional) {
        node.tree_key = key;
        auto it = meta.find(key);
        if (it == meta.end()) {
            FolderMeta m{random_hex(16), cls, {}, 0};
            if (conventional && !defaults.count(conventional)) m.default_type = conventional;
            it = meta.emplace(key, m).first;
        }
        node.id = it->second.id;
        node.container_class = it->second.container_class;
        if (it->second.default_type && !defaults.count(it->second.default_type)) {
            node.default_type = it->second.default_type;
            defaults[node.default_type] = &node;
        }
    };

    root_ = std::make_unique<FolderNode>();
    // The root's own directory is the profile's local folder, not the tree.
    root_->dir = dir_ / "local";
    root_->name = info_.display_name;
    fill(*root_, kRootKey, "", 0);

    const TreeScan scan = scan_tree(tree_, *layout_);
    std::map<std::vector<std::string>, FolderNode*> by_names;
    FolderNode* inbox = nullptr;
    auto attach = [&](FolderNode& parent, std::unique_ptr<FolderNode> child) -> FolderNode& {
        child->parent = &parent;
        parent.children.push_back(std::move(child));
        return *parent.children.back();
    };
    if (scan.top_is_maildir) {
        // The top directory's own messages are the INBOX, in both layouts.
        auto node = std::make_unique<FolderNode>();
        node->dir = tree_;
        node->name = "Inbox";
        inbox = &attach(*root_, std::move(node));
        fill(*inbox, kTopKey, "IPF.Note", 6);
    }
    for (const TreeFolder& f : scan.folders) {
        std::vector<std::string> names = f.names;
        FolderNode* parent = root_.get();
        // Maildir++ files the INBOX's subfolders as ".INBOX.Sub".
        const bool under_inbox =
            inbox && *layout_ == TreeLayout::MaildirPlusPlus && iequals(names.front(), "INBOX");
        if (under_inbox) {
            if (names.size() == 1) {
                // Only a real ".INBOX" Maildir is something left out; the parent that
                // ".INBOX.Sub" implies is the top directory itself.
                if (f.maildir)
                    profile_.log("folder " + (tree_ / f.key).string() +
                                 " left out: the top directory is this tree's INBOX");
                continue;
            }
            // For example, ".INBOX.Sub", with names {"INBOX","Sub"}, becomes "Sub" under the
            // Inbox.
            names.erase(names.begin());
            parent = inbox;
        }
        if (names.size() > 1) {
            // The parent is looked up by the scan's full names without the last one. So a parent
            // must come earlier in scan.folders and must have been added. For example,
            // {"INBOX","A","B"} finds the node stored under {"INBOX","A"}.
            auto it = by_names.find(std::vector<std::string>(f.names.begin(), f.names.end() - 1));
            if (it == by_names.end()) continue;  // its parent was left out
            parent = it->second;
        }
        auto node = std::make_unique<FolderNode>();
        node->dir = tree_ / f.key;
        node->name = names.back();
        FolderNode& added = attach(*parent, std::move(node));
        fill(added, f.key, "IPF.Note",
             parent == root_.get() ? conventional_default_type(added.name) : 0);
        by_names[f.names] = &added;
    }

    const bool mailbox = info_.kind == StoreKind::Mailbox || info_.kind == StoreKind::Delegate;
    if (mailbox || info_.kind == StoreKind::Personal) {
        for (const MailDefault& d : kMailDefaults) {
            // A mailbox or delegate gets Trash, Sent and Drafts, a personal store only Trash, and
            // any type some folder already holds is skipped.
            if (defaults.count(d.type) || (!mailbox && d.type != 3)) continue;
            const std::string key = child_key(*layout_, "", d.dir_name);
            auto node = std::make_unique<FolderNode>();
            node->dir = tree_ / key;
            node->name = d.dir_name;
            FolderNode& added = attach(*root_, std::move(node));
            fill(added, key, "IPF.Note", d.type);
            // When the key's stored entry gave no default type, the type is forced onto the node
            // and into meta, so that it is written out.
            if (!added.default_type) {
                added.default_type = d.type;
                meta[key].default_type = d.type;
                defaults[d.type] = &added;
            }
        }
    }
    // Folders a mail program has no place for live in the profile.
    if (mailbox) {
        for (const DefaultFolder& d : mailbox_default_folders()) {
            if (defaults.count(d.type) || is_mail_default(d.type)) continue;
            // Only meta entries are made here. The loop below builds the nodes for every ".local/"
            // key, new or stored.
            const std::string key = std::string(kLocalPrefix) + encode_folder_name(d.name);
            if (!meta.count(key))
                meta[key] = FolderMeta{random_hex(16), d.container_class, d.name, d.type};
        }
    }
    std::map<std::string, FolderNode*> local_nodes;
    // Meta is ordered by key, so ".local/A" comes before ".local/A/B". A child whose parent node
    // was not built is skipped.
    for (auto& [key, m] : meta) {
        if (!key.starts_with(kLocalPrefix)) continue;
        const auto slash = key.rfind('/');
        FolderNode* parent = root_.get();
        // For example, ".local/Notes" has its last slash at 6, so 7 > 7 fails and its parent is
        // the root. ".local/Notes/Old" gets parent ".local/Notes".
        if (slash + 1 > kLocalPrefix.size()) {
            auto it = local_nodes.find(key.substr(0, slash));
            if (it == local_nodes.end()) continue;
            parent = it->second;
        }
        auto node = std::make_unique<FolderNode>();
        node->dir = local_dir(dir_, key);
        node->name = m.name;
        FolderNode& added = attach(*parent, std::move(node));
        fill(added, key, m.container_class, 0);
        local_nodes[key] = &added;
    }
    // The file is written only when fill or the defaults changed its text, so loading an unchanged
    // tree writes nothing.
    if (format_meta(meta) != before)
        durable_write(dir_ / ("folders.ini." + maildir_unique()), dir_ / "folders.ini",
                      format_meta(meta));
}

void MailStore::save_tree_meta() {
    // Starting from the file keeps entries for keys that no node has now. Each node then
    // overwrites its own entry or creates one.
    MetaMap meta = read_meta(dir_ / "folders.ini");
    std::vector<const FolderNode*> todo{root_.get()};
    while (!todo.empty()) {
        const FolderNode* n = todo.back();
        todo.pop_back();
        for (auto& c : n->children) todo.push_back(c.get());
        FolderMeta& m = meta[n->tree_key];
        m.id = n->id;
        m.container_class = n->container_class;
        m.default_type = n->default_type;
        // Only profile folders keep their name in meta; tree folders take theirs from directories.
        if (n->tree_key.starts_with(kLocalPrefix)) m.name = n->name;
    }
    durable_write(dir_ / ("folders.ini." + maildir_unique()), dir_ / "folders.ini",
                  format_meta(meta));
}

FolderNode& MailStore::add_tree_folder(FolderNode& parent, const std::string& name,
                                       const std::string& container_class, int default_type) {
    auto child = std::make_unique<FolderNode>();
    // Profile folders nest by "/" under their parent's key; other children get a key from
    // child_key in the tree's layout.
    if (parent.tree_key.starts_with(kLocalPrefix)) {
        child->tree_key = parent.tree_key + "/" + encode_folder_name(name);
        child->dir = local_dir(dir_, child->tree_key);
    } else if (parent.tree_key == kTopKey) {
        if (*layout_ != TreeLayout::MaildirPlusPlus)
            throw HostError(platform::err::kInvalidProcedureCall,
                            "This tree's Inbox is its top directory, which holds the other "
                            "folders; add the folder beside the Inbox instead.");
        // In Maildir++ the Inbox's children are filed under ".INBOX".
        child->tree_key = child_key(*layout_, ".INBOX", name);
        child->dir = tree_ / child->tree_key;
    } else {
        // Children of the root take an empty parent key in the tree.
        const std::string parent_key = parent.tree_key == kRootKey ? "" : parent.tree_key;
        child->tree_key = child_key(*layout_, parent_key, name);
        child->dir = tree_ / child->tree_key;
    }
    child->name = name;
    child->id = random_hex(16);
    child->container_class = container_class;
    child->default_type = default_type;
    child->parent = &parent;
    prepare_maildir(child->dir);
    parent.children.push_back(std::move(child));
    save_tree_meta();
    return *parent.children.back();
}

MailStore& Profile::add_tree_store(const fs::path& tree, const std::string& display_name,
                                   StoreKind kind, bool make_default_store) {
    std::error_code ec;
    // Resolved paths make the nesting and equivalence checks below compare real locations.
    const fs::path path = fs::weakly_canonical(fs::absolute(tree), ec);
    if (ec || !fs::is_directory(path, ec))
        throw HostError(platform::err::kPathNotFound, "No folder at " + tree.string() + ".");
    const auto layout = detect_layout(path);
    if (!layout)
        throw HostError(platform::err::kInvalidProcedureCall,
                        tree.string() +
                            " is not a Maildir: neither it nor its subfolders have "
                            "cur/ and new/.");
    const fs::path profile = fs::weakly_canonical(fs::absolute(dir_), ec);
    if (inside(path, profile) || inside(profile, path))
        throw HostError(platform::err::kInvalidProcedureCall,
                        "The profile and " + tree.string() + " may not lie inside one another.");
    // Given an error_code, equivalent returns false on error instead of throwing, so such a store
    // is not counted as the same tree.
    for (auto& s : stores_)
        if (s->is_tree() && fs::equivalent(s->tree_dir(), path, ec))
            throw HostError(
                platform::err::kInvalidProcedureCall,
                tree.string() + " is already the store \"" + s->info().display_name + "\".");
    // All the checks come before anything is created or written.
    if (make_default_store && kind != StoreKind::Mailbox)
        throw HostError(platform::err::kInvalidProcedureCall,
                        "Only a mailbox can be the default store.");

    const fs::path dir = new_store_dir(kind);
    fs::create_directories(dir);
    IniMap ini =
        new_store_ini(kind, display_name.empty() ? path.filename().string() : display_name);
    ini["path"] = path.string();
    ini["layout"] = layout_name(*layout);
    write_ini(dir / "store.ini", ini);
    stores_.push_back(std::make_unique<MailStore>(*this, dir));
    MailStore& store = *stores_.back();
    if (make_default_store) make_default(store);
    return store;
}

}  // namespace mailhost
