// The plug-in base classes: the dispatcher sends each opcode to its operation, the trampolines
// keep every exception inside, the host services send the documented requests, and speaker
// arrangements are sized for their channels.

#include "platform/vst2/AudioEffectX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// ---- A host that records what it is asked --------------------------------------------------------

struct HostCall
{
    // The zero defaults let an expected call name just its leading fields: {audioMasterVersion}
    // also demands that index, value, ptr and opt are 0.
    int32_t opcode = 0;
    int32_t index = 0;
    intptr_t value = 0;
    void* ptr = nullptr;
    float opt = 0;
};

// Shared by the tests that use this host and not cleared between them, so a test that reads it has
// to clear it first.
std::vector<HostCall> hostCalls;
// Its address is what matters: the time request must hand back this very object.
VstTimeInfo hostTime;

// Gives recognisable answers, so a test can tell that the host's reply came back through the
// service and was not a default. Requests without an answer here get 0.
intptr_t recordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    hostCalls.push_back({opcode, index, value, ptr, opt});
    switch (opcode)
    {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetTime:
        return reinterpret_cast<intptr_t>(&hostTime);
    case audioMasterProcessEvents:
    case audioMasterCanDo:
        return 1;
    case audioMasterGetSampleRate:
        return 48000;
    default:
        return 0;
    }
}

// ---- An effect that records what the dispatcher calls ------------------------------------------------

class RecordingEffect : public AudioEffectX
{
public:
    // Four programs and two parameters, so the valid program numbers are 0 to 3 and the parameter
    // numbers 0 and 1.
    RecordingEffect() : AudioEffectX(recordingHost, 4, 2) {}
    // Holds the latest operation alone, since the overrides assign to it instead of appending.
    std::string log;

    void open() override { log = "open"; }
    void setProgram(int32_t p) override { log = "setProgram " + std::to_string(p); }
    void setProgramName(char* n) override { log = std::string("setProgramName ") + n; }
    // Writes into the caller's buffer, which is why the dispatch test refills its text before each
    // case.
    void getProgramName(char* n) override
    {
        std::strcpy(n, "P");
        log = "getProgramName";
    }
    void getParameterLabel(int32_t i, char* t) override
    {
        t[0] = 0;
        log = "label " + std::to_string(i);
    }
    void getParameterDisplay(int32_t i, char* t) override
    {
        t[0] = 0;
        log = "display " + std::to_string(i);
    }
    void getParameterName(int32_t i, char* t) override
    {
        t[0] = 0;
        log = "name " + std::to_string(i);
    }
    void setSampleRate(float r) override { log = "rate " + std::to_string(int(r)); }
    void setBlockSize(int32_t s) override { log = "block " + std::to_string(s); }
    void suspend() override { log = "suspend"; }
    void resume() override { log = "resume"; }
    // Hands out the address of the member array, not a copy, so the pointer stays good as long as
    // the effect lives. The 3 is the size in bytes.
    int32_t getChunk(void** data, bool preset) override
    {
        *data = chunk;
        log = preset ? "getChunk preset" : "getChunk bank";
        return 3;
    }
    // Records the size without reading the data, so a case may pass any buffer with any size.
    int32_t setChunk(void*, int32_t size, bool preset) override
    {
        log = "setChunk " + std::to_string(size) + (preset ? " preset" : " bank");
        return 1;
    }
    // A null list is logged as -1, which keeps it apart from a list of 0 events.
    int32_t processEvents(VstEvents* e) override
    {
        log = "events " + std::to_string(e ? e->numEvents : -1);
        return 1;
    }
    bool getProgramNameIndexed(int32_t category, int32_t index, char* t) override
    {
        t[0] = 0;
        log = "indexed " + std::to_string(category) + " " + std::to_string(index);
        return true;
    }
    bool getOutputProperties(int32_t index, VstPinProperties*) override
    {
        log = "output " + std::to_string(index);
        return true;
    }
    bool setSpeakerArrangement(VstSpeakerArrangement* in, VstSpeakerArrangement* out) override
    {
        log = "setArrangement " + std::to_string(in->numChannels) + " " + std::to_string(out->numChannels);
        return true;
    }
    // Answers -1 because the dispatcher itself answers 0 when it can't serve a request; the -1 can
    // only have come from here.
    int32_t canDo(char* text) override
    {
        log = std::string("canDo ") + text;
        return -1;
    }
    bool beginSetProgram() override
    {
        log = "beginSetProgram";
        return true;
    }
    bool endSetProgram() override
    {
        log = "endSetProgram";
        return true;
    }

