// Wave-shape formulas: values, errors with their position and token, variables, the environment,
// overlong texts and tokens, and the wrapper that the panel and the wave shaper call.
#include "document/ExpressionEvaluator.h"
#include "support/AllocationCounter.h"
#include "support/WaveShapeCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kX = 2.5; // the value of x in every table row

struct ValueRow
{
    const char* name;
    const char* text;
    double expected;
    int assigned = 0;
};

// Rows whose value goes through the maths library are compared within 1e-12, the others exactly
// (1e-12 of a value that is exact in binary catches any real fault just the same).
const ValueRow kValues[] = {
    {"default formula", "5 * sin(x/PI)", 5.0 * std::sin(kX / kPi)},
    {"precedence", "3+4*2", 11.0},
    {"parentheses", "(3+4)*2", 14.0},
    {"division", "7/2", 3.5},
    {"remainder keeps the dividend's sign", "-7%3", -1.0},
    {"a second power ends the expression", "2^3^2", 8.0},
    {"the sign binds before the power", "-2^2", 4.0},
    {"subtracting a negative", "2--2", 4.0},
    {"negative exponent", "2^-1", 0.5},
    {"sign after an operator", "2*-3", -6.0},
    {"leading plus", "+5", 5.0},
    {"blanks and tabs", " \t1 +\t2 ", 3.0},
    {"upper case names", "PI + E", kPi + 2.718281828459045},
    {"no exponent notation: e3 is a trailing name", "1e3", 1.0},
    {"second period ends the number", "1.2.3", 1.2},
    {"lone period is 0", ".", 0.0},
    {"leading period", ".5*4", 2.0},
    {"trailing numbers ignored", "1 2", 1.0},
    {"trailing unknown names ignored", "x y", kX},
    {"missing closing parenthesis of a call", "sin(x", std::sin(kX)},
    {"assignment at the top level", "z = x*2", 5.0, 1},
    {"assignment inside parentheses", "(w = 3) + 1", 4.0},
    {"assignment as an argument", "max(v = 7, 1)", 7.0},
    {"sin", "sin(0.5)", std::sin(0.5)},
    {"cos", "cos(0.5)", std::cos(0.5)},
    {"tan", "tan(0.5)", std::tan(0.5)},
    {"asin", "asin(0.5)", std::asin(0.5)},
    {"acos", "acos(0.5)", std::acos(0.5)},
    {"atan", "atan(0.5)", std::atan(0.5)},
    {"sinh", "sinh(0.5)", std::sinh(0.5)},
    {"cosh", "cosh(0.5)", std::cosh(0.5)},
    {"tanh", "tanh(0.5)", std::tanh(0.5)},
    {"exp", "exp(0.5)", std::exp(0.5)},
    {"log", "log(0.5)", std::log(0.5)},
    {"log10", "log10(1000)", 3.0},
    {"sqrt", "sqrt(2)", std::sqrt(2.0)},
    {"floor", "floor(-1.5)", -2.0},
    {"ceil", "ceil(-1.5)", -1.0},
    {"abs", "abs(-3.25)", 3.25},
    {"hypot", "hypot(3, 4)", 5.0},
    {"deg", "deg(pi)", 180.0},
    {"rad", "rad(90)", kPi / 2.0},
    {"sgn of 0 is 1", "sgn(0)", 1.0},
    {"sgn of a negative", "sgn(-0.1)", -1.0},
    {"min", "min(1, 2)", 1.0},
    {"max", "max(1, 2)", 2.0},
};

struct ErrorRow
{
    const char* name;
    const char* text;
    int code;
    int position;
    const char* token;
    double result; // what the evaluation left in the result
};

