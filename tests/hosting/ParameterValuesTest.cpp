// A parameter's value in the effect's units, normalised and as text: the
// arithmetic and the texts, without an effect.
#include "hosting/ParameterValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks the functions that turn a parameter's value between its normalised, real, settable and
// displayed forms, and the one that reads value names out of a ParamText block. Each function gets
// plain numbers or a ParameterShape built here, so a failure points at the arithmetic or the text
// and not at a graph or a host. Leaving out the names gives a shape whose effect names none of its
// values, which is how the fallback names are reached.
ParameterShape shapeOf(MP_TYPE type, double minimum, double maximum, std::vector<CString> names = {})
{
    ParameterShape shape;
    shape.type = type;
    shape.minimum = minimum;
    shape.maximum = maximum;
    shape.valueNames = std::move(names);
    return shape;
}

TEST(ParameterValues, NormalisedAndRealValuesAreEachOthersInverse)
{
    // The mapping is minimum + normalised * (maximum - minimum), with the difference signed.
    // Rising: 10 + 0.25 * 990 = 257.5. Falling: 10 + 0.25 * -10 = 7.5, so a maximum below the
    // minimum needs no case of its own.
    const struct {
        const char* name;
        double minimum, maximum, normalised, real;
    } cases[] = {
        {"rising", 10.0, 1000.0, 0.25, 257.5},
        {"falling", 10.0, 0.0, 0.25, 7.5},
        {"across zero", -24.0, 12.0, 0.5, -6.0},
        {"at the minimum", -24.0, 12.0, 0.0, -24.0},
        {"at the maximum", -24.0, 12.0, 1.0, 12.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison allows a few units in the last place, as neither direction has to be
        // exact in doubles.
        EXPECT_DOUBLE_EQ(realFromNormalised(c.minimum, c.maximum, c.normalised), c.real);
        EXPECT_DOUBLE_EQ(normalisedFromReal(c.minimum, c.maximum, c.real), c.normalised);
    }
    // Beyond the range both ways stay unclamped; no range sits at 0.
    EXPECT_DOUBLE_EQ(realFromNormalised(20.0, 20000.0, 1.5), 29990.0);
    EXPECT_DOUBLE_EQ(normalisedFromReal(0.0, 10.0, 20.0), 2.0);
    // A range of zero width would make the inverse divide 0 by 0, so it has to give a plain 0 and
    // not a NaN.
    EXPECT_EQ(normalisedFromReal(5.0, 5.0, 5.0), 0.0);
}

TEST(ParameterValues, SettableValuesAreLimitedAndRoundedByKind)
{
    // The bounds may come in either order: with 10 and 0, a value of -3 is limited to 0 and 11 to
    // 10. Integer halves go to the even neighbour, so 1.5 and 2.5 both become 2.
    const struct {
        const char* name;
        MP_TYPE type;
        double minimum, maximum, value;
        float expected;
    } cases[] = {
        {"float inside", MPT_FLOAT, 20.0, 20000.0, 440.25, 440.25f},
        {"float above", MPT_FLOAT, 20.0, 20000.0, 50000.0, 20000.0f},
        {"float below a falling range", MPT_FLOAT, 10.0, 0.0, -3.0, 0.0f},
        {"float above a falling range", MPT_FLOAT, 10.0, 0.0, 11.0, 10.0f},
        {"int halves go to even (up)", MPT_INT, 0.0, 5.0, 1.5, 2.0f},
        {"int halves go to even (down)", MPT_INT, 0.0, 5.0, 2.5, 2.0f},
        {"int beyond", MPT_INT, 0.0, 5.0, 9.0, 5.0f},
        {"bool", MPT_BOOL, 0.0, 1.0, 0.7, 1.0f},
        {"enum", MPT_ENUM, 0.0, 2.0, 1.2, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Limiting comes first and rounding by type second: an int of 9 in 0 to 5 is cut to 5
        // before it is rounded.
        EXPECT_EQ(settableValue(c.type, limitToRange(c.minimum, c.maximum, c.value)), c.expected);
    }
}

TEST(ParameterValues, ValueNamesComeFromTheEffectOrFallBack)
{
    // The count follows the range, not the list: 0 to 3 makes four values although only three
    // names are given. Position 1 has an empty name and position 3 has none, so both read as their
    // number, while 4 and -1 lie outside the range and give an empty text.
    const ParameterShape shape = shapeOf(MPT_ENUM, 0.0, 3.0, {"Sine", "", "Square"});
    EXPECT_EQ(valueNameCount(shape), 4);
    const struct {
        int position;
        const char* expected;
    } cases[] = {{0, "Sine"}, {1, "1"}, {2, "Square"}, {3, "3"}, {4, ""}, {-1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(valueNameOf(shape, c.position), c.expected);
    }
    // The numbers of an enum count from its lower end, whichever way its
    // range runs.
    EXPECT_EQ(valueNameOf(shapeOf(MPT_ENUM, 7.0, 5.0), 1), "6");

    // A switch whose effect supplies no names still has two, Off and On; names from the effect
    // replace them.
    const ParameterShape unnamedSwitch = shapeOf(MPT_BOOL, 0.0, 1.0);
    EXPECT_EQ(valueNameCount(unnamedSwitch), 2);
    EXPECT_EQ(valueNameOf(unnamedSwitch, 0), "Off");
    EXPECT_EQ(valueNameOf(unnamedSwitch, 1), "On");
    EXPECT_EQ(valueNameOf(shapeOf(MPT_BOOL, 0.0, 1.0, {"Dry", "Wet"}), 1), "Wet");

    // An int from 0 to 3 has four steps just as the enum above, yet counts no names: its values
    // are shown as numbers.
    EXPECT_EQ(valueNameCount(shapeOf(MPT_INT, 0.0, 3.0)), 0);
    EXPECT_EQ(valueNameCount(shapeOf(MPT_FLOAT, 0.0, 3.0)), 0);
    // The range would ask for a billion and one names, so the count stops at maxValueNames.
    EXPECT_EQ(valueNameCount(shapeOf(MPT_ENUM, 0.0, 1e9)), maxValueNames);
    // An infinite range has no count that fits an int, and converting infinity to one is
    // undefined, so the answer is 0 and not the limit.
    EXPECT_EQ(valueNameCount(shapeOf(MPT_ENUM, 0.0, std::numeric_limits<double>::infinity())), 0);
}

TEST(ParameterValues, ValuesReadAsAHostShowsThem)
{
    // The width of the range decides the decimals. A width of 990 gives none, so 250.4 reads 250;
    // a width of 36 gives one, so -6.5 stays as it is and -0.01 rounds to -0.0, which must lose
    // its sign. An enum value is rounded before its name is looked up: 1.4 finds position 1, while
    // 7 has no name and reads as a number.
    const struct {
        const char* name;
        ParameterShape shape;
        double value;
        const char* unit;
        const char* expected;
    } cases[] = {
        {"a wide range needs no decimals", shapeOf(MPT_FLOAT, 10.0, 1000.0), 250.0, "ms", "250 ms"},
        {"rounded to the range's resolution", shapeOf(MPT_FLOAT, 10.0, 1000.0), 250.4, "ms", "250 ms"},
        {"one decimal when the range needs it", shapeOf(MPT_FLOAT, -24.0, 12.0), -6.5, "dB", "-6.5 dB"},
        {"no trailing zeros", shapeOf(MPT_FLOAT, -24.0, 12.0), -6.0, "dB", "-6 dB"},
        {"no negative zero", shapeOf(MPT_FLOAT, -24.0, 12.0), -0.01, "dB", "0 dB"},
        {"small ranges get more decimals", shapeOf(MPT_FLOAT, 0.0, 1.0), 0.125, "", "0.125"},
        {"at most four decimals", shapeOf(MPT_FLOAT, 0.0, 0.001), 0.00012345, "s", "0.0001 s"},
        {"a falling range", shapeOf(MPT_FLOAT, 10.0, 0.0), 2.5, "dB", "2.5 dB"},
        {"no range", shapeOf(MPT_FLOAT, 5.0, 5.0), 5.0, "", "5"},
        {"int", shapeOf(MPT_INT, 0.0, 5.0), 3.0, "steps", "3 steps"},
        {"bool named by the module", shapeOf(MPT_BOOL, 0.0, 1.0), 1.0, "", "On"},
        {"enum named by the effect", shapeOf(MPT_ENUM, 0.0, 2.0, {"Sine", "Triangle", "Square"}), 1.0, "",
         "Triangle"},
        {"enum between its values", shapeOf(MPT_ENUM, 0.0, 2.0, {"Sine", "Triangle", "Square"}), 1.4, "",
         "Triangle"},
        {"enum beyond its values", shapeOf(MPT_ENUM, 0.0, 2.0, {"Sine", "Triangle", "Square"}), 7.0, "", "7"},
        {"not a number", shapeOf(MPT_FLOAT, 0.0, 1.0), std::nan(""), "dB", "nan dB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty unit must leave no trailing space, as in "0.125".
        EXPECT_EQ(formatParameterValue(c.shape, c.value, c.unit), c.expected);
    }
}

TEST(ParameterValues, ParamTextGivesTheNamesAfterLabelAndUnit)
{
    // The block holds label, unit, then the names, each ended by a zero. An empty unit, as after
    // Shape, does not end the list. A length of -1 means the empty text at the end marks the end;
    // otherwise the length counts characters, zeros included: "Delay", "ms" and their two zeros
    // make 9. With 15, the block stops right after "Tri", before any zero, so that name is
    // dropped.
    const struct {
        const char* name;
        const wchar_t* text;
        long length;
        std::vector<std::string> expected;
    } cases[] = {
        {"an enum", L"Shape\0\0Sine\0Triangle\0Square\0\0", -1, {"Sine", "Triangle", "Square"}},
        {"a unit", L"Delay\0ms\0\0", -1, {}},
        {"only label and unit, no final empty text", L"Delay\0ms\0", 9, {}},
        {"a name cut off by the block's end", L"Shape\0\0Sine\0Tri", 15, {"Sine"}},
        {"nothing at all", L"\0", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        for (const CString& n : valueNamesFromParamText(c.text, c.length)) got.push_back(n.str());
        EXPECT_EQ(got, c.expected);
    }
    // A null block yields an empty list, even with the length that otherwise means reading up to
    // the final empty text.
    EXPECT_TRUE(valueNamesFromParamText(nullptr, -1).empty());
}

}  // namespace
