// The plug-in object as a host sees it: creation through the entry's work, identity, capability
// and speaker answers, failed constructions, and the shared tick serving instances in order.
#include "ShellTestSupport.h"

#include "platform/afx/MessageService.h"
#include "platform/sys/GuiContext.h"
#include "platform/sys/TickThread.h"
#include "shell/InstanceRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace shelltest;

namespace
{
// Base of the three suites below, which are aliases of it. An Instance declared in a test body is
// destroyed before these members, so the folder and the message capture outlive it.
class KsVstFixture : public ::testing::Test
{
protected:
    // With the automatic tick off, idle work waits for an explicit pump(). The tick tests count on
    // this: a tick arriving by itself between clear() and the check would add extra entries to
    // their list.
    void SetUp() override { ks::TickThread::instance().setAutomatic(false); }
    TempFolder folder;
    ks::MessageCapture messages;
};

// The callers give each field its own letter (T, V, P), so an answer taken from the wrong field
// shows in the comparison.
std::string repeatText(char c, size_t n)
{
    return std::string(n, c);
}

// Asks for a text with index and value 0. The buffer is filled with 0x55 first, so an expected
// empty string passes only if the call really wrote a terminating zero; an untouched buffer would
// come back as a run of 'U'.
std::string hostText(Instance& instance, int32_t opcode)
{
    char buffer[256];
    std::memset(buffer, 0x55, sizeof buffer);
    instance.dispatch(opcode, 0, 0, buffer);
    return std::string(buffer);
}

using KsVstIdentity = KsVstFixture;

// The answers are the VST 2 categories 1 (effect), 2 (synth) and 7 (surround). Flag bit 0 wins
// over the channel counts: 4 in and 4 out is still 2. Without it, three channels on either side
// are enough for 7, and one or two on both give 1.
TEST_F(KsVstIdentity, CategoryFollowsFlagsAndChannelCounts)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        int32_t ins, outs;
        int32_t category;
    } cases[] = {
        {"instrument", 1, 4, 4, 2},  {"surround by outputs", 0, 2, 3, 7}, {"surround by inputs", 0, 3, 2, 7},
        {"stereo effect", 0, 2, 2, 1}, {"mono effect", 0, 1, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShellDesignSpec shape;
        shape.header.flags = c.flags;
        shape.audioIns = c.ins;
        shape.audioOuts = c.outs;
        Instance instance(folder, "cat", writeShellDesign(shape));
        ASSERT_NE(instance.effect(), nullptr);
        EXPECT_EQ(instance.effect()->numInputs, c.ins);
        EXPECT_EQ(instance.effect()->numOutputs, c.outs);
        EXPECT_EQ(instance.dispatch(effGetPlugCategory), c.category);
        // The design's bit 0 and effFlagsIsSynth are different bits, so both sides are reduced to
        // bool before they are compared.
        EXPECT_EQ((instance.effect()->flags & effFlagsIsSynth) != 0, (c.flags & 1) != 0);
    }
}

// VST 2 answers are 1 for yes, -1 for no and 0 for don't know. Known texts give 1 or -1 depending
// on the design; a text that differs only in letter case counts as unknown and gives 0 even though
// the design has a MIDI input. For sendVstTimeInfo, bit 8 decides: flags 1 still gives -1.
TEST_F(KsVstIdentity, CanDoAnswersExactTexts)
{
    struct Case
    {
        const char* name;
        bool midiIn;
        uint32_t flags;
        const char* text;
        intptr_t answer;
    } cases[] = {
        {"midi in present", true, 0, "receiveVstMidiEvent", 1},
        {"no midi in", false, 0, "receiveVstMidiEvent", -1},
        {"other letter case", true, 0, "ReceiveVstMidiEvent", 0},
        {"no midi out", true, 0, "sendVstMidiEvent", -1},
        {"time info bit set", true, 8, "sendVstTimeInfo", 1},
        {"time info bit clear", true, 1, "sendVstTimeInfo", -1},
        {"unknown text", true, 8, "bypass", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShellDesignSpec shape;
        shape.midiIn = c.midiIn;
        shape.header.flags = c.flags;
        Instance instance(folder, "cando", writeShellDesign(shape));
        ASSERT_NE(instance.effect(), nullptr);
        // The dispatcher's pointer argument is not const, so the text is passed from a writable
        // copy.
        std::string text = c.text;
        EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, text.data()), c.answer);
    }
}