const ErrorRow kErrors[] = {
    {"empty text", "", 9, -1, "", 0.0},
    {"blanks only", "   ", 9, 2, "", 0.0},
    {"two signs", "--2", 1, 1, "-", 0.0},
    {"character outside the grammar", "#", 1, 0, "#", 0.0},
    {"character outside the grammar after an operand", "1+#", 1, 2, "#", 1.0},
    {"operator at the end keeps the operand", "x+", 1, 1, "", kX},
    {"closing parenthesis first", ")", 1, 0, ")", 0.0},
    {"assignment of an assignment", "y==3", 1, 2, "=", 0.0},
    {"second power inside parentheses", "(2^3^2)", 2, 4, "^", 8.0},
    {"unclosed parenthesis keeps its value", "(x", 2, 1, "", kX},
    {"division by zero", "1/0", 3, 2, "", 1.0},
    {"division by zero keeps the outer operand", "3+4/0", 3, 4, "", 3.0},
    {"remainder by zero", "5%0", 3, 2, "", 5.0},
    {"unknown variable", "nothing", 4, 6, "nothing", 0.0},
    {"chained assignment reads its right side as a value", "a=b=1", 4, 2, "b", 0.0},
    {"unknown function", "foo(1)", 6, 2, "foo", 0.0},
    {"too few arguments", "max(1)", 7, 5, "max", 0.0},
    {"too many arguments", "max(1,2,3)", 7, 9, "max", 0.0},
    {"five arguments", "min(1,2,3,4,5)", 7, 12, "min", 0.0},
    {"no arguments", "max()", 8, 4, ")", 0.0},
    {"empty first argument", "max(,1)", 8, 4, ",", 0.0},
    {"empty parentheses", "()", 8, 1, ")", 0.0},
};
} // namespace

TEST(ExpressionEvaluator, FormulasGiveTheirValues)
{
    for (const ValueRow& row : kValues)
    {
        SCOPED_TRACE(row.name);
        Evaluator ev;
        const double x = kX;
        ASSERT_TRUE(ev.SetValue("x", &x));
        double result = -99.0;
        int assigned = -1;
        EXPECT_EQ(ev.Evaluate(row.text, &result, &assigned), 0);
        EXPECT_NEAR(result, row.expected, 1e-12);
        EXPECT_EQ(assigned, row.assigned);
        EXPECT_EQ(ev.GetLastError().code, 0);
    }
}

TEST(ExpressionEvaluator, ErrorsGiveTheirCodePositionTokenAndPartialResult)
{
    for (const ErrorRow& row : kErrors)
    {
        SCOPED_TRACE(row.name);
        Evaluator ev;
        const double x = kX;
        ev.SetValue("x", &x);
        double result = -99.0;
        int assigned = -1;
        EXPECT_EQ(ev.Evaluate(row.text, &result, &assigned), row.code);
        EXPECT_EQ(ev.GetLastError().code, row.code);
        EXPECT_EQ(ev.GetLastError().position, row.position);
        EXPECT_STREQ(ev.GetLastError().token, row.token);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(assigned, -1); // left alone after an error
    }
}

TEST(ExpressionEvaluator, ErrorTextsAndTheRecordStaysUntilTheNextError)
{
    const char* texts[] = {"",
                           "Syntax error",
                           "Unbalanced parenthesis",
                           "Division by zero",
                           "Unknown variable",
                           "Maximum variables exceeded",
                           "Unrecognised funtion",
                           "Wrong number of arguments to funtion",
                           "Missing an argument",
                           "Empty expression"};
    for (int code = 0; code < 10; ++code)
        EXPECT_STREQ(Evaluator::GetErrorText(code), texts[code]) << code;
    EXPECT_STREQ(Evaluator::GetErrorText(10), "");
    EXPECT_STREQ(Evaluator::GetErrorText(-1), "");

    Evaluator ev;
    double result = 0.0;
    EXPECT_EQ(ev.Evaluate("foo(1)", &result, nullptr), 6);
    EXPECT_EQ(ev.Evaluate("1+1", &result, nullptr), 0);
    EXPECT_EQ(result, 2.0);
    EXPECT_EQ(ev.GetLastError().code, 6);
    EXPECT_STREQ(ev.GetLastError().token, "foo");
    EXPECT_EQ(ev.Evaluate(nullptr, nullptr, nullptr), 9);
}

