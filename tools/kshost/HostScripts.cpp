/*
 * Turns the text of a script into lists of timed MIDI events, timed changes or editor steps, and
 * also reads an input signal's spec, computes the ramp signal and loads a text file. The three
 * script parsers share one path: forEachLine splits the text into words and hands each non-blank
 * line to the parser's lambda, which fills one record and appends it, or gives a reason that ends
 * the parse. Event and change lists are then sorted by sample, while editor steps keep their
 * script order. No state outlives a call; results go into the caller's objects.
 */
#include "tools/kshost/HostScripts.h"

#include "tools/kshost/HostText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

namespace kshost
{
namespace
{
/// The blank-separated words of a line, a comment cut off.
std::vector<std::string_view> wordsOf(std::string_view line)
{
    // A '#' cuts the line wherever it stands, even inside a word, so a file name or typed text
    // can't contain one: "type a#b" yields the words "type" and "a".
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    // The words are views into the caller's text, not copies. They stay valid only as long as that
    // text does, and the parsers below rely on their addresses to recover the blanks between
    // words.
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size())
    {
        // Counting '\r' as a blank lets files with CRLF line ends parse like those with plain
        // '\n'.
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r')
            ++at;
        // With trailing blanks the scan reaches the end with nothing collected; the test keeps an
        // empty word out of the list.
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

// Takes the word only if the whole of it is a number that fits 64 bits: "12x" stops short of the
// end, "-5" parses but is negative, and an overflow sets the error code. `sample` may have been
// written even when the result is false, so callers drop the record then.
bool parseSample(std::string_view word, int64_t& sample)
{
    const auto result = std::from_chars(word.data(), word.data() + word.size(), sample);
    return result.ec == std::errc() && result.ptr == word.data() + word.size() && sample >= 0;
}

bool parseHexByte(std::string_view word, uint8_t& byte)
{
    // The prefix is cut by hand because from_chars in base 16 doesn't accept one. "0x3C" becomes
    // "3C"; "3C" passes as it is.
    if (word.size() == 4 && (word.substr(0, 2) == "0x" || word.substr(0, 2) == "0X")) word = word.substr(2);
    // Exactly two digits are required, so "5" must be written "05". This also keeps the value
    // within 0 to 255, which makes the narrowing below lossless.
    if (word.size() != 2) return false;
    unsigned value = 0;
    const auto result = std::from_chars(word.data(), word.data() + 2, value, 16);
    byte = uint8_t(value);
    return result.ec == std::errc() && result.ptr == word.data() + 2;
}

// The "LINE: " prefix that the parsers' error texts start with.
std::string lineNumber(size_t line)
{
    return formatInt(line) + ": ";
}

/// Calls `take` with each line's words and number; stops at the first false.
template <typename Take> bool forEachLine(std::string_view text, std::string& error, Take take)
{
    size_t number = 0;
    size_t at = 0;
    // The test is <= so that an empty piece at the very end is still visited harmlessly: it has no
    // words and is skipped. A last line without '\n' sets `end` to the text's size, and `at` then
    // moves one past it, which ends the loop.
    while (at <= text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        // Blank and comment lines are counted too, so the number in an error matches the one a
        // text editor shows.
        ++number;
        const std::vector<std::string_view> words = wordsOf(text.substr(at, end - at));
        // `take` is never called with an empty list, which is why the lambdas may read the first
        // word without a check.
        if (!words.empty())
        {
            std::string why;
            if (!take(words, why))
            {
                error = lineNumber(number) + why;
                return false;
            }
        }
        at = end + 1;
    }
    return true;
}
} // namespace

bool parseEventScript(std::string_view text, std::vector<TimedMessage>& messages, std::string& error)
{
    // On failure the list keeps the lines parsed before the bad one, still unsorted, so a caller
    // should use it only when the result is true.
    messages.clear();
    const bool ok = forEachLine(text, error, [&](const std::vector<std::string_view>& words, std::string& why) {
        TimedMessage m;
        if (!parseSample(words[0], m.sample))
        {
            why = "the sample time \"" + std::string(words[0]) + "\" is not a whole number from 0";
            return false;
        }
        // `end` marks where the event's bytes stop. For "1000 90 3C 64 handed 512" it drops from 6
        // to 4, so the loop below reads words 1 to 3 as bytes and `handed` becomes 512.
        size_t end = words.size();
        if (end >= 2 && words[end - 2] == "handed")
        {
            // An event can be handed early or on time but not late, hence the upper limit at its
            // own sample. Without the suffix `handed` keeps its default of -1.
            if (!parseSample(words[end - 1], m.handed) || m.handed > m.sample)
            {
                why = "\"handed " + std::string(words[end - 1]) +
                      "\" needs a whole number from 0 up to the event's sample time";
                return false;
            }
            end -= 2;
        }
        for (size_t i = 1; i < end; ++i)
        {
            uint8_t byte;
            if (!parseHexByte(words[i], byte))
            {
                why = "\"" + std::string(words[i]) + "\" is not a byte in two hex digits";
                return false;
            }
            m.bytes.push_back(byte);
        }
        if (m.bytes.empty())
        {
            why = "an event needs at least one byte";
            return false;
        }
        // Each line must carry its own status byte; running status, where a message leaves it out,
        // is not accepted.
        if (m.bytes[0] < 0x80)
        {
            why = "an event starts with a status byte (80 to FF)";
            return false;
        }
        // Once this check is passed, isSysex() is true for exactly those messages that start with
        // F0.
        if (m.bytes[0] != 0xF0 && m.bytes.size() > 3)
        {
            why = "a MIDI event has 1 to 3 bytes; longer ones must start with F0";
            return false;
        }
        messages.push_back(std::move(m));
        return true;
    });
    if (!ok) return false;
    // The sort must be stable: events on the same sample keep the order of their lines, so a
    // note-off written before a note-on at that sample still comes first.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const TimedMessage& a, const TimedMessage& b) { return a.sample < b.sample; });
    return true;
}

bool parseChangeScript(std::string_view text, std::vector<ScriptedChange>& changes, std::string& error)
{
    changes.clear();
    const bool ok = forEachLine(text, error, [&](const std::vector<std::string_view>& line, std::string& why) {
        // A copy, because the thread word is erased from it below while the list handed in is
        // const.
        std::vector<std::string_view> words = line;
        ScriptedChange c;
        if (!parseSample(words[0], c.sample))
        {
            why = "the sample time \"" + std::string(words[0]) + "\" is not a whole number from 0";
            return false;
        }
        // "SAMPLE audio CHANGE", "SAMPLE control CHANGE": the line names its thread.
        if (words.size() > 2 && (words[1] == "audio" || words[1] == "control"))
        {
            c.thread = words[1] == "audio" ? ScriptedChange::Thread::audio : ScriptedChange::Thread::control;
            words.erase(words.begin() + 1);
        }
        // Gives an empty view past the end, so the chain below can compare any position without
        // checking the line's length first.
        const auto word = [&](size_t i) { return i < words.size() ? words[i] : std::string_view(); };
        bool good = false;
        // The fixed forms test the exact word count, so a line with an extra word matches no
        // branch and is refused.
        if (word(1) == "param" && words.size() == 4)
        {
            c.kind = ScriptedChange::Kind::parameter;
            good = parseInt(word(2), c.index) && c.index >= 0 && parseFloat(word(3), c.value);
        }
        else if (word(1) == "program" && words.size() == 3)
        {
            c.kind = ScriptedChange::Kind::program;
            good = parseInt(word(2), c.index) && c.index >= 0;
        }
        else if (word(1) == "copy" && words.size() == 3)
        {
            c.kind = ScriptedChange::Kind::copyProgram;
            good = parseInt(word(2), c.index) && c.index >= 0;
        }
        else if (word(1) == "read" && word(2) == "param" && words.size() == 4)
        {
            c.kind = ScriptedChange::Kind::readParameter;
            good = parseInt(word(3), c.index) && c.index >= 0;
        }
        else if (word(1) == "read" && word(2) == "program" && words.size() == 3)
        {
            c.kind = ScriptedChange::Kind::readProgram;
            good = true;
        }
        else if (word(1) == "signal" && words.size() >= 3)
        {
            // The rest of the line, blanks included, names the file.
            c.kind = ScriptedChange::Kind::signal;
            // The words all point into the same line, so the span from the first one's start to
            // the last one's end restores the blanks between them. In "0 signal my file" it covers
            // 7 characters, "my file"; blanks after the name are left out.
            c.file.assign(words[2].data(),
                          size_t(words.back().data() + words.back().size() - words[2].data()));
            good = true;
        }
        else if (word(1) == "chunk" && words.size() >= 3)
        {
            // "bank" or "program" before a file names the chunk's kind; the rest of the line, blanks
            // included, names the file.
            c.kind = ScriptedChange::Kind::chunk;
            size_t first = 2;
            // The kind word counts only when a name follows it. "0 chunk bank" sets a file named
            // "bank" and leaves the kind to the run, while "0 chunk bank a b" is a bank's chunk
            // from the file "a b".
            if (words.size() >= 4 && (word(2) == "bank" || word(2) == "program"))
            {
                c.chunkKind =
                    word(2) == "bank" ? ScriptedChange::ChunkKind::bank : ScriptedChange::ChunkKind::program;
                first = 3;
            }
            c.file.assign(words[first].data(),
                          size_t(words.back().data() + words.back().size() - words[first].data()));
            good = true;
        }
        else if (word(1) == "wait" && word(2) == "file" && words.size() >= 4)
        {
            // The rest of the line, blanks included, names the file.
            c.kind = ScriptedChange::Kind::waitFile;
            c.file.assign(words[3].data(),
                          size_t(words.back().data() + words.back().size() - words[3].data()));
            good = true;
        }
        else if (word(1) == "wait" && word(2) == "updateDisplay" && words.size() == 4)
        {
            c.kind = ScriptedChange::Kind::waitUpdateDisplay;
            good = parseInt(word(3), c.index) && c.index >= 0;
        }
        else if (word(1) == "instance" && words.size() == 2)
        {
            c.kind = ScriptedChange::Kind::instance;
            good = true;
        }
        else if (word(1) == "suspend" && (words.size() == 2 || words.size() == 4 || words.size() == 6))
        {
            // "block N" and "rate HZ", each at most once, in either order.
            c.kind = ScriptedChange::Kind::suspend;
            good = true;
            // Takes one pair per turn. "0 suspend block 256 rate 48000" reads the block at i = 2
            // and the rate at i = 4.
            for (size_t i = 2; good && i < words.size(); i += 2)
            {
                // Zero means not given yet, which works because a given block must be above 0. A
                // second "block" therefore falls through to the last branch and refuses the line;
                // "rate" works the same way.
                if (word(i) == "block" && c.block == 0)
                    good = parseInt(word(i + 1), c.block) && c.block > 0;
                else if (word(i) == "rate" && c.rate == 0)
                    good = parseFloat(word(i + 1), c.rate) && c.rate > 0 && std::isfinite(c.rate);
                else
                    good = false;
            }
        }
        // Both an unknown form and a known form with a bad number end here, so they share one
        // message.
        if (!good)
        {
            why = "expected \"SAMPLE param INDEX VALUE\", \"SAMPLE program NUMBER\", \"SAMPLE copy NUMBER\", "
                  "\"SAMPLE read param INDEX\", \"SAMPLE read program\", \"SAMPLE signal FILE\", "
                  "\"SAMPLE wait updateDisplay COUNT\", \"SAMPLE wait file FILE\", "
                  "\"SAMPLE suspend [block N] [rate HZ]\", \"SAMPLE instance\" or "
                  "\"SAMPLE chunk [bank|program] FILE\", "
                  "the change after \"audio\" or \"control\" when the line names its thread";
            return false;
        }
        changes.push_back(c);
        return true;
    });
    if (!ok) return false;
    // Stable again, so changes on one sample are kept in script order, for example a program
    // change followed by a read of the program.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const ScriptedChange& a, const ScriptedChange& b) { return a.sample < b.sample; });
    return true;
}

bool parseGuiScript(std::string_view text, std::vector<GuiAction>& actions, std::string& error)
{
    // Unlike the timed scripts, this list is not sorted afterwards: the steps have no sample time
    // and their order is the script's.
    actions.clear();
    return forEachLine(text, error, [&](const std::vector<std::string_view>& line, std::string& why) {
        using Kind = GuiAction::Kind;
        GuiAction a;
        // "quick ACTION": an input action sent with the next one at once; "untimed ACTION" a wheel turn or
        // key sent with time 0.
        a.quick = line[0] == "quick" && line.size() > 1;
        a.untimed = line[0] == "untimed" && line.size() > 1;
        // "at endEdit INDEX CHANGE": the change made inside the host's answer to that end edit.
        const bool atEndEdit = line.size() > 3 && line[0] == "at" && line[1] == "endEdit";
        if (atEndEdit && (!parseInt(line[2], a.atEndEdit) || a.atEndEdit < 0))
        {
            why = "\"at endEdit\" needs a parameter index";
            return false;
        }
        // Only one prefix is cut, so prefixes can't be combined: in "quick untimed key a" the verb
        // would be "untimed", which no branch knows. "at endEdit 5 param 5 0.5" drops three words
        // and leaves "param 5 0.5".
        const size_t prefix = a.quick || a.untimed ? 1 : atEndEdit ? 3 : 0;
        const std::vector<std::string_view> words(line.begin() + std::ptrdiff_t(prefix), line.end());
        const std::string_view verb = words[0];
        const size_t n = words.size();
        // Whole numbers from word `first` on into the fields listed.
        auto numbers = [&](size_t first, std::initializer_list<int32_t*> fields) {
            size_t i = first;
            for (int32_t* field : fields)
                if (i >= n || !parseInt(words[i++], *field)) return false;
            return true;
        };
        // The text from word `first` to the last word with the blanks between them kept. Callers
        // must make sure that `first` is below `n`.
        auto rest = [&](size_t first) {
            const std::string_view whole = words[first];
            const std::string_view last = words[n - 1];
            return std::string(whole.data(), size_t(last.data() + last.size() - whole.data()));
        };
        bool good = false;
        if (verb == "wait")
            a.kind = Kind::wait, good = n == 2 && numbers(1, {&a.number}) && a.number >= 0;
        else if (verb == "move" && n == 2 && words[1] == "out")
            a.kind = Kind::move, a.outside = true, good = true;
        else if (verb == "move")
            a.kind = Kind::move, good = n == 3 && numbers(1, {&a.x, &a.y});
        else if (verb == "down" || verb == "up")
        {
            a.kind = verb == "down" ? Kind::down : Kind::up;
            // The default is set first and is overwritten only when the line names a button, so
            // the range check below covers both cases. "click", "drag" and "wheel" work the same
            // way.
            a.number = 1;
            good = n == 1 || (n == 2 && numbers(1, {&a.number}));
            good = good && a.number >= 1 && a.number <= 3;
        }
        else if (verb == "click")
        {
            a.kind = Kind::click;
            a.number = 1;
            good = (n == 3 && numbers(1, {&a.x, &a.y})) || (n == 4 && numbers(1, {&a.x, &a.y, &a.number}));
            good = good && a.number >= 1 && a.number <= 3;
        }
        else if (verb == "drag")
        {
            a.kind = Kind::drag;
            a.number = 10;
            good = (n == 5 && numbers(1, {&a.x, &a.y, &a.x2, &a.y2})) ||
                   (n == 6 && numbers(1, {&a.x, &a.y, &a.x2, &a.y2, &a.number}));
            good = good && a.number >= 1;
        }
        else if (verb == "wheel")
        {
            a.kind = Kind::wheel;
            a.number = 1;
            // The count is checked while still positive; only then does the direction give it its
            // sign. "wheel down 3" ends as -3, "wheel up" as 1, and "wheel down -3" is refused.
            good = (n == 2 || (n == 3 && numbers(2, {&a.number}) && a.number >= 1)) &&
                   (words[1] == "up" || words[1] == "down");
            if (good && words[1] == "down") a.number = -a.number;
        }
        else if (verb == "key")
        {
            a.kind = Kind::key;
            // The guard keeps a lone "key" from reading a word that isn't there; the line is then
            // refused by the count check.
            a.text = n >= 2 ? std::string(words[1]) : "";
            good = n == 2 || (n == 3 && (words[2] == "down" || words[2] == "up"));
            a.number = n == 3 ? (words[2] == "down" ? 1 : 2) : 0;
        }
        else if (verb == "type")
            a.kind = Kind::type, good = n >= 2, a.text = good ? rest(1) : "";
        else if (verb == "param")
            a.kind = Kind::parameter, good = n == 3 && numbers(1, {&a.number}) && a.number >= 0 &&
                                            parseFloat(words[2], a.value);
        else if (verb == "audio" && n == 4 && words[1] == "param")
            a.kind = Kind::parameter, a.onAudio = true,
            good = numbers(2, {&a.number}) && a.number >= 0 && parseFloat(words[3], a.value);
        else if (verb == "program")
            a.kind = Kind::program, good = n == 2 && numbers(1, {&a.number}) && a.number >= 0;
        else if (verb == "read" && n == 3 && words[1] == "param")
            a.kind = Kind::readParameter, good = numbers(2, {&a.number}) && a.number >= 0;
        else if (verb == "audio" && n == 4 && words[1] == "read" && words[2] == "param")
            a.kind = Kind::readParameter, a.onAudio = true, good = numbers(3, {&a.number}) && a.number >= 0;
        else if (verb == "read" && n == 2 && words[1] == "program")
            a.kind = Kind::readProgram, good = true;
        else if (verb == "midi" && n >= 2 && n <= 4)
        {
            // One short message, its status byte first: "midi C0 02" (a program change).
            a.kind = Kind::midi;
            good = true;
            for (size_t i = 1; i < n && good; ++i)
            {
                uint8_t byte = 0;
                good = parseHexByte(words[i], byte);
                a.bytes.push_back(byte);
            }
            // Reading the first byte is fine here: with at least two words the loop has stored
            // one. The range admits channel messages only and leaves out F0 and above.
            good = good && a.bytes[0] >= 0x80 && a.bytes[0] < 0xF0;
        }
        else if (verb == "chunk")
            a.kind = Kind::chunk, good = n >= 2, a.text = good ? rest(1) : "";
        else if (verb == "png")
            a.kind = Kind::png, good = n >= 2, a.text = good ? rest(1) : "";
        else if (verb == "stop")
            a.kind = Kind::stop, good = n == 1;
        else if (verb == "reopen")
            a.kind = Kind::reopen, good = n == 1;
        else if (verb == "close" && n == 1)
            a.kind = Kind::closeEditor, good = true;
        else if (verb == "focus")
            a.kind = Kind::focus, good = n == 1;
        else if (verb == "hide" || verb == "show")
            a.kind = Kind::shown, good = n == 1, a.number = verb == "show" ? 1 : 0;
        else if (verb == "idle")
            a.kind = Kind::idle, good = n == 2 && (words[1] == "on" || words[1] == "off"),
            a.number = good && words[1] == "on" ? 1 : 0;
        else if (verb == "await" && n >= 3 && words[1] == "heard")
            a.kind = Kind::await, a.text = "heard " + rest(2), good = true;
        else if (verb == "await" && n == 3 && words[1] == "idles")
            a.kind = Kind::await, a.text = "idles", good = numbers(2, {&a.number}) && a.number >= 1;
        else if (verb == "await" && n == 3 && words[1] == "untouched")
            a.kind = Kind::await, a.text = "untouched " + std::string(words[2]),
            good = numbers(2, {&a.number}) && a.number >= 0;
        else if ((verb == "grab" || verb == "ungrab") && n == 2 && words[1] == "keyboard")
            a.kind = Kind::grab, a.number = verb == "grab" ? 1 : 0, good = true;
        else if (verb == "await")
            a.kind = Kind::await,
            good = n == 2 && (words[1] == "new" || words[1] == "none" || words[1] == "callback"),
            a.text = good ? std::string(words[1]) : "";
        else if (verb == "callbacks")
            a.kind = Kind::callbacks, good = n == 2 && (words[1] == "hold" || words[1] == "serve"),
            a.number = good && words[1] == "hold" ? 1 : 0;
        else if (verb == "read" && n == 2 && words[1] == "windows")
            a.kind = Kind::readWindows, good = true;
        else if (verb == "close" && n == 2 && words[1] == "dialog")
            a.kind = Kind::closeDialog, good = true;
        if (!good)
        {
            why = "expected \"wait MS\", \"move X Y|out\", \"down|up [BUTTON]\", \"click X Y [BUTTON]\", "
                  "\"drag X1 Y1 X2 Y2 [STEPS]\", \"wheel up|down [NOTCHES]\", \"key KEYSYM [down|up]\", "
                  "\"type TEXT\", "
                  "\"[audio] param INDEX VALUE\", \"program NUMBER\", \"midi BYTES\", \"chunk FILE\", "
                  "\"[audio] read param INDEX\", "
                  "\"read program\", \"png FILE\", \"stop\", \"reopen\", \"close\", \"focus\", \"hide\", \"show\", "
                  "\"idle on|off\", "
                  "\"callbacks hold|serve\", "
                  "\"await new|none|callback|idles N|untouched INDEX|heard TEXT\", \"read windows\", "
                  "\"close dialog\" or \"grab|ungrab keyboard\"";
            return false;
        }
        // The prefixes are checked against the action only now, because its kind is known only
        // once the verb has been parsed. "audio param" passes as well, as it has the same kind as
        // "param".
        if (atEndEdit && a.kind != Kind::parameter && a.kind != Kind::program)
        {
            why = "\"at endEdit INDEX\" goes before a change: [audio] param INDEX VALUE or program NUMBER";
            return false;
        }
        if (a.untimed && a.kind != Kind::wheel && a.kind != Kind::key)
        {
            why = "\"untimed\" goes before a wheel turn or a key (wheel, key)";
            return false;
        }
        // "drag" is not in this list, so "quick drag" is refused although a drag is pointer input.
        if (a.quick && a.kind != Kind::move && a.kind != Kind::down && a.kind != Kind::up &&
            a.kind != Kind::click && a.kind != Kind::wheel && a.kind != Kind::key && a.kind != Kind::type)
        {
            why = "\"quick\" goes before an input action (move, down, up, click, wheel, key, type)";
            return false;
        }
        actions.push_back(std::move(a));
        return true;
    });
}

bool parseInputSpec(std::string_view text, InputSpec& input, std::string& error)
{
    // Starts from the defaults so that nothing from an earlier use of the object survives;
    // "silence" needs no more than this.
    input = InputSpec();
    if (text == "silence") return true;
    if (text == "ramp")
    {
        input.kind = InputSpec::Kind::ramp;
        return true;
    }
    // The colon is part of the test so that a file such as "sine.wav" is still taken as a path.
    if (text == "sine" || text.substr(0, 5) == "sine:")
    {
        input.kind = InputSpec::Kind::sine;
        // For "sine:1000:0.25" the rest is "1000:0.25" and the colon is at 4, giving 1000 and
        // 0.25. "sine" and "sine:" leave the rest empty and keep both defaults; "sine:1000" has no
        // second colon and keeps the default amplitude.
        std::string_view rest = text.size() > 5 ? text.substr(5) : std::string_view();
        const size_t colon = rest.find(':');
        float frequency = float(input.frequency), amplitude = float(input.amplitude);
        if (!rest.empty() && !parseFloat(rest.substr(0, colon), frequency))
        {
            error = "the sine's frequency is not a number";
            return false;
        }
        if (colon != std::string_view::npos && !parseFloat(rest.substr(colon + 1), amplitude))
        {
            error = "the sine's amplitude is not a number";
            return false;
        }
        // Written as a negated >= so that NaN, for which every comparison is false, is refused
        // too.
        if (!(frequency >= 0) || !(amplitude >= 0))
        {
            error = "the sine's frequency and amplitude must not be negative";
            return false;
        }
        input.frequency = frequency;
        input.amplitude = amplitude;
        return true;
    }
    // Any other text is taken as a path without a look at the disk, so a misspelt "rmap" becomes a
    // file name and is not reported here.
    input.kind = InputSpec::Kind::file;
    input.path = std::string(text);
    return true;
}

float rampSample(int64_t frame, int32_t channel)
{
    // Widening the channel to 64 bits keeps the product from overflowing. The frame must not be
    // negative, as % keeps the sign and the result would drop below -1. Channel 8 is a whole
    // period on and repeats channel 0.
    const int64_t step = (frame + int64_t(channel) * 8192) % 65536;
    // Moves the step from 0..65535 to -32768..32767 before scaling. On channel 0, frame 0 gives
    // -1, frame 32768 gives 0 and frame 65535 gives 32767/32768, just under 1; channel 1 starts at
    // -0.75.
    return float(int32_t(step) - 32768) / 32768.0f;
}

bool readTextFile(const std::string& path, std::string& text)
{
    // Binary mode passes the bytes on unchanged, so '\r' can reach the parsers, which skip it as a
    // blank. If the file can't be opened, `text` is left as it was.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end is not a failure, so an empty file gives true and an empty text.
    return !in.bad();
}
} // namespace kshost