// Each source text is longer than its field, and what comes back leaves room for the terminating
// zero: 40 letters become 31 for the effect and vendor names, 70 become 63 in the pin's label and
// 7 in its short label.
TEST_F(KsVstIdentity, NamesAreCutToTheHostsBuffers)
{
    ShellDesignSpec shape;
    shape.title = CString::FromUtf8(repeatText('T', 40));
    shape.header.vendorName = CString::FromUtf8(repeatText('V', 40));
    // Set on purpose although the host never sees it: the product string is expected to come back
    // empty below.
    shape.header.productText = u"dropped";
    shape.header.idText = u"Kx";
    shape.audioOuts = 1;
    shape.outNames = {CString::FromUtf8(repeatText('P', 70))};
    Instance instance(folder, "names", writeShellDesign(shape));
    ASSERT_NE(instance.effect(), nullptr);
    EXPECT_EQ(hostText(instance, effGetEffectName), repeatText('T', 31));
    EXPECT_EQ(hostText(instance, effGetVendorString), repeatText('V', 31));
    EXPECT_EQ(hostText(instance, effGetProductString), "");
    EXPECT_EQ(instance.dispatch(effGetVendorVersion), 1);
    // An id text shorter than four characters is filled up with spaces, and its first character
    // lands in the highest byte: 'K' is 0x4B, 'x' is 0x78, then 0x20 twice.
    EXPECT_EQ(instance.effect()->uniqueID, int32_t(0x4B782020)); // "Kx  "
    EXPECT_EQ(instance.effect()->numPrograms, 1);                 // no patch automator

    VstPinProperties pin;
    ASSERT_EQ(instance.dispatch(effGetOutputProperties, 0, 0, &pin), 1);
    EXPECT_EQ(std::string(pin.label), repeatText('P', 63));
    EXPECT_EQ(std::string(pin.shortLabel), repeatText('P', 7));
    EXPECT_EQ(pin.flags, kVstPinIsActive);

    // Index 1 is one past the single output. Filling the struct beforehand shows that the refused
    // call itself clears it, down to the last byte, rather than leaving it as it was.
    std::memset(static_cast<void*>(&pin), 0x55, sizeof pin);
    EXPECT_EQ(instance.dispatch(effGetOutputProperties, 1, 0, &pin), 0);
    const auto* raw = reinterpret_cast<const unsigned char*>(&pin);
    for (size_t i = 0; i < sizeof pin; ++i)
        ASSERT_EQ(raw[i], 0) << "byte " << i;
}

// The stereo flag needs both an even output count and flag bit 2: three outputs with the bit set
// stay unpaired, and so do four without it.
TEST_F(KsVstIdentity, OutputPairsOnlyForEvenCounts)
{
    struct Case
    {
        const char* name;
        int32_t outs;
        uint32_t flags;
        int32_t pinFlags;
    } cases[] = {
        {"three outputs", 3, 2, kVstPinIsActive},
        {"four outputs with pairs", 4, 2, kVstPinIsActive | kVstPinIsStereo},
        {"four outputs without pairs", 4, 0, kVstPinIsActive},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShellDesignSpec shape;
        shape.audioOuts = c.outs;
        shape.header.flags = c.flags;
        Instance instance(folder, "pairs", writeShellDesign(shape));
        ASSERT_NE(instance.effect(), nullptr);
        VstPinProperties pin;
        // The last output is the telling one. With three outputs it is index 2, which has no
        // partner; with four it is index 3, the second half of a pair, and must carry the stereo
        // flag too.
        ASSERT_EQ(instance.dispatch(effGetOutputProperties, c.outs - 1, 0, &pin), 1);
        EXPECT_EQ(pin.flags, c.pinFlags);
    }
}