    char chunk[3] = {1, 2, 3};
};

// Checks both halves of a dispatch: the log shows which operation ran with which arguments, and
// the result shows what the host gets back. For operations that return nothing the result is 0, so
// there the log alone proves the call.
TEST(AudioEffectDispatch, EachOpcodeReachesItsOperation)
{
    RecordingEffect effect;
    AEffect* e = effect.getAeffect();
    char text[256] = "Lead";
    void* chunkAddress = nullptr;
    VstEvents events;
    events.numEvents = 2;
    VstSpeakerArrangement in, out;
    in.numChannels = 1;
    out.numChannels = 2;
    VstPinProperties pin;

    // The opcodes pack their arguments differently. For chunks a non-zero index means preset and
    // value is the size; for an indexed name value is the category and index the program, so 2 and
    // -1 log as "indexed -1 2"; for an arrangement value carries the input record's address and
    // ptr the output's. Mains changed uses value to choose resume (1) or suspend (0).
    struct Case
    {
        const char* name;
        int32_t opcode;
        int32_t index;
        intptr_t value;
        void* ptr;
        float opt;
        const char* log;
        intptr_t result;
    } cases[] = {
        {"open", effOpen, 0, 0, nullptr, 0, "open", 0},
        {"program in range", effSetProgram, 0, 3, nullptr, 0, "setProgram 3", 0},
        {"program name", effSetProgramName, 0, 0, text, 0, "setProgramName Lead", 0},
        {"get program name", effGetProgramName, 0, 0, text, 0, "getProgramName", 0},
        {"label", effGetParamLabel, 1, 0, text, 0, "label 1", 0},
        {"display", effGetParamDisplay, 1, 0, text, 0, "display 1", 0},
        {"name", effGetParamName, 0, 0, text, 0, "name 0", 0},
        {"rate", effSetSampleRate, 0, 0, nullptr, 96000.0f, "rate 96000", 0},
        {"block", effSetBlockSize, 0, 64, nullptr, 0, "block 64", 0},
        {"resume", effMainsChanged, 0, 1, nullptr, 0, "resume", 0},
        {"suspend", effMainsChanged, 0, 0, nullptr, 0, "suspend", 0},
        {"bank chunk", effGetChunk, 0, 0, &chunkAddress, 0, "getChunk bank", 3},
        {"preset chunk", effGetChunk, 1, 0, &chunkAddress, 0, "getChunk preset", 3},
        {"set chunk", effSetChunk, 1, 5, text, 0, "setChunk 5 preset", 1},
        {"events", effProcessEvents, 0, 0, &events, 0, "events 2", 1},
        {"indexed name", effGetProgramNameIndexed, 2, -1, text, 0, "indexed -1 2", 1},
        {"output pin", effGetOutputProperties, 1, 0, &pin, 0, "output 1", 1},
        {"arrangement", effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out, 0,
         "setArrangement 1 2", 1},
        {"can do", effCanDo, 0, 0, text, 0, "canDo Lead", -1},
        {"begin program", effBeginSetProgram, 0, 0, nullptr, 0, "beginSetProgram", 1},
        {"end program", effEndSetProgram, 0, 0, nullptr, 0, "endSetProgram", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        effect.log.clear();
        // Earlier cases write to the shared buffer, the label case for one empties it, and later
        // ones such as "canDo Lead" need the word back.
        std::strcpy(text, "Lead");
        EXPECT_EQ(e->dispatcher(e, c.opcode, c.index, c.value, c.ptr, c.opt), c.result);
        EXPECT_EQ(effect.log, c.log);
    }
    // The address of the effect's own array has come through the dispatcher unchanged.
    EXPECT_EQ(chunkAddress, effect.chunk);
}

// Checks that a refused request gives 0 and does not reach an override, which the empty log shows.
// The last lines cover queries that the base classes answer themselves.
TEST(AudioEffectDispatch, RefusesRequestsItCannotServe)
{
    RecordingEffect effect;
    AEffect* e = effect.getAeffect();
    // Index and pointer are left out because the loop passes 0 and null for all of these. With
    // four programs, 4 is the first number past the end.
    struct Case
    {
        const char* name;
        int32_t opcode;
        intptr_t value;
    } cases[] = {
        {"program past the last", effSetProgram, 4},
        {"negative program", effSetProgram, -1},
        {"text opcode without buffer", effGetProgramName, 0},
        {"chunk without pointer", effGetChunk, 0},
        {"negative chunk size", effSetChunk, -5},
        {"can do without text", effCanDo, 0},
        {"editor opcode without editor", effEditGetRect, 0},
        {"unknown opcode", 1000, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        effect.log.clear();
        EXPECT_EQ(e->dispatcher(e, c.opcode, 0, c.value, nullptr, 0), 0);
        EXPECT_EQ(effect.log, "");
    }
    EXPECT_EQ(e->dispatcher(e, effGetVstVersion, 0, 0, nullptr, 0), 2400);
    EXPECT_EQ(e->dispatcher(e, effGetPlugCategory, 0, 0, nullptr, 0), kPlugCategUnknown);
    // Called without an argument it marks the effect as a synth, which changes the category
    // reported from then on.
    effect.isSynth();
    EXPECT_EQ(e->dispatcher(e, effGetPlugCategory, 0, 0, nullptr, 0), kPlugCategSynth);
}

// Goes through an editor's life as a host sees it: the flag appears with setEditor, the size can
// be asked, open hands over the window, close ends it, and setEditor(nullptr) takes the flag away.
TEST(AudioEffectDispatch, EditorAnswersThroughTheRecord)
{
    struct Editor : AEffEditor
    {
        using AEffEditor::AEffEditor;
        // The order is top, left, bottom, right, so this is 340 wide and 120 high.
        ERect rect{0, 0, 120, 340};
        bool getRect(ERect** r) override
        {
            *r = &rect;
            return true;
        }
    };
    RecordingEffect effect;
    AEffect* e = effect.getAeffect();
    EXPECT_EQ(e->flags & effFlagsHasEditor, 0);
    auto* editor = new Editor(&effect);
    effect.setEditor(editor);
    EXPECT_NE(e->flags & effFlagsHasEditor, 0);
    ERect* rect = nullptr;
    EXPECT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0), 1);
    // Compares addresses, since the host is given the editor's own rectangle and not a copy. It is
    // an assertion because the next line reads through the pointer.
    ASSERT_EQ(rect, &editor->rect);
    EXPECT_EQ(rect->right, 340);
    // Stands for a window. Just its address is passed and compared, so any object will do.
    int window = 0;
    e->dispatcher(e, effEditOpen, 0, 0, &window, 0);
    EXPECT_EQ(editor->getSystemWindow(), &window);
    e->dispatcher(e, effEditClose, 0, 0, nullptr, 0);
    EXPECT_FALSE(editor->isOpen());
    effect.setEditor(nullptr);
    EXPECT_EQ(e->flags & effFlagsHasEditor, 0);
}

