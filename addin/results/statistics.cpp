// LoadResults and SaveResults over the hidden results message of the Inbox.
#include "addin/results/statistics.h"

#include <array>
#include <cstdint>
#include <utility>

#include "addin/core/entry_points.h"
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

bool LoadResults(ModuleState& state) {
    if (!state.blnCDO || !state.objSession) return false;
    try {
        auto messages = results_messages(state);
        if (messages->Count() == 0) {
            create_results_message(state, *messages);
            return state.blnResultsLoaded = true;
        }
        state.results = stored_counters(*messages);
        return state.blnResultsLoaded = true;
    } catch (const platform::HostError&) {
        // Nothing is shown; what the session adds is merged in at the next save.
        return false;
    }
}

bool SaveResults(ModuleState& state) {
    if (!state.blnCDO || !state.objSession) return false;
    try {
        auto messages = results_messages(state);
        if (messages->Count() == 0) {
            create_results_message(state, *messages);
            state.blnResultsLoaded = true;
            return true;
        }
        if (!state.blnResultsLoaded) {
            // The totals could not be read at start-up: the counters hold only this
            // session's bytes, which add to the stored totals instead of replacing them.
            CompressionResults total = stored_counters(*messages);
            for (const auto& [name, counter] : kReadWriteOrder)
                add_guarded(total.*counter, state.results.*counter);
            state.results = total;
            state.blnResultsLoaded = true;
        }
        auto message = messages->GetFirst();
        if (!message) return false;
        auto fields = message->Fields();
        for (const auto& [name, counter] : kReadWriteOrder)
            fields->Item(std::string(name))->set_Value(Variant(state.results.*counter));
        message->Update();
        return true;
    } catch (const platform::HostError&) {
        return false;
    }
}

}  // namespace trimly