TEST_F(KsVstIdentity, ArrangementTypesByChannelCount)
{
    // Indexed by channel count: 0 channels give -1 (empty), 1 gives 0 (mono), 2 gives 1 (stereo).
    // Ten is the last count with a layout of its own; from 11 on the answer is -2 (user defined).
    const int32_t expected[] = {-1, 0, 1, 7, 9, 13, 15, 19, 22, 27, 28, -2, -2};
    for (int32_t channels = 0; channels < int32_t(std::size(expected)); ++channels)
    {
        SCOPED_TRACE(channels);
        EXPECT_EQ(KsVst::ArrangementTypeFor(channels), expected[channels]);
    }
    ShellDesignSpec shape;
    shape.audioOuts = 11;
    Instance instance(folder, "eleven", writeShellDesign(shape));
    ASSERT_NE(instance.effect(), nullptr);
    VstSpeakerArrangement* in = nullptr;
    VstSpeakerArrangement* out = nullptr;
    // The address of the input pointer travels in the integer argument and that of the output
    // pointer in the pointer argument. The plug-in points both at arrangements of its own, so the
    // caller allocates nothing.
    ASSERT_EQ(instance.dispatch(effGetSpeakerArrangement, 0, intptr_t(&in), &out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->type, -2);
    EXPECT_EQ(in->type, -1);
}

// The host proposes one input and two outputs. With the mono setting on, a design with two inputs
// takes this, while one with four inputs refuses.
TEST_F(KsVstIdentity, MonoCapableDesignAcceptsOneInputChannel)
{
    struct Case
    {
        const char* name;
        int32_t ins;
        intptr_t answer;
    } cases[] = {{"two inputs", 2, 1}, {"four inputs", 4, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShellDesignSpec shape;
        shape.audioIns = c.ins;
        shape.audioOuts = 2;
        shape.header.mono = 1;
        Instance instance(folder, "mono", writeShellDesign(shape));
        ASSERT_NE(instance.effect(), nullptr);
        VstSpeakerArrangement in;
        in.numChannels = 1;
        in.type = 0;
        VstSpeakerArrangement out;
        out.numChannels = 2;
        out.type = 1;
        EXPECT_EQ(instance.dispatch(effSetSpeakerArrangement, 0, intptr_t(&in), &out), c.answer);
        VstSpeakerArrangement* held = nullptr;
        VstSpeakerArrangement* heldOut = nullptr;
        instance.dispatch(effGetSpeakerArrangement, 0, intptr_t(&held), &heldOut);
        // An accepted proposal changes the arrangement the plug-in reports to one input; a refused
        // one must leave the design's own count, 4 here, in place.
        EXPECT_EQ(held->numChannels, c.answer ? 1 : c.ins);
    }
}

// ERect holds 16-bit values, so each side is limited to 1..32767 before it is stored. A plain
// conversion would turn 40000 into -25536 and 70000 into 4464. Width and height are limited
// separately: -5 by 200 gives 1 by 200.
TEST_F(KsVstIdentity, TheEditorRectangleIsThePanelSizeKeptWithinSixteenBits)
{
    const struct
    {
        const char* name;
        int32_t width, height;
        int16_t right, bottom;
    } rows[] = {
        {"640 x 480", 640, 480, 640, 480},
        {"no size: one pixel", 0, 0, 1, 1},
        {"negative: one pixel", -5, 200, 1, 200},
        {"beyond 16 bits: 32767", 40000, 70000, 32767, 32767},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ShellDesignSpec shape;
        shape.header.panelWidth = row.width;
        shape.header.panelHeight = row.height;
        Instance instance(folder, "rect", writeShellDesign(shape));
        ASSERT_NE(instance.effect(), nullptr);
        EXPECT_TRUE(instance.effect()->flags & effFlagsHasEditor);
        ERect* rect = nullptr;
        ASSERT_EQ(instance.dispatch(effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->top, 0);
        EXPECT_EQ(rect->left, 0);
        EXPECT_EQ(rect->bottom, row.bottom);
        EXPECT_EQ(rect->right, row.right);
        // Without a display the editor does not open and the host is told so.
        EXPECT_EQ(instance.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(0x1234))), 0);
        // Sent after the failed open on purpose: idle and close have to cope with an editor that
        // is not there.
        instance.dispatch(effEditIdle);
        instance.dispatch(effEditClose);
    }
}

using KsVstConstruction = KsVstFixture;

TEST_F(KsVstConstruction, RefusingHostGetsNoPlugin)
{
    Instance instance(folder, "refused", writeShellDesign({}), refusingHost);
    EXPECT_EQ(instance.effect(), nullptr);
}

// Calls the creation function directly with a library path that has no design beside it. The
// message shows how the path is used: the file name without its extension opens the text, and the
// design is looked for under the same name ending in .dat.
TEST_F(KsVstConstruction, MissingDesignIsReportedAndTheNextOneSucceeds)
{
    const std::string library = folder.file("nothing.so");
    EXPECT_EQ(ks::createPluginInstance(testHost, library), nullptr);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text.ToUtf8(),
              "nothing: Can't find plugin data file. (" + folder.file("nothing.dat") + ")");
    EXPECT_EQ(messages.messages()[0].type, unsigned(MB_ICONEXCLAMATION));
    // A failed construction has to give the lock back as well; the instance created next confirms
    // that construction still works.
    EXPECT_FALSE(ks::constructionLockTaken());
    Instance next(folder, "next", writeShellDesign({}));
    EXPECT_NE(next.effect(), nullptr);
}

