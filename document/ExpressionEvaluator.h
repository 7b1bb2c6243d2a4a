#pragma once
// Evaluator: the arithmetic expressions of wave-shape formulas ("5 * sin(x/PI)").
//
// A recursive-descent evaluator over doubles: + - * / % ^ with one optional sign per operand,
// parentheses, numbers of digits and periods (no exponent notation), 50 named variables, the
// constants "pi" and "e", 22 functions of one or two arguments, assignment ("y = x*x"), and names
// beginning with "_" that read the process environment. The text is lower-cased first, so names in a
// formula ignore letter case. Errors carry a code 1..9, the position and the token where they arose;
// the result keeps what was folded into it before the error, so a faulty formula still gives a number.
//
// The same code draws the curve on the panel and fills the DSP wave shaper's table, so both agree.
// Pure code: nothing of the GUI, no lock, no heap, no exception; an evaluation touches only this
// object (and reads the environment for "_" names).
//
// Threads: one Evaluator per owner, never shared between threads without the owner's own ordering.
// The GUI side uses guiSideEvaluator (under the GUI context); every audio-side caller (a wave shaper
// or its engine) owns one, made before the audio thread runs. Variables live as long as their
// evaluator: a formula may define variables for the formulas after it, and the wave-shape wrapper
// leaves "x" holding the last x it was given.

#include "platform/afx/CString.h"

#include <cstdint>

class Evaluator
{
public:
    static constexpr int kMaxVariables = 50;
    static constexpr int kNameLength = 15;  // characters of a name that count
    static constexpr int kTextLength = 299; // characters of a text that are read
    static constexpr int kTokenLength = 31; // characters of a token that are kept as its text

    enum Error
    {
        kNoError = 0,
        kSyntaxError = 1,
        kUnbalancedParenthesis = 2,
        kDivisionByZero = 3,
        kUnknownVariable = 4,
        kMaximumVariablesExceeded = 5,
        kUnrecognisedFunction = 6,
        kWrongNumberOfArguments = 7,
        kMissingArgument = 8,
        kEmptyExpression = 9,
    };

    /// The last error: its code, the position in the text just before where reading stood, and the
    /// token read last (for a wrong argument count, the function's name). Kept until the next error.
    struct ErrorRecord
    {
        int code = kNoError;
        int position = 0;
        char token[kTokenLength + 1] = {};
    };

    /// All variables empty.
    Evaluator();
    virtual ~Evaluator() = default;
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    /// Evaluates one expression (a null text is empty); the first 299 characters are read and tokens
    /// left after the expression are ignored. Returns 0 or an error code. *result receives the value,
    /// or after an error what had been folded into the outermost operand (0 when nothing had).
    /// *assigned becomes 1 for an assignment at the top level, else 0; it is left alone after an
    /// error. Null result or assigned pointers are allowed.
    int Evaluate(const char* text, double* result, int* assigned);

    /// Removes the variable `name`, then stores it with its name cut to 15 characters in the first
    /// free slot; false when all 50 slots are taken.
    bool SetValue(const char* name, const double* value);
    /// A name beginning with "_": the environment variable named by the rest, ignoring letter case,
    /// read as the number its value starts with. Other names: the variables, then "pi" and "e".
    /// Names are compared byte by byte (not lower-cased). False when not found.
    bool GetValue(const char* name, double* value) const;
    /// Empties the first slot holding `name`; false when there is none.
    bool ClearVariable(const char* name);
    void ClearAllVariables();

    const ErrorRecord& GetLastError() const { return error_; }
    /// "Syntax error" ... "Empty expression" for codes 1..9; an empty text for any other code.
    static const char* GetErrorText(int code);

private:
    enum class TokenKind
    {
        End,
        Name,
        Delimiter,
        Number,
    };

    struct Variable
    {
        char name[kNameLength + 1] = {};
        double value = 0.0;
    };

    bool nextToken();
    bool fail(int code);
    bool isDelimiter(char c) const;
    bool tokenIs(char c) const { return kind_ == TokenKind::Delimiter && token_[0] == c; }

    bool expression(double& r, int& assigned);
    bool sum(double& r);
    bool term(double& r);
    bool power(double& r);
    bool signedPrimary(double& r);
    bool primary(double& r);
    bool functionCall(double& r);

    Variable variables_[kMaxVariables];

    // Parser state of the evaluation in progress.
    char text_[kTextLength + 1] = {};
    int position_ = 0;
    char token_[kTokenLength + 1] = {};
    TokenKind kind_ = TokenKind::End;
    double number_ = 0.0; // the value of a number token, read from its whole run

    ErrorRecord error_;
};

/// Evaluates a wave-shape formula at x with `evaluator`: the formula as UTF-8, cut to 199 bytes on a
/// character boundary; "x" set to x; the result (after an error, what the evaluator left) as float.
float EvaluateWaveShapeFormula(Evaluator& evaluator, const CString& formula, double x);

namespace ks
{
/// The GUI side's evaluator: made on first use, used only while the GUI context is held.
Evaluator& guiSideEvaluator();
} // namespace ks
