// The add-in's view of its host stands on its own: this file uses only
// platform/mailapi and the platform's base, not the host.
#include <gtest/gtest.h>

#include "platform/mailapi/cdo.h"
#include "platform/mailapi/outlook.h"

namespace {

namespace th = trimly::host;

struct Counter : th::InspectorEvents {
    int closes = 0;
    th::EventConnection* drop_during_close = nullptr;
    void Close() override {
        ++closes;
        if (drop_during_close) drop_during_close->reset();
    }
};

TEST(HostInterfaces, SinksHearEventsOnlyWhileConnected) {
    th::EventSource<th::InspectorEvents> source;
    Counter a, b;
    auto ca = source.advise(&a);
    auto cb = source.advise(&b);
    // A sink that disconnects another during the round: the other is not called.
    a.drop_during_close = &cb;
    source.fire([](th::InspectorEvents& s) { s.Close(); });
    EXPECT_EQ(a.closes, 1);
    EXPECT_EQ(b.closes, 0);
    ca.reset();
    source.fire([](th::InspectorEvents& s) { s.Close(); });
    EXPECT_EQ(a.closes, 1);
    EXPECT_TRUE(source.empty());
}

TEST(HostInterfaces, ConnectionMayOutliveItsSourceAndHandlerErrorsStayInside) {
    th::EventConnection kept;
    struct Throws : th::InspectorEvents {
        void Close() override { throw th::HostError(5, "handler failed"); }
    } t;
    Counter after;
    {
        th::EventSource<th::InspectorEvents> source;
        kept = source.advise(&t);
        auto c = source.advise(&after);
        EXPECT_NO_THROW(source.fire([](th::InspectorEvents& s) { s.Close(); }));
        EXPECT_EQ(after.closes, 1);
    }
    EXPECT_TRUE(kept.connected());
    kept.reset();  // the source is gone: nothing to do, nothing breaks
    EXPECT_FALSE(kept.connected());
}

TEST(HostInterfaces, CdoErrorNumbersAreTheNegativeOnesLogsShow) {
    EXPECT_EQ(th::cdo::CdoE_NOT_FOUND, -2147221233);
    EXPECT_EQ(th::cdo::CdoE_LOGON_FAILED, -2147221231);
}

}  // namespace