// ---- Exceptions stay inside --------------------------------------------------------------------------

class ThrowingEffect : public AudioEffectX
{
public:
    // The optional flag lives outside the object, so it can still be read after the object has
    // deleted itself.
    explicit ThrowingEffect(bool* deleted = nullptr) : AudioEffectX(recordingHost, 1, 1), deleted_(deleted)
    {
        // Tells the base class how many output buffers there are; the failure path of
        // processReplacing has to know this to silence both.
        setNumOutputs(2);
    }
    ~ThrowingEffect() override
    {
        if (deleted_) *deleted_ = true;
    }
    void close() override { throw std::runtime_error("close"); }
    void setParameter(int32_t, float) override { throw std::runtime_error("set"); }
    float getParameter(int32_t) override { throw std::runtime_error("get"); }
    void processReplacing(float**, float** outputs, int32_t frames) override
    {
        outputs[0][0] = 0.5f; // half a block written, then a fault
        throw std::runtime_error("process");
    }
    // Adds to the output as accumulating processing does, then throws an int. A handler for
    // std::exception alone would let that through.
    void process(float**, float** outputs, int32_t) override
    {
        outputs[0][0] += 1.0f;
        throw 42;
    }
    void resume() override { throw std::bad_alloc(); }
    int32_t canDo(char*) override { throw std::logic_error("canDo"); }

private:
    bool* deleted_;
};

