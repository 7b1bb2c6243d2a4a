/*
 * Evaluates a formula text by recursive descent, computing the value while it parses. Evaluate
 * copies the text in lower case into text_ and reads the first token; then expression, sum, term,
 * power, signedPrimary and primary call one another from the loosest binding to the tightest, with
 * primary going back to expression for parentheses and function arguments. The parsing methods
 * share one current token (kind_, token_, number_) and the read position. Each is entered with its
 * first token loaded and, on success, leaves the token after its part loaded. A failure is
 * recorded in error_ by fail and passed up as false. Variables outlive a single evaluation.
 */
#include "document/ExpressionEvaluator.h"

#include "platform/afx/Number.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include <unistd.h>

namespace
{
constexpr double kPi = 3.141592653589793;

struct Constant
{
    char name[16];
    double value;
};

constexpr Constant kConstants[] = {
    {"pi", 3.141592653589793},
    {"e", 2.718281828459045},
};

// One callable function. All entries share the three-argument signature so that functionCall can
// call any of them alike; `arguments` says how many the formula must give, and the others arrive
// as 0.
struct Function
{
    const char* name;
    int arguments;
    double (*function)(double a, double b, double c);
};

// Names are in lower case because formulas are lowered before parsing. Arguments outside a
// function's domain are not reported as errors: sqrt(-1) gives NaN. log is the natural logarithm,
// and sgn(0) is 1.
constexpr Function kFunctions[] = {
    {"sin", 1, [](double a, double, double) { return std::sin(a); }},
    {"cos", 1, [](double a, double, double) { return std::cos(a); }},
    {"tan", 1, [](double a, double, double) { return std::tan(a); }},
    {"asin", 1, [](double a, double, double) { return std::asin(a); }},
    {"acos", 1, [](double a, double, double) { return std::acos(a); }},
    {"atan", 1, [](double a, double, double) { return std::atan(a); }},
    {"sinh", 1, [](double a, double, double) { return std::sinh(a); }},
    {"cosh", 1, [](double a, double, double) { return std::cosh(a); }},
    {"tanh", 1, [](double a, double, double) { return std::tanh(a); }},
    {"exp", 1, [](double a, double, double) { return std::exp(a); }},
    {"log", 1, [](double a, double, double) { return std::log(a); }},
    {"log10", 1, [](double a, double, double) { return std::log10(a); }},
    {"sqrt", 1, [](double a, double, double) { return std::sqrt(a); }},
    {"floor", 1, [](double a, double, double) { return std::floor(a); }},
    {"ceil", 1, [](double a, double, double) { return std::ceil(a); }},
    {"abs", 1, [](double a, double, double) { return std::fabs(a); }},
    {"hypot", 2, [](double a, double b, double) { return std::hypot(a, b); }},
    {"deg", 1, [](double a, double, double) { return a * 180.0 / kPi; }},
    {"rad", 1, [](double a, double, double) { return a * kPi / 180.0; }},
    {"sgn", 1, [](double a, double, double) { return a >= 0.0 ? 1.0 : -1.0; }},
    {"min", 2, [](double a, double b, double) { return a < b ? a : b; }},
    {"max", 2, [](double a, double b, double) { return a > b ? a : b; }},
};
static_assert(std::size(kFunctions) == 22);

// Indexed directly by error code, so the order of the texts has to follow the numbering of the
// codes.
constexpr const char* kErrorTexts[] = {
    "",
    "Syntax error",
    "Unbalanced parenthesis",
    "Division by zero",
    "Unknown variable",
    "Maximum variables exceeded",
    "Unrecognised funtion",
    "Wrong number of arguments to funtion",
    "Missing an argument",
    "Empty expression",
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Capital letters are absent because the parser sees text that Evaluate has already lowered.
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || c == '_';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Copies at most `limit` characters of [first, last) and terminates.
void copyCut(char* out, const char* first, const char* last, int limit)
{
    // `out` needs room for limit + 1 characters, the last one for the terminator.
    const size_t n = std::min(size_t(last - first), size_t(limit));
    std::memcpy(out, first, n);
    out[n] = '\0';
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Environment names are looked up ignoring letter case, as Windows does: formulas are lower-cased,
// and a formula written there for "_HOME" must find HOME here. The variable block is walked in
// place (no copy, no lock); the first matching entry wins.
bool environmentNumber(std::string_view name, double* value)
{
    for (char** entry = environ; entry && *entry; ++entry)
    {
        const char* equals = std::strchr(*entry, '=');
        if (!equals || !equalIgnoringCase(std::string_view(*entry, size_t(equals - *entry)), name)) continue;
        *value = ks::parseDouble(equals + 1);
        return true;
    }
    return false;
}
} // namespace

Evaluator::Evaluator() = default;

const char* Evaluator::GetErrorText(int code)
{
    return code >= 0 && code < int(std::size(kErrorTexts)) ? kErrorTexts[code] : "";
}

bool Evaluator::SetValue(const char* name, const double* value)
{
    if (!name || !value) return false;
    // Clearing first gives back the slot of an existing variable, so assigning to it again
    // succeeds even when the table is full.
    ClearVariable(name);
    for (Variable& v : variables_)
    {
        if (v.name[0] != '\0') continue;
        copyCut(v.name, name, name + std::strlen(name), kNameLength);
        v.value = *value;
        return true;
    }
    return false;
}

bool Evaluator::GetValue(const char* name, double* value) const
{
    if (!name || !value) return false;
    // A leading "_" selects the environment alone; neither the variables nor the constants are
    // searched for such a name.
    if (name[0] == '_') return environmentNumber(name + 1, value);
    // Variables come before constants, so after "pi=3" the name pi reads as 3 until "pi=" clears
    // it and the constant shows again.
    for (const Variable& v : variables_)
        if (v.name[0] != '\0' && std::strcmp(v.name, name) == 0)
        {
            *value = v.value;
            return true;
        }
    for (const Constant& c : kConstants)
        if (std::strcmp(c.name, name) == 0)
        {
            *value = c.value;
            return true;
        }
    return false;
}

bool Evaluator::ClearVariable(const char* name)
{
    // An empty name marks a free slot, so searching for one would match an unused entry.
    if (!name || name[0] == '\0') return false;
    for (Variable& v : variables_)
        if (std::strcmp(v.name, name) == 0)
        {
            v = Variable{};
            return true;
        }
    return false;
}

void Evaluator::ClearAllVariables()
{
    for (Variable& v : variables_)
        v = Variable{};
}

// Returns kNoError or the code of the first error. `result` and `assigned` may be null; `assigned`
// is written only on success, while the result is set to 0 at the start and may hold a partial
// value after an error. Text beyond kTextLength characters is cut off. Parsing stops where the
// expression is complete, so "2 3" gives 2.
int Evaluator::Evaluate(const char* text, double* result, int* assigned)
{
    double localResult = 0.0;
    double& r = result ? *result : localResult;

    int n = 0;
    if (text)
        for (; n < kTextLength && text[n] != '\0'; ++n)
            text_[n] = lowerAscii(text[n]);
    text_[n] = '\0';
    position_ = 0;
    r = 0.0;

    if (!nextToken()) return error_.code;
    if (kind_ == TokenKind::End)
    {
        fail(kEmptyExpression);
        return error_.code;
    }
    int wasAssignment = 0;
    if (!expression(r, wasAssignment)) return error_.code;
    if (assigned) *assigned = wasAssignment;
    return kNoError;
}

bool Evaluator::fail(int code)
{
    error_.code = code;
    // position_ has already moved past the current token and the blanks behind it, so this is the
    // last character consumed, not the start of the token.
    error_.position = position_ - 1;
    std::memcpy(error_.token, token_, sizeof error_.token);
    return false;
}

bool Evaluator::isDelimiter(char c) const
{
    switch (c)
    {
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '(':
    case ')':
    case ',':
    case '=':
        return true;
    default:
        return false;
    }
}

// Loads the next token into kind_ and token_. At the end of the text it succeeds with kind End and
// does not advance, so calling it there again is harmless. It fails only on a character that can
// start no token, which it leaves in token_ for the error record.
bool Evaluator::nextToken()
{
    kind_ = TokenKind::End;
    token_[0] = '\0';
    while (isBlank(text_[position_]))
        ++position_;
    const char* start = text_ + position_;
    const char c = *start;
    if (c == '\0') return true;
    if (isDelimiter(c))
    {
        kind_ = TokenKind::Delimiter;
        copyCut(token_, start, start + 1, 1);
        ++position_;
    }
    else if (isDigit(c) || c == '.')
    {
        // There is no exponent form: "1e3" is the number 1 followed by the name "e3", and so
        // evaluates to 1.
        kind_ = TokenKind::Number;
        while (isDigit(text_[position_]) || text_[position_] == '.')
            ++position_;
        // The value comes from the whole run however long it is; only the token's text is cut.
        // A run of digits and periods reads up to its second period ("1.2.3" is 1.2, "." is 0).
        const std::string_view run(start, size_t(text_ + position_ - start));
        number_ = ks::parseDouble(run);
        copyCut(token_, start, text_ + position_, kTokenLength);
    }
    else if (isNameStart(c))
    {
        kind_ = TokenKind::Name;
        // The whole name is consumed but only its first kNameLength characters are kept, so longer
        // names that agree up to there are the same variable.
        while (isNameStart(text_[position_]) || isDigit(text_[position_]))
            ++position_;
        copyCut(token_, start, text_ + position_, kNameLength);
    }
    else
    {
        copyCut(token_, start, start + 1, 1);
        ++position_;
        return fail(kSyntaxError);
    }
    // Blanks behind the token are skipped as well, because expression and primary look at
    // text_[position_] for "=" or "(". This lets "x = 3" and "sin (0)" work.
    while (isBlank(text_[position_]))
        ++position_;
    return true;
}

// Each level writes its first operand straight into r and folds the later ones into it, so that
// after an error r holds what had been computed so far.

bool Evaluator::expression(double& r, int& assigned)
{
    assigned = 0;
    if (kind_ != TokenKind::Name || text_[position_] != '=') return sum(r);

    // The name is copied out because the next call to nextToken overwrites token_.
    char name[kNameLength + 1];
    std::memcpy(name, token_, sizeof name);
    name[kNameLength] = '\0';
    ++position_; // past "="
    if (!nextToken()) return false;
    // Nothing after the "=" removes the variable; r is left as it was.
    if (kind_ == TokenKind::End)
    {
        ClearVariable(name);
        assigned = 1;
        return true;
    }
    // The right side is a sum, not another expression, so assignments do not chain. "a=(b=3)" does
    // set both, since the parentheses lead back to expression.
    if (!sum(r)) return false;
    if (!SetValue(name, &r)) return fail(kMaximumVariablesExceeded);
    assigned = 1;
    return true;
}

bool Evaluator::sum(double& r)
{
    if (!term(r)) return false;
    // Folding in a loop groups from the left: "10-4-3" is 3, not 9.
    while (tokenIs('+') || tokenIs('-'))
    {
        const char op = token_[0];
        if (!nextToken()) return false;
        double t = 0.0;
        if (!term(t)) return false;
        r = op == '+' ? r + t : r - t;
    }
    return true;
}

bool Evaluator::term(double& r)
{
    if (!power(r)) return false;
    while (tokenIs('*') || tokenIs('/') || tokenIs('%'))
    {
        const char op = token_[0];
        if (!nextToken()) return false;
        double t = 0.0;
        if (!power(t)) return false;
        // The zero test covers "%" as well as "/". fmod takes the sign of the left operand, so
        // "-7%3" is -1.
        if (op == '*')
            r *= t;
        else if (t == 0.0)
            return fail(kDivisionByZero);
        else
            r = op == '/' ? r / t : std::fmod(r, t);
    }
    return true;
}

bool Evaluator::power(double& r)
{
    // The sign belongs to the operand and binds tighter than "^": "-2^2" is 4, and "2^-1" is 0.5.
    if (!signedPrimary(r)) return false;
    // One "^" per power: a second one ends the expression ("2^3^2" is 8).
    if (tokenIs('^'))
    {
        if (!nextToken()) return false;
        double t = 0.0;
        if (!signedPrimary(t)) return false;
        r = std::pow(r, t);
    }
    return true;
}

bool Evaluator::signedPrimary(double& r)
{
    const bool negative = tokenIs('-');
    // One sign is accepted per operand. In "--2" the second "-" reaches primary, which reports a
    // syntax error.
    if ((negative || tokenIs('+')) && !nextToken()) return false;
    if (!primary(r)) return false;
    if (negative) r = -r;
    return true;
}

bool Evaluator::primary(double& r)
{
    if (tokenIs('('))
    {
        if (!nextToken()) return false;
        if (tokenIs(')')) return fail(kMissingArgument);
        // An assignment in parentheses takes effect, but its flag is dropped, so the caller of
        // Evaluate hears only of one at the outermost level.
        int ignored = 0;
        if (!expression(r, ignored)) return false;
        if (!tokenIs(')')) return fail(kUnbalancedParenthesis);
        return nextToken();
    }
    if (kind_ == TokenKind::Number)
    {
        r = number_;
        return nextToken();
    }
    if (kind_ == TokenKind::Name)
    {
        // Only the "(" makes a name a function. A bare "sin" is looked up as a variable, and a
        // variable may share a function's name.
        if (text_[position_] == '(') return functionCall(r);
        double value = 0.0;
        if (!GetValue(token_, &value)) return fail(kUnknownVariable);
        r = value;
        return nextToken();
    }
    return fail(kSyntaxError);
}

// Entered with the function's name in token_ and position_ on the "(". Evaluates the arguments,
// then checks their number, so an error inside an argument is reported before a wrong count.
bool Evaluator::functionCall(double& r)
{
    const Function* f = nullptr;
    for (const Function& candidate : kFunctions)
        if (std::strcmp(candidate.name, token_) == 0)
        {
            f = &candidate;
            break;
        }
    if (!f) return fail(kUnrecognisedFunction);

    ++position_; // past "("
    double arguments[3] = {0.0, 0.0, 0.0};
    int count = 0;
    do
    {
        // On the first pass this loads the token after "(", on later ones the token after the
        // comma. "min(,2)" and "min(1,)" therefore both end in the missing argument error below.
        if (!nextToken()) return false;
        if (tokenIs(')') || tokenIs(',')) return fail(kMissingArgument);
        // A fourth argument is evaluated and dropped; the count check below refuses the call.
        double dropped = 0.0;
        int ignored = 0;
        if (!expression(count < 3 ? arguments[count] : dropped, ignored)) return false;
        ++count;
    } while (count < 4 && tokenIs(','));
    // The token after the last argument is passed over unexamined: "sin(x" reads as "sin(x)".
    if (!nextToken()) return false;
    if (count != f->arguments)
    {
        // token_ has moved beyond the call by now, so the function's name is put back for fail to
        // record.
        copyCut(token_, f->name, f->name + std::strlen(f->name), kTokenLength);
        return fail(kWrongNumberOfArguments);
    }
    r = f->function(arguments[0], arguments[1], arguments[2]);
    return true;
}

// Evaluates the formula at one point x. The error code is not looked at: an empty formula gives 0,
// and a broken one gives what had been computed until then, so "x*" gives x. The variable x stays
// set in the evaluator afterwards.
float EvaluateWaveShapeFormula(Evaluator& evaluator, const CString& formula, double x)
{
    char buffer[200];
    ks::utf16ToUtf8Buffer(formula.view(), buffer, int(sizeof buffer));
    evaluator.SetValue("x", &x);
    double result = 0.0;
    int assigned = 0;
    evaluator.Evaluate(buffer, &result, &assigned);
    return float(result);
}

namespace ks
{
// Created at the first call and shared by its callers, so a variable set by one formula is visible
// to the next. Evaluation changes this object without a lock, so it must stay on one thread.
Evaluator& guiSideEvaluator()
{
    static Evaluator evaluator;
    return evaluator;
}
} // namespace ks