TEST(ExpressionEvaluator, VariablesStayForLaterFormulas)
{
    Evaluator ev;
    double result = 0.0;
    int assigned = 0;
    EXPECT_EQ(ev.Evaluate("y=3", &result, &assigned), 0);
    EXPECT_EQ(result, 3.0);
    EXPECT_EQ(assigned, 1);
    EXPECT_EQ(ev.Evaluate("y+2", &result, &assigned), 0);
    EXPECT_EQ(result, 5.0);
    EXPECT_EQ(assigned, 0);

    // "y=" alone clears y and counts as an assignment with the result untouched.
    result = 42.0;
    EXPECT_EQ(ev.Evaluate("y=", &result, &assigned), 0);
    EXPECT_EQ(result, 0.0); // every evaluation starts from 0
    EXPECT_EQ(assigned, 1);
    EXPECT_EQ(ev.Evaluate("y", &result, &assigned), 4);

    // A variable hides the constant of its name; clearing it shows the constant again.
    EXPECT_EQ(ev.Evaluate("pi = 3", &result, &assigned), 0);
    EXPECT_EQ(ev.Evaluate("pi", &result, &assigned), 0);
    EXPECT_EQ(result, 3.0);
    EXPECT_TRUE(ev.ClearVariable("pi"));
    EXPECT_FALSE(ev.ClearVariable("pi"));
    EXPECT_EQ(ev.Evaluate("pi", &result, &assigned), 0);
    EXPECT_EQ(result, kPi);

    // An assignment made before an error stays.
    EXPECT_EQ(ev.Evaluate("max(q = 9)", &result, &assigned), 7);
    double q = 0.0;
    EXPECT_TRUE(ev.GetValue("q", &q));
    EXPECT_EQ(q, 9.0);

    // A name of 20 letters is known by its first 15; the API compares names exactly.
    EXPECT_EQ(ev.Evaluate("abcdefghijklmnopqrst = 4", &result, &assigned), 0);
    EXPECT_EQ(ev.Evaluate("abcdefghijklmnoXYZ", &result, &assigned), 0);
    EXPECT_EQ(result, 4.0);
    double value = 0.0;
    EXPECT_TRUE(ev.GetValue("abcdefghijklmno", &value));
    EXPECT_FALSE(ev.GetValue("ABCDEFGHIJKLMNO", &value));

    // Each evaluator has its own variables.
    Evaluator other;
    EXPECT_FALSE(other.GetValue("q", &value));
    ev.ClearAllVariables();
    EXPECT_FALSE(ev.GetValue("q", &value));
}

TEST(ExpressionEvaluator, FiftyVariablesAndNoMore)
{
    Evaluator ev;
    double result = 0.0;
    for (int i = 0; i < 50; ++i)
    {
        const std::string text = "v" + std::to_string(i) + "=" + std::to_string(i);
        ASSERT_EQ(ev.Evaluate(text.c_str(), &result, nullptr), 0) << text;
    }
    EXPECT_EQ(ev.Evaluate("v50=1", &result, nullptr), 5);
    EXPECT_EQ(ev.GetLastError().position, 4);
    EXPECT_EQ(result, 1.0);
    // Assigning an existing variable again needs no new slot.
    EXPECT_EQ(ev.Evaluate("v7=70", &result, nullptr), 0);
    EXPECT_EQ(ev.Evaluate("v7+v49", &result, nullptr), 0);
    EXPECT_EQ(result, 119.0);
    const double one = 1.0;
    EXPECT_FALSE(ev.SetValue("extra", &one));
}

TEST(ExpressionEvaluator, UnderscoreNamesReadTheEnvironmentIgnoringCase)
{
    ASSERT_EQ(setenv("KS_EVAL_Test", " 2.5volts", 1), 0);
    ASSERT_EQ(setenv("KS_EVAL_WORD", "volts", 1), 0);
    unsetenv("KS_EVAL_MISSING");
    Evaluator ev;
    double result = 0.0;
    EXPECT_EQ(ev.Evaluate("_ks_eval_test * 2", &result, nullptr), 0);
    EXPECT_EQ(result, 5.0);
    EXPECT_EQ(ev.Evaluate("_KS_EVAL_TEST", &result, nullptr), 0);
    EXPECT_EQ(result, 2.5);
    EXPECT_EQ(ev.Evaluate("_ks_eval_word + 1", &result, nullptr), 0); // no number: 0
    EXPECT_EQ(result, 1.0);
    EXPECT_EQ(ev.Evaluate("_ks_eval_missing", &result, nullptr), 4);
    EXPECT_STREQ(ev.GetLastError().token, "_ks_eval_missin"); // cut to 15 characters
    unsetenv("KS_EVAL_Test");
    unsetenv("KS_EVAL_WORD");
}