// Calls the record's function pointers as a host would. An exception must not leave them; the
// caller gets 0 or 0.0 instead and the failure is counted.
TEST(AudioEffectTrampolines, SwallowEveryExceptionAndAnswerFailure)
{
    ThrowingEffect effect;
    AEffect* e = effect.getAeffect();
    char text[] = "anything";

    EXPECT_EQ(e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0), 0);
    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, text, 0), 0);
    e->setParameter(e, 0, 0.5f);
    EXPECT_EQ(e->getParameter(e, 0), 0.0f);

    std::vector<float> left(16, 1.0f), right(16, 1.0f);
    // The same buffers serve as input and output, so the processing is in place.
    float* outputs[] = {left.data(), right.data()};
    e->processReplacing(e, outputs, outputs, 16);
    for (int i = 0; i < 16; ++i)
    {
        // Both channels began at 1.0 and the first frame was set to 0.5 before the fault. All 16
        // frames must now be 0, so that no half-written block is heard.
        ASSERT_EQ(left[size_t(i)], 0.0f) << i;
        ASSERT_EQ(right[size_t(i)], 0.0f) << i;
    }
    // Accumulating: what was added before the fault stays, the rest is untouched.
    std::fill(left.begin(), left.end(), 1.0f);
    e->process(e, outputs, outputs, 16);
    // 1.0 was there and 1.0 was added before the fault, which makes 2.0. Silencing the buffer here
    // would also wipe out what others had already mixed into it.
    EXPECT_EQ(left[0], 2.0f);
    EXPECT_EQ(left[1], 1.0f);

    // The six are resume, canDo, setParameter, getParameter, processReplacing and process, each
    // called once.
    EXPECT_EQ(effect.failedCallCount(), 6u);
}

TEST(AudioEffectTrampolines, CloseDeletesTheObjectEvenWhenCloseThrows)
{
    bool deleted = false;
    // Has to come from new, because the close opcode deletes it. Neither effect nor e may be used
    // after that call.
    auto* effect = new ThrowingEffect(&deleted);
    AEffect* e = effect->getAeffect();
    // The answer is 1 although close() threw: the object is gone either way, and that is what the
    // host is told.
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0), 1);
    EXPECT_TRUE(deleted);
}

