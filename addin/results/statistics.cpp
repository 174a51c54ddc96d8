// LoadResults and SaveResults over the hidden results message of the Inbox.
#include "addin/results/statistics.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "addin/core/error_log.h"
#include "addin/core/install_paths.h"
#include "platform/base/posix.h"
#include "platform/system/system.h"

namespace trimly {

using platform::Variant;

namespace {

using Counter = std::pair<const char*, std::int32_t CompressionResults::*>;

// The order in which an existing message is read and written.
constexpr std::array<Counter, 5> kReadWriteOrder = {{
    {kOutCompressed, &CompressionResults::OutCompressed},
    {kOutOriginal, &CompressionResults::OutOriginal},
    {kInDeletedStationery, &CompressionResults::InDeletedStationery},
    {kInCompressed, &CompressionResults::InCompressed},
    {kInOriginal, &CompressionResults::InOriginal},
}};

// The order in which a new message gets its properties.
constexpr std::array<Counter, 5> kCreateOrder = {{
    {kInDeletedStationery, &CompressionResults::InDeletedStationery},
    {kInOriginal, &CompressionResults::InOriginal},
    {kInCompressed, &CompressionResults::InCompressed},
    {kOutOriginal, &CompressionResults::OutOriginal},
    {kOutCompressed, &CompressionResults::OutCompressed},
}};

std::shared_ptr<host::cdo::Messages> results_messages(ModuleState& state) {
    auto messages = state.objSession->Inbox()->HiddenMessages();
    messages->Filter()->set_Type(kResultsMessageClass);
    return messages;
}

// Publishes the results form, then adds the message with the in-memory counters.
// A failing publication stops before anything is stored.
void create_results_message(ModuleState& state, host::cdo::Messages& messages) {
    auto inbox = state.objApp->GetNamespace("MAPI")->GetDefaultFolder(host::olFolderInbox);
    auto post = state.objApp->CreateItemFromTemplate(
        platform::system::data_folder() + "/" + kResultsFormTemplate, inbox);
    auto form = post->FormDescription();
    form->set_Hidden(true);
    form->PublishForm(host::olPersonalRegistry);

    auto message = messages.Add(kResultsSubject, {}, kResultsMessageClass);
    auto fields = message->Fields();
    for (const auto& [name, counter] : kCreateOrder)
        fields->Add(name, host::cdo::vbLong, Variant(state.results.*counter),
                    host::cdo::CdoPropSetID_PublicStrings);
    message->Update();
}

// All five stored counters, or HostError when one cannot be read.
CompressionResults stored_counters(host::cdo::Messages& messages) {
    auto message = messages.GetFirst();
    if (!message)
        throw platform::HostError(host::cdo::CdoE_NOT_FOUND, "The results message is gone.");
    auto fields = message->Fields();
    CompressionResults stored;
    for (const auto& [name, counter] : kReadWriteOrder)
        stored.*counter = fields->Item(std::string(name))->Value().as_long();
    return stored;
}

}  // namespace

namespace {

// Saves and first creations of the results message take turns among our processes, so
// two hosts starting together make one message and no save undoes another's.
platform::posix::Fd results_lock() {
    platform::posix::Fd fd;
    const std::string root = TempFolderPath();
    if (!root.empty()) {
        if (int e = platform::posix::lock_file(root + "statistics.lock", fd))
            throw platform::HostError(
                platform::err::kPermissionDenied,
                "cannot lock the statistics: " + std::string(std::strerror(e)));
    }
    return fd;
}

CompressionResults unsaved(const ModuleState& state) {
    CompressionResults d;
    for (const auto& [name, counter] : kReadWriteOrder)
        d.*counter = state.results.*counter - state.results_saved.*counter;
    return d;
}

std::string bytes_text(const CompressionResults& r) {
    std::string out;
    for (const auto& [name, counter] : kReadWriteOrder) {
        if (!out.empty()) out += ", ";
        out += std::string(name) + " " + std::to_string(r.*counter);
    }
    return out;
}

// One save under the lock: this process's bytes since its last save added to the
// stored totals as they are now.
void save_once(ModuleState& state) {
    const auto lock = results_lock();
    auto messages = results_messages(state);
    if (messages->Count() == 0) {
        create_results_message(state, *messages);
    } else {
        CompressionResults total = stored_counters(*messages);
        const CompressionResults delta = unsaved(state);
        for (const auto& [name, counter] : kReadWriteOrder)
            add_guarded(total.*counter, delta.*counter);
        auto message = messages->GetFirst();
        if (!message)
            throw platform::HostError(host::cdo::CdoE_NOT_FOUND, "The results message is gone.");
        auto fields = message->Fields();
        for (const auto& [name, counter] : kReadWriteOrder)
            fields->Item(std::string(name))->set_Value(Variant(total.*counter));
        message->Update();
        state.results = total;
    }
    state.results_saved = state.results;
    state.blnResultsLoaded = true;
}

}  // namespace

bool LoadResults(ModuleState& state) {
    if (!state.blnCDO || !state.objSession) return false;
    try {
        const auto lock = results_lock();
        auto messages = results_messages(state);
        if (messages->Count() == 0) {
            create_results_message(state, *messages);
            state.results_saved = state.results;
            return state.blnResultsLoaded = true;
        }
        // What this process counted before the read stays to be added at its next save.
        const CompressionResults delta = unsaved(state);
        state.results = stored_counters(*messages);
        state.results_saved = state.results;
        for (const auto& [name, counter] : kReadWriteOrder)
            add_guarded(state.results.*counter, delta.*counter);
        return state.blnResultsLoaded = true;
    } catch (const platform::HostError&) {
        // Nothing is shown; what the session adds is merged in at the next save.
        return false;
    }
}

bool SaveResults(ModuleState& state) {
    if (!state.blnCDO || !state.objSession) return false;
    // A save refused (the message changed by another program between our read and our
    // write, a busy disk) is tried again; one that still fails is logged with its bytes,
    // which stay counted here for the next save.
    constexpr int kTries = 3;
    std::string why;
    for (int i = 0; i < kTries; ++i) {
        try {
            save_once(state);
            return true;
        } catch (const platform::HostError& e) {
            why = e.description;
        }
    }
    LogError("SaveResults the statistics were not saved (" + bytes_text(unsaved(state)) +
             " bytes kept for the next save): " + why);
    return false;
}

}  // namespace trimly
