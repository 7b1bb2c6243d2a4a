/*
 * Provides the scripted signal source and registers it and the recorder in the module catalogue. A
 * script reaches the source through its constructor or as text on the Script pin, where
 * OnPlugStateChange parses it. Play then walks the steps with next_, filling the output with
 * level_ and announcing state changes at the samples where they fall. Parse and Format convert
 * between the text and the step list.
 */
#include "support/SignalModules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <typeinfo>

namespace ks::test
{
namespace
{
const PinDescriptorRecord kRecorderPins[] = {
    {u"In", DR_IN, DT_FSAMPLE, u"0", nullptr, 1, nullptr},
};

// Succeeds only if the whole text is one number, so "12x" and an empty text fail. std::from_chars
// does not accept a leading '+', hence the skip.
template <class T> bool readNumber(const std::string& text, T& value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}
} // namespace

void ScriptedSource::ListInterface(InterfaceObjectArray& list)
{
    list.push_back(new InterfaceObject(nullptr, typeid(float*), u"Out", DR_OUT, DT_FSAMPLE, u"0", CString(),
                                       0, CString(), &out_));
    list.push_back(
        new InterfaceObject(&text_, typeid(CString), u"Script", DR_IN, DT_TEXT, u"", CString(), 0));
}

int ScriptedSource::Open()
{
    ug_base::Open();
    flags |= UGF_NEVER_SLEEPS;
    SetProcessFunction(&ScriptedSource::Play);
    return 0;
}

void ScriptedSource::OnPlugStateChange(SampleTime, UPlug* input, state_type)
{
    if (input->index != PN_SCRIPT) return;
    Script script;
    // A malformed text only sets error_; the script already playing goes on from where it was.
    if (!Parse(text_, script, error_)) return;
    script_ = std::move(script);
    // The new script starts from its first step. Steps whose time has already passed are all taken
    // at the start of the next Play.
    next_ = 0;
}

void ScriptedSource::Play(int bufferOffset, int sampleFrames)
{
    int i = 0;
    while (i < sampleFrames)
    {
        const SampleTime now = sampleClock + i;
        // Takes every step that is due, so of several at the same time each announces its state
        // and the last one sets the level.
        for (; next_ < script_.size() && script_[next_].time <= now; ++next_)
        {
            const Step& step = script_[next_];
            level_ = step.level;
            plugs[PN_OUT]->SetState(now, step.streaming ? ST_RUN : ST_STATIC);
        }
        // The fill stops at the next step or at the end of the block. With sampleClock 1000, 96
        // frames and a step at 1040, it fills samples 0 to 39, then 40 to 95 at the new level. The
        // step left is later than `now`, so each pass advances.
        int end = sampleFrames;
        if (next_ < script_.size())
            end = int(std::min<SampleTime>(sampleFrames, script_[next_].time - sampleClock));
        std::fill(out_ + bufferOffset + i, out_ + bufferOffset + end, level_);
        i = end;
    }
}

bool ScriptedSource::Parse(const CString& text, Script& script, std::string& error)
{
    error.clear();
    script.clear();
    std::string s = text.ToUtf8();
    std::replace(s.begin(), s.end(), ';', ' ');
    size_t at = 0;
    while (true)
    {
        at = s.find_first_not_of(" \t\r\n", at);
        if (at == std::string::npos) break;
        // The last token has no blank after it; find_first_of then returns npos, which min turns
        // into the end of the text.
        const size_t end = std::min(s.find_first_of(" \t\r\n", at), s.size());
        const std::string token = s.substr(at, end - at);
        at = end;
        Step step;
        const size_t colon = token.find(':');
        std::string level = colon == std::string::npos ? std::string() : token.substr(colon + 1);
        // The mark must come off before the number is read: "200:0.3~" becomes time 200, level
        // 0.3, streaming.
        if (!level.empty() && level.back() == '~')
        {
            step.streaming = true;
            level.pop_back();
        }
        long long time = 0;
        // Equal times are accepted, a step back in time is not. One bad step empties the whole
        // script, so the caller never gets part of it.
        if (colon == std::string::npos || !readNumber(token.substr(0, colon), time) ||
            !readNumber(level, step.level) || time < 0 || (!script.empty() && time < script.back().time))
        {
            error = "bad script step \"" + token + "\"";
            script.clear();
            return false;
        }
        step.time = time;
        script.push_back(step);
    }
    return true;
}

CString ScriptedSource::Format(const Script& script)
{
    std::string s;
    for (const Step& step : script)
    {
        char level[32];
        // Without a precision, to_chars writes the shortest text that reads back to the same
        // float, so Parse restores finite levels exactly.
        const auto [end, ec] = std::to_chars(level, level + sizeof(level), step.level);
        if (!s.empty()) s += ' ';
        s += std::to_string(step.time) + ':' + std::string(level, end) + (step.streaming ? "~" : "");
    }
    return CString(s.c_str());
}

void registerSignalModules()
{
    // The static's initialiser runs once per process, so repeated calls do not register the
    // modules twice.
    static const bool done = []
    {
        registerBuiltInModule(ModuleRegistry::Instance(), ScriptedSource::kModuleId, 0, 0, nullptr,
                              &dspFactory<ScriptedSource>, ModuleFlags::StructureView);
        registerTestDsp<Recorder>("KS Test Recorder", kRecorderPins);
        return true;
    }();
    (void)done;
}
} // namespace ks::test