// The static entry points are called directly with a record that no effect made and with null.
// They must answer 0 without taking the record for an effect.
TEST(AudioEffectTrampolines, IgnoreRecordsThatAreNotEffects)
{
    AEffect stranger;
    EXPECT_EQ(AudioEffect::dispatchEffClass(&stranger, effGetVstVersion, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(AudioEffect::dispatchEffClass(nullptr, effGetVstVersion, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(AudioEffect::getParameterClass(nullptr, 0), 0.0f);
    // Nothing is returned to check; the call just has to come back without touching the null
    // buffers.
    AudioEffect::processClassReplacing(nullptr, nullptr, nullptr, 16);
}

// ---- Host services ---------------------------------------------------------------------------------

TEST(AudioEffectHost, ServicesSendTheirRequests)
{
    RecordingEffect effect;
    char text[] = "sizeWindow";
    VstEvents events;

    // A begin edit, automate or end edit asks the time first, on the same thread (a host may take an
    // edit only on a thread that has).
    struct Case
    {
        // The lambda makes the call and, where the service returns something, checks that too. The
        // expected record then shows how the arguments are packed: sizeWindow(640, 480) puts the
        // width in index and the height in value.
        const char* name;
        std::function<void()> call;
        HostCall expected;
        bool timeFirst = false;
    } cases[] = {
        {"automate",
         [&] { effect.setParameterAutomated(1, 0.25f); },
         {audioMasterAutomate, 1, 0, nullptr, 0.25f},
         true},
        {"version", [&] { EXPECT_EQ(effect.getMasterVersion(), 2400); }, {audioMasterVersion}},
        {"want midi", [&] { effect.wantEvents(); }, {audioMasterWantMidi, 0, 1}},
        {"time",
         [&] { EXPECT_EQ(effect.getTimeInfo(kVstTempoValid), &hostTime); },
         {audioMasterGetTime, 0, kVstTempoValid}},
        {"events",
         [&] { EXPECT_TRUE(effect.sendVstEventsToHost(&events)); },
         {audioMasterProcessEvents, 0, 0, &events}},
        {"io changed", [&] { effect.ioChanged(); }, {audioMasterIOChanged}},
        {"size window", [&] { effect.sizeWindow(640, 480); }, {audioMasterSizeWindow, 640, 480}},
        {"sample rate", [&] { EXPECT_EQ(effect.updateSampleRate(), 48000.0); }, {audioMasterGetSampleRate}},
        {"can do", [&] { EXPECT_EQ(effect.canHostDo(text), 1); }, {audioMasterCanDo, 0, 0, text}},
        {"update display", [&] { effect.updateDisplay(); }, {audioMasterUpdateDisplay}},
        {"begin edit", [&] { effect.beginEdit(3); }, {audioMasterBeginEdit, 3}, true},
        {"end edit", [&] { effect.endEdit(3); }, {audioMasterEndEdit, 3}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Drops the calls of the previous case, and any made before the loop, so that the counts
        // below are exact.
        hostCalls.clear();
        c.call();
        // An assertion, because back() on an empty vector would be undefined.
        ASSERT_EQ(hostCalls.size(), c.timeFirst ? 2u : 1u);
        if (c.timeFirst)
        {
            EXPECT_EQ(hostCalls[0].opcode, audioMasterGetTime);
        }
        // The request under test is the last one; a time request, where expected, comes before it.
        const HostCall& call = hostCalls.back();
        EXPECT_EQ(call.opcode, c.expected.opcode);
        EXPECT_EQ(call.index, c.expected.index);
        EXPECT_EQ(call.value, c.expected.value);
        EXPECT_EQ(call.ptr, c.expected.ptr);
        EXPECT_EQ(call.opt, c.expected.opt);
    }
    // Left behind by the "sample rate" case, which also stores the rate. The override of
    // setSampleRate just logs, so the stored value did not come through it.
    EXPECT_EQ(effect.getSampleRate(), 48000.0f);
}

// With a null callback the services must not call through it; they return 0, null or false.
TEST(AudioEffectHost, NoHostAnswersNothing)
{
    struct Lonely : AudioEffectX
    {
        Lonely() : AudioEffectX(nullptr, 1, 0) {}
    } effect;
    EXPECT_EQ(effect.getMasterVersion(), 0);
    EXPECT_EQ(effect.getTimeInfo(0), nullptr);
    EXPECT_FALSE(effect.sendVstEventsToHost(nullptr));
}

// ---- Speaker arrangements ---------------------------------------------------------------------------

TEST(AudioEffectArrangements, AreSizedForTheirChannelsAndCopiedWhole)
{
    RecordingEffect effect;
    // The declared record has room for 8 speakers, so 0 and 1 stay below it, 8 fills it exactly
    // and 11 needs a larger allocation.
    for (int32_t channels : {0, 1, 8, 11})
    {
        SCOPED_TRACE(channels);
        VstSpeakerArrangement* made = nullptr;
        ASSERT_TRUE(effect.allocateArrangement(&made, channels));
        EXPECT_EQ(made->numChannels, channels);
        // Never smaller than the declared record, so a host copying it whole stays inside.
        ks::speakerAt(made, 7)->type = kSpeakerR;
        // Gives each speaker its own type and name, so that a copy cut short or shifted by one
        // shows up in the comparison. For 11 channels the names run from "S0" to "S10".
        for (int32_t i = 0; i < channels; ++i)
        {
            ks::speakerAt(made, i)->type = kSpeakerL + i;
            std::snprintf(ks::speakerAt(made, i)->name, kVstMaxNameLen, "S%d", int(i));
        }
        made->type = kSpeakerArrUserDefined;

        VstSpeakerArrangement* copy = nullptr;
        // Makes a new record in copy, since the pointer starts as null. The count, the type and
        // all speakers have to match, including those past the eighth.
        ASSERT_TRUE(effect.matchArrangement(&copy, made));
        EXPECT_EQ(copy->type, kSpeakerArrUserDefined);
        EXPECT_EQ(copy->numChannels, channels);
        for (int32_t i = 0; i < channels; ++i)
        {
            EXPECT_EQ(ks::speakerAt(copy, i)->type, kSpeakerL + i);
            EXPECT_STREQ(ks::speakerAt(copy, i)->name, ("S" + std::to_string(i)).c_str());
        }
        // Matching again replaces the old record (no leak under the sanitizer).
        ASSERT_TRUE(effect.matchArrangement(&copy, made));
        effect.deallocateArrangement(&copy);
        effect.deallocateArrangement(&made);
        // Deallocating also clears the caller's pointer, which keeps it from being used or
        // released again.
        EXPECT_EQ(made, nullptr);
    }
}

// A count of -3 taken as it stands would spoil the size calculation. The match still succeeds and
// gives a record with 0 channels, which is released like any other.
TEST(AudioEffectArrangements, NegativeChannelCountsBecomeEmpty)
{
    RecordingEffect effect;
    VstSpeakerArrangement host;
    host.numChannels = -3;
    VstSpeakerArrangement* copy = nullptr;
    ASSERT_TRUE(effect.matchArrangement(&copy, &host));
    EXPECT_EQ(copy->numChannels, 0);
    effect.deallocateArrangement(&copy);
}
} // namespace
