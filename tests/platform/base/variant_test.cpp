/*
 * Checks how the loosely typed Variant converts empty, text, integer and boolean values to text,
 * to a 32-bit long and to bool, and when it reads as a number. It also checks how variants
 * compare, that reading numbers does not depend on the C numeric locale, and that overflow is
 * reported rather than wrapped.
 */
#include "platform/base/variant.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

#include "platform/base/host_error.h"
#include "tests/support/pinned_locale.h"

using platform::HostError;
using platform::Variant;

namespace {

TEST(VariantTest, ConversionsFollowTheLooseRules) {
    struct Case {
        Variant v;
        const char* text;
        long as_long;  // kMismatch when the conversion raises type mismatch
        int as_bool;   // -1: raises
        bool numeric;
    };
    // One past the largest 32-bit value, so no real as_long result can equal it and it can mark
    // the rows that must throw.
    constexpr long kMismatch = 0x7fffffffL + 1;
    // Text "True" converts to -1 and true yet does not read as a number, while Variant(true) does;
    // empty text raises type mismatch although the empty Variant converts to 0.
    const Case cases[] = {
        {Variant(), "", 0, 0, false},
        {Variant(""), "", kMismatch, -1, false},
        {Variant("0"), "0", 0, 0, true},
        {Variant(" 12 "), " 12 ", 12, 1, true},
        {Variant("2.5"), "2.5", 2, 1, true},  // half to even
        {Variant("3.5"), "3.5", 4, 1, true},
        {Variant("&H10"), "&H10", 16, 1, true},
        {Variant("True"), "True", -1, 1, false},
        {Variant("abc"), "abc", kMismatch, -1, false},
        {Variant(0), "0", 0, 0, true},
        {Variant(-7), "-7", -7, 1, true},
        {Variant(true), "True", -1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.v.as_text(), c.text);
        EXPECT_EQ(c.v.reads_as_number(), c.numeric);
        if (c.as_long == kMismatch) {
            EXPECT_THROW(c.v.as_long(), HostError);
        } else {
            EXPECT_EQ(c.v.as_long(), c.as_long);
        }
        if (c.as_bool < 0) {
            EXPECT_THROW(c.v.as_bool(), HostError);
        } else {
            EXPECT_EQ(c.v.as_bool(), c.as_bool == 1);
        }
    }
}

// Empty matches both empty text and zero, and numeric text matches an equal number, yet empty text
// and zero stay unequal.
TEST(VariantTest, EmptyEqualsEmptyTextAndZero) {
    EXPECT_EQ(Variant(), Variant(""));
    EXPECT_EQ(Variant(), Variant(0));
    EXPECT_EQ(Variant("1"), Variant(1));
    EXPECT_FALSE(Variant("a") == Variant(0));
    EXPECT_FALSE(Variant("") == Variant(0));  // text is compared as text
}

// A process whose toolkit took the user's locale (a decimal comma) reads the same numbers.
TEST(VariantTest, NumbersReadTheSameInAnyLocale) {
    testing_support::pinned_locale("de_DE.UTF-8");  // installed or built, and found
    // The old LC_NUMERIC is copied into a string because the next setlocale call may overwrite the
    // buffer it points to. The results are kept in locals and the locale is restored before the
    // checks, so a failing EXPECT does not leave the locale changed.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"));
    const std::int32_t half = Variant("3.5").as_long();
    const bool small = Variant("0.25").as_bool();
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(half, 4);
    EXPECT_TRUE(small);
}

TEST(VariantTest, OverflowIsReported) {
    // 3000000000 is past the 32-bit range, so as_long throws instead of wrapping, and checked_add
    // signals overflow with nullopt rather than a result.
    EXPECT_THROW(Variant("3000000000").as_long(), HostError);
    EXPECT_EQ(platform::checked_add(std::numeric_limits<std::int32_t>::max(), 1), std::nullopt);
    EXPECT_EQ(platform::checked_add(2, 3), 5);
}

}  // namespace
