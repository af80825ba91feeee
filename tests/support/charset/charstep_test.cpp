/*
 * Checks how far a stepper moves over one character, which stepper a character-set number selects,
 * and how UTF-16 and UTF-32 units are stepped over. Steps drives a stepper made by
 * CharStep::Create and returns the distance in bytes, so the first test is a table of set, text
 * and distance. The second test compares dynamic types instead, and ties OneBytePerChar to the
 * sets that get the base class.
 */
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "support/charset/charsetapi.h"
#include "support/charset/charstep.h"

namespace {

long Steps(int set, const char* text, int times = 1)
{
    // Besides returning the distance, this checks that Ptr agrees with what the last Next
    // returned. The stepper gets no length, so text must hold enough bytes for the steps asked
    // for.
    std::unique_ptr<CharStep> s(CharStep::Create(text, set));
    const char* p = text;
    for (int i = 0; i < times; ++i)
        p = s->Next();
    EXPECT_EQ(p, s->Ptr());
    return p - text;
}

TEST(CharStep, MovesOverOneCharacter)
{
    const struct {
        int set;
        const char* text;
        long moved;
    } cases[] = {
        {1, "a", 1},
        {1, "\xC3\xA9", 2},
        {1, "\xE4\xB8\xAD", 3},
        {1, "\xF0\x9F\x98\x80", 4},
        {1, "\xF8\x88\x80\x80\x80", 5},
        {1, "\xFC\x84\x80\x80\x80\x80", 6},
        {1, "\x80", 1},
        {1, "\xFF", 1},
        {1, "\xE2\x00", 1},  // truncated: stops on the NUL
        {1, "\xF0\x9F\x00", 2},
        {4, "\x81\x40", 2},
        {4, "\xEF\x40", 2},
        {4, "\xF0\x40", 1},  // not a lead byte of the stepper
        {4, "\x81\x00", 1},
        {4, "\xB1", 1},
        {5, "\xA4\xA2", 2},
        {5, "\x8E\xB1", 2},
        {5, "\x8F\xB0\xA1", 3},
        {5, "\x8F\xA1\x00", 2},
        {5, "\x8F\x00", 1},
        {27, "\xB0\xA1", 2},
        {27, "\xC9\xA1", 1},
        {27, "\xFE\xA1", 1},
        {28, "\x81\x5C", 2},  // the trail byte is not a path separator
        {29, "\xA4\x40", 2},
        {28, "\xFF\x40", 1},
        {6, "\xE4\xB8\xAD", 1},
        {0, "\xE4\xB8\xAD", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Steps(c.set, c.text), c.moved) << c.set << " " << c.text;
    // The three steps cover 1 + 2 + 3 bytes.
    EXPECT_EQ(Steps(1, "a\xC3\xA9\xE4\xB8\xAD", 3), 6);
}

TEST(CharStep, CreateChoosesTheStepper)
{
    const char* t = "";
    auto kind = [t](int set) {
        std::unique_ptr<CharStep> s(CharStep::Create(t, set));
        return std::string(typeid(*s).name());
    };
    EXPECT_EQ(kind(28), typeid(CharStepCN).name());
    EXPECT_EQ(kind(29), typeid(CharStepCN).name());
    EXPECT_EQ(kind(27), typeid(CharStepCP949).name());
    EXPECT_EQ(kind(4), typeid(CharStepShiftJis).name());
    EXPECT_EQ(kind(5), typeid(CharStepEUCJP).name());
    EXPECT_EQ(kind(1), typeid(CharStepUTF8).name());
    EXPECT_EQ(kind(13), typeid(CharStep).name());
    // The bytewise shortcut holds exactly for the sets given the plain stepper.
    for (int set = 0; set < CharSetApi::Count(); ++set)
        EXPECT_EQ(CharStep::OneBytePerChar(set), kind(set) == typeid(CharStep).name()) << set;
}

TEST(CharStep, UnicodeUnits)
{
    // In little-endian order the units are D83D, DE00, 0041, D83D and 0041.
    const char le[] = "\x3D\xD8\x00\xDE\x41\x00\x3D\xD8\x41\x00";
    CharStepUTF16 s(le, false);
    EXPECT_EQ(s.Next(), le + 4);  // a surrogate pair
    EXPECT_EQ(s.Next(), le + 6);
    EXPECT_EQ(s.Next(), le + 8);  // a lone high surrogate is one unit
    // The same pair with the high byte first, as the true flag asks.
    const char be[] = "\xD8\x3D\xDE\x00";
    EXPECT_EQ(CharStepUTF16(be, true).Next(), be + 4);
    const char u32[] = "\x41\x00\x00\x00";
    EXPECT_EQ(CharStepUTF32(u32).Next(), u32 + 4);
}

}  // namespace