// Texts and tokens longer than the evaluator's buffers: read without writing past them (the
// sanitizer build runs this program).
TEST(ExpressionEvaluator, OverlongTextsAndTokens)
{
    Evaluator ev;
    double result = 0.0;

    // 300 characters: the first 299 are read.
    std::string sum = "1";
    while (sum.size() < 300)
        sum += "+1";
    ASSERT_EQ(sum.size(), 301u);
    EXPECT_EQ(ev.Evaluate(sum.c_str(), &result, nullptr), 0);
    EXPECT_EQ(result, 150.0);

    // A number of 40 digits is read whole; its token text is cut to 31 characters.
    const std::string digits = "1234567890123456789012345678901234567890";
    EXPECT_EQ(ev.Evaluate(digits.c_str(), &result, nullptr), 0);
    EXPECT_EQ(result, std::strtod(digits.c_str(), nullptr));
    EXPECT_EQ(ev.Evaluate(("0000000000000000000000000000000000000002.5*" + digits).c_str(), &result, nullptr),
              0);
    EXPECT_EQ(result, 2.5 * std::strtod(digits.c_str(), nullptr));
    EXPECT_EQ(ev.Evaluate(("(1 " + digits + ")").c_str(), &result, nullptr), 2);
    EXPECT_STREQ(ev.GetLastError().token, digits.substr(0, 31).c_str());
    EXPECT_EQ(ev.GetLastError().position, 42);

    // A run of 290 digits, and one of 290 letters.
    EXPECT_EQ(ev.Evaluate(("1" + std::string(290, '0')).c_str(), &result, nullptr), 0);
    EXPECT_EQ(result, 1e290);
    EXPECT_EQ(ev.Evaluate(std::string(290, 'k').c_str(), &result, nullptr), 4);
    EXPECT_STREQ(ev.GetLastError().token, std::string(15, 'k').c_str());

    // 299 opening parentheses: as deep as a text can nest.
    EXPECT_EQ(ev.Evaluate(std::string(320, '(').c_str(), &result, nullptr), 1);
}

TEST(ExpressionEvaluator, WaveShapeWrapper)
{
    Evaluator ev;
    // A faulty formula still gives a number for every x.
    EXPECT_EQ(EvaluateWaveShapeFormula(ev, u"x+", 2.5), 2.5f);
    EXPECT_EQ(EvaluateWaveShapeFormula(ev, u"3+4/0", 2.5), 3.0f);
    EXPECT_EQ(EvaluateWaveShapeFormula(ev, u"", 2.5), 0.0f);
    EXPECT_FLOAT_EQ(EvaluateWaveShapeFormula(ev, u"5 * sin(x/PI)", -1.0), float(5.0 * std::sin(-1.0 / kPi)));

    // Variables stay for the formulas after; "x" holds the last x.
    EvaluateWaveShapeFormula(ev, u"y = x*x", 3.0);
    EXPECT_EQ(EvaluateWaveShapeFormula(ev, u"y + 1", -7.0), 10.0f);
    double x = 0.0;
    EXPECT_TRUE(ev.GetValue("x", &x));
    EXPECT_EQ(x, -7.0);

    // The formula is cut at 199 bytes of UTF-8, on a character boundary.
    std::u16string longSum = u"1";
    while (longSum.size() < 301)
        longSum += u"+1";
    EXPECT_EQ(EvaluateWaveShapeFormula(ev, CString(longSum), 0.0), 100.0f);
    double result = 0.0;
    ev.Evaluate("", &result, nullptr); // error 9 on record
    const std::u16string splitAtTheCut = u"2" + std::u16string(197, u' ') + u"\u00e9";
    EXPECT_EQ(EvaluateWaveShapeFormula(ev, CString(splitAtTheCut), 0.0), 2.0f);
    EXPECT_EQ(ev.GetLastError().code, 9); // no half character was read (that would be error 1)
    EXPECT_EQ(EvaluateWaveShapeFormula(ev, CString(u"2" + std::u16string(196, u' ') + u"\u00e9"), 0.0), 2.0f);
    EXPECT_EQ(ev.GetLastError().code, 1);
}

TEST(ExpressionEvaluator, CurvesAreBuiltWithoutTheHeap)
{
    if (!ks::test::AllocationScope::countingAvailable()) GTEST_SKIP() << "sanitizer build: nothing counted";
    ASSERT_EQ(setenv("KS_EVAL_GAIN", "2", 1), 0);
    Evaluator ev;
    const CString formulas[] = {
        CString(u"5 * sin(x/PI)"), CString(ks::test::kLongWaveShapeFormula),
        CString(u"_ks_eval_gain * x + 0000000000000000000000000000000000000000000001"),
        CString(u"x + max(1) + (x"), // error 7 after x
    };
    for (const CString& formula : formulas)
    {
        SCOPED_TRACE(formula.ToUtf8());
        ks::test::FormulaCurve curve{};
        ks::test::AllocationScope scope;
        ks::test::fillFormulaCurve(ev, formula, curve);
        EXPECT_EQ(scope.allocations(), 0u) << "first size " << scope.firstSize();
        EXPECT_NE(curve[0], curve[512]);
    }
    unsetenv("KS_EVAL_GAIN");
}