TEST_F(KsVstConstruction, DamagedOrNewerDesignsGiveNoPlugin)
{
    const std::vector<uint8_t> good = writeShellDesign({});
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message; // expected start of a shown message, or null
    } cases[] = {
        {"truncated", DesignBuilder::truncate(good, good.size() / 2), "Can't load the plugin design. ("},
        {"empty", {}, "Can't load the plugin design. ("},
        {"newer version", writeShellDesign({}, 112701),
         "Load Cancelled.  File created by a newer version of Kestrune (V1127.01). See Kestrune web site for "
         "latest version."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A capture for each row keeps the message count at one; a shared one would hold the
        // earlier rows' messages too.
        ks::MessageCapture capture;
        Instance instance(folder, "damaged", c.bytes);
        EXPECT_EQ(instance.effect(), nullptr);
        EXPECT_FALSE(ks::constructionLockTaken());
        if (c.message)
        {
            ASSERT_EQ(capture.messages().size(), 1u);
            // Searching backwards from position 0 can match only at the start, so this checks a
            // prefix and leaves the detail after the bracket free.
            EXPECT_EQ(capture.messages()[0].text.ToUtf8().rfind(c.message, 0), 0u)
                << capture.messages()[0].text.ToUtf8();
        }
    }
    // The same bytes that failed when cut in half load when whole, so the refusals came from the
    // damage and not from the design.
    Instance next(folder, "afterwards", good);
    EXPECT_NE(next.effect(), nullptr);
}

// This design is well formed, but its root holds no child container to serve as the main one, and
// that alone is enough to refuse.
TEST_F(KsVstConstruction, DesignWithoutMainContainerGivesNoPlugin)
{
    DesignBuilder b;
    auto* info = b.moduleInfo(u"Container", 0, {});
    auto* root = b.container(info, u"Root", {}, {});
    Instance instance(folder, "empty", b.writeDesign(root, {info}));
    EXPECT_EQ(instance.effect(), nullptr);
}

using KsVstTick = KsVstFixture;

// Instances are served in the order they were created. pump() runs the tick before it returns, so
// the list can be checked right after it.
TEST_F(KsVstTick, OneTickServesEveryInstanceInOrder)
{
    // Declared ahead of the instances because their hooks hold a reference to it, and so it is
    // destroyed after them.
    std::vector<int> served;
    Instance first(folder, "first", writeShellDesign({}));
    Instance second(folder, "second", writeShellDesign({}));
    ASSERT_NE(first.effect(), nullptr);
    ASSERT_NE(second.effect(), nullptr);
    first.plugin()->GetApp().onIdleHook = [&] { served.push_back(1); };
    second.plugin()->GetApp().onIdleHook = [&] { served.push_back(2); };
    ks::TickThread::instance().pump();
    EXPECT_EQ(served, (std::vector<int>{1, 2}));

    // Held by pointer so that it can be destroyed in the middle of the test.
    auto third = std::make_unique<Instance>(folder, "third", writeShellDesign({}));
    third->plugin()->GetApp().onIdleHook = [&] { served.push_back(3); };
    served.clear();
    ks::TickThread::instance().pump();
    EXPECT_EQ(served, (std::vector<int>{1, 2, 3}));

    // Destroying an instance has to take it out of the round, while the other two keep their
    // places.
    third.reset();
    served.clear();
    ks::TickThread::instance().pump();
    EXPECT_EQ(served, (std::vector<int>{1, 2}));
}

TEST_F(KsVstTick, FailedInstanceIsNeverRegistered)
{
    const size_t before = InstanceRegistry::Get().Count();
    // Still in scope when the count is read, so an unchanged count means it was never added, not
    // that its destructor removed it. The count is compared with the earlier one rather than with
    // zero, since the registry is shared.
    Instance failed(folder, "failed", {});
    EXPECT_EQ(failed.effect(), nullptr);
    EXPECT_EQ(InstanceRegistry::Get().Count(), before);
}
} // namespace
