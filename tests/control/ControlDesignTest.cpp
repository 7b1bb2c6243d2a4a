// The logic and math modules in the catalogue and in builder-made designs: their registrations and
// pins; a design naming every one of them loads, builds and runs; polyphony reaches a math module
// only through both of its inputs, a gate through any one.

#include "ControlDesignKit.h"
#include "ControlTestKit.h"
#include "document/CContainer.h"
#include "document/DesignLoad.h"
#include "engine/VoiceList.h"
#include "modules/control/ug_logic_complex.h"
#include "modules/control/ug_logic_gate.h"
#include "modules/control/ug_logic_not.h"
#include "modules/control/ug_math_base.h"
#include "modules/control/ug_math_round.h"
#include "modules/control/ug_multiplier.h"
#include "modules/control/ug_quantiser.h"
#include "support/PinCheck.h"

#include <typeinfo>

namespace ks::test
{
namespace
{
// Builds the pin list shared by counters and the shift register: inputs first, then outputs, in
// the order given. Inputs expect 0x1, the mark an audio input gets when it is not linear.
std::vector<ExpectedPin> clockedPins(std::vector<const char16_t*> inputs,
                                     std::vector<const char16_t*> outputs)
{
    std::vector<ExpectedPin> pins;
    for (const char16_t* name : inputs)
        pins.push_back({name, 0, 5, u"", 0x1});
    // Only an output called "Out" expects 0x8, the auto-duplicate bit; B0, B1 and so on are fixed
    // pins with no flags. The string_view makes this a comparison of characters, where two bare
    // pointers would compare addresses.
    for (const char16_t* name : outputs)
        pins.push_back({name, 1, 5, u"", name == std::u16string_view(u"Out") ? 0x8u : 0u});
    return pins;
}

TEST(LogicAndMathModules, RegisteredWithTheirPins)
{
    // 0x49 is 0x40 + 0x8 + 0x1: no DSP pin of its own, auto-duplicating, and the audio input mark.
    // The one listed "Input" is thus a template that the design copies once per connection.
    const std::vector<ExpectedPin> gate = {{u"Output", 1, 5, u"", 0}, {u"Input", 0, 5, u"", 0x49}};
    const std::vector<ExpectedPin> oneInOneOut = {{u"Signal in", 0, 5, u"0", 0x1},
                                                  {u"Signal Out", 1, 5, u"", 0}};
    // Both inputs are linear (0x200), so neither gets the 0x1 mark. Divide and Multiply below
    // differ in that their second input has the mark, and Subtract has it on both.
    const std::vector<ExpectedPin> multiplier = {
        {u"Input 1", 0, 5, u"8", 0x200}, {u"Input 2", 0, 5, u"8", 0x200}, {u"Output", 1, 5, u"0", 0}};
    const std::vector<const char16_t*> b8 = {u"B0", u"B1", u"B2", u"B3", u"B4", u"B5", u"B6", u"B7"};
    std::vector<const char16_t*> b10 = b8;
    b10.push_back(u"B8");
    b10.push_back(u"B9");
    struct Case
    {
        const char16_t* id;
        int32_t nameId, groupId;
        std::vector<ExpectedPin> pins;
    } cases[] = {
        {u"AND Gate", 452, 325, gate},
        {u"NAND Gate", 455, 325, gate},
        {u"NOR Gate", 357, 325, gate},
        {u"OR Gate", 453, 325, gate},
        {u"XOR Gate", 454, 325, gate},
        {u"NOT Gate", 456, 325, oneInOneOut},
        {u"Binary Counter", 482, 325, clockedPins({u"Clock", u"Reset"}, b8)},
        {u"Step Counter", 493, 32829, clockedPins({u"Clock", u"Reset"}, {u"Out"})},
        {u"Step Counter2", 525, 325, clockedPins({u"Clock", u"Reset"}, {u"Out"})},
        {u"Decade Counter", 483, 32829, clockedPins({u"Clock", u"Reset"}, b10)},
        {u"Shift Register", 485, 325, clockedPins({u"Clock", u"Input", u"Reset"}, b10)},
        {u"Ceil", 512, 312, oneInOneOut},
        {u"Floor", 511, 312, oneInOneOut},
        {u"Divide",
         507,
         312,
         {{u"Input 1", 0, 5, u"8", 0x200}, {u"Input 2", 0, 5, u"8", 0x1}, {u"Output", 1, 5, u"0", 0}}},
        {u"Multiply",
         506,
         312,
         {{u"Input 1", 0, 5, u"8", 0x200}, {u"Input 2", 0, 5, u"8", 0x1}, {u"Output", 1, 5, u"0", 0}}},
        {u"Subtract",
         508,
         312,
         {{u"Input 1", 0, 5, u"8", 0x1}, {u"Input 2", 0, 5, u"8", 0x1}, {u"Output", 1, 5, u"0", 0}}},
        {u"Ring Modulator", 461, 317, multiplier},
        {u"Level Adj", 411, 303, multiplier},
        {u"Quantiser",
         503,
         303,
         {{u"Signal In", 0, 5, u"0", 0x1}, {u"Step Size", 0, 5, u"1", 0x1}, {u"Signal Out", 1, 5, u"", 0}}},
    };
    for (const Case& c : cases)
        expectRegisteredModule(c.id, 0x1100, c.nameId, c.groupId, c.pins);
}

// One design holds every module under test, each feeding a recorder whose title is built from the
// module's title. After loading, the test checks the class built for each module, then runs 256
// samples and looks up single recorded values by recorder title and sample time. Levels are a
// tenth of the voltage, so 0.5 is 5 V.
TEST(LogicAndMathDesign, EveryModuleLoadsBuildsAndRuns)
{
    DesignBuilder b;
    MainContainer main(b);
    // Pulses: A high over [64, 128) and from 192; B high throughout; C streams 3 V, then 7 V.
    N* a =
        main.add(b, ScriptedSource::kModuleId, u"A", {{u"Script", u"0:0 64:0.5 128:0 192:0.5"}}).plug(u"Out");
    N* high = main.add(b, ScriptedSource::kModuleId, u"B", {{u"Script", u"0:0.5"}}).plug(u"Out");
    N* c = main.add(b, ScriptedSource::kModuleId, u"C", {{u"Script", u"0:0.3~ 100:0.7~"}}).plug(u"Out");

    for (const char* id : {"AND Gate", "NAND Gate", "NOR Gate", "OR Gate", "XOR Gate"})
    {
        // The gate ends up with three "Input" plugs: the original wired to A, a copy wired to B
        // and a spare with no line. Only the wired ones may become inputs of the DSP object, which
        // InputCount checks further down.
        CatalogueModule g = main.add(b, id, CString(id));
        main.wire(b, a, g.plug(u"Input"));
        main.wire(b, high, g.addCopy(b, u"Input"));
        g.addCopy(b, u"Input"); // the spare the editor keeps
        main.record(b, g.plug(u"Output"), CString(id) + u" out");
    }
    CatalogueModule inverse = main.add(b, "NOT Gate", u"NOT Gate");
    main.wire(b, a, inverse.plug(u"Signal in"));
    main.record(b, inverse.plug(u"Signal Out"), u"NOT Gate out");

    for (const char* id : {"Binary Counter", "Decade Counter"})
    {
        CatalogueModule counter = main.add(b, id, CString(id));
        main.wire(b, a, counter.plug(u"Clock"));
        main.record(b, counter.plug(u"B0"), CString(id) + u" B0");
        main.record(b, counter.plug(u"B1"), CString(id) + u" B1");
    }
    // "Out" duplicates, so each recorder needs its own copy: the original is step 0, and the
    // copies are steps 1 and 2 in the order they are added. The spots below rely on that order.
    for (const char* id : {"Step Counter", "Step Counter2"})
    {
        CatalogueModule counter = main.add(b, id, CString(id));
        main.wire(b, a, counter.plug(u"Clock"));
        main.record(b, counter.plug(u"Out"), CString(id) + u" 0");
        main.record(b, counter.addCopy(b, u"Out"), CString(id) + u" 1");
        main.record(b, counter.addCopy(b, u"Out"), CString(id) + u" 2");
    }
    // Input is held high, so the first clock edge at 64 takes in a high and the second, at 192,
    // moves it on to B1.
    CatalogueModule shift = main.add(b, "Shift Register", u"Shift Register");
    main.wire(b, a, shift.plug(u"Clock"));
    main.wire(b, high, shift.plug(u"Input"));
    main.record(b, shift.plug(u"B1"), u"Shift Register B1");

    // C carries 3 V and then 7 V, both whole volts, so rounding up or down must return them
    // unchanged.
    for (const char* id : {"Ceil", "Floor"})
    {
        CatalogueModule m = main.add(b, id, CString(id));
        main.wire(b, c, m.plug(u"Signal in"));
        main.record(b, m.plug(u"Signal Out"), CString(id) + u" out");
    }
    // Inputs left unconnected take their defaults (8 V).
    for (const char* id : {"Divide", "Multiply", "Subtract", "Ring Modulator"})
        main.record(b, main.add(b, id, CString(id)).plug(u"Output"), CString(id) + u" out");
    CatalogueModule level = main.add(b, "Level Adj", u"Level Adj");
    main.wire(b, c, level.plug(u"Input 1"));
    main.wire(b, high, level.plug(u"Input 2"));
    main.record(b, level.plug(u"Output"), u"Level Adj out");
    CatalogueModule quantiser = main.add(b, "Quantiser", u"Quantiser");
    main.wire(b, c, quantiser.plug(u"Signal In"));
    main.record(b, quantiser.plug(u"Signal Out"), u"Quantiser out");

    // A container's pin comes as a pair: the outer plug sits on the container, the inner one on
    // its IO Mod. Lines inside the container go to the inner plug, and both halves have to be
    // handed to write().
    IoPair out = ioPair(b, main.containerSpare, main.ioSpare, u"Out", 5, 1);
    main.wire(b, level.plug(u"Output"), out.inner);
    // write() adds the IO Mod, numbers the handles and serialises what has been collected so far,
    // so every module and line must have been added before this call.
    ExampleEngine engine(main.write(b, {out.outer}, {out.inner}), 44100.0f, 32);
    ASSERT_TRUE(engine.ok()) << engine.error();
    CContainer* root = engine.design().root.get();

    struct Built
    {
        const char* title;
        // A reference, since type_info cannot be copied; the objects that typeid refers to last
        // until the program ends.
        const std::type_info& type;
    } built[] = {
        {"AND Gate", typeid(ug_logic_AND)},
        {"NAND Gate", typeid(ug_logic_NAND)},
        {"NOR Gate", typeid(ug_logic_NOR)},
        {"OR Gate", typeid(ug_logic_OR)},
        {"XOR Gate", typeid(ug_logic_XOR)},
        {"NOT Gate", typeid(ug_logic_not)},
        {"Binary Counter", typeid(ug_logic_Bin_Count)},
        {"Step Counter", typeid(ug_logic_counter)},
        {"Step Counter2", typeid(ug_logic_counter2)},
        {"Decade Counter", typeid(ug_logic_decade)},
        {"Shift Register", typeid(ug_logic_shift)},
        {"Ceil", typeid(ug_math_ceil)},
        {"Floor", typeid(ug_math_floor)},
        {"Divide", typeid(ug_math_div)},
        {"Multiply", typeid(ug_math_mult)},
        {"Subtract", typeid(ug_math_sub)},
        {"Ring Modulator", typeid(ug_multiplier)},
        {"Level Adj", typeid(ug_multiplier)},
        {"Quantiser", typeid(ug_quantiser)},
    };
    for (const Built& m : built)
    {
        // The null checks are ASSERTs because the line after them dereferences the pointer. typeid
        // compares the exact class, where a dynamic_cast would also accept a class derived from
        // it. Ring Modulator and Level Adj share one class.
        SCOPED_TRACE(m.title);
        CUG* module = findModule(root, CString(m.title));
        ASSERT_NE(module, nullptr);
        ASSERT_NE(module->GetDspObject(), nullptr);
        EXPECT_EQ(typeid(*module->GetDspObject()), m.type);
    }
    // The third, unwired "Input" plug must not be counted.
    auto* gate = dynamic_cast<ug_logic_gate*>(findModule(root, u"AND Gate")->GetDspObject());
    EXPECT_EQ(gate->InputCount(), 2) << "one input per wired copy";
    auto* steps = dynamic_cast<ug_logic_complex*>(findModule(root, u"Step Counter")->GetDspObject());
    EXPECT_EQ(steps->OutputCount(), 3);

    std::vector<float> played;
    engine.run(256, &played);
    // Finds a recorder by title and returns its level at sample t. A missing recorder or a
    // recording that is too short gives -1000, a value no row expects, so the row fails and
    // nothing is read out of bounds.
    auto sample = [&](const char16_t* title, size_t t) -> float
    {
        CUG* r = findModule(root, CString(title));
        auto* rec = r ? dynamic_cast<Recorder*>(r->GetDspObject()) : nullptr;
        EXPECT_NE(rec, nullptr) << CString(title).ToUtf8();
        if (!rec || rec->samples.size() <= t) return -1000.0f;
        return rec->samples[t];
    };
    // Expected values follow from the scripts. At 10 A is low and B high, so XOR gives 0.5; at 70
    // both are high and it gives 0. The binary counter reaches 1 at 64 (B0 high) and 2 at 192 (B0
    // low, B1 high). With both inputs at 8 V, Divide gives 1 V (0.1) and Multiply 64 V (6.4),
    // while Ring Modulator multiplies the levels themselves: 0.8 x 0.8 = 0.64. Level Adj at 150 is
    // 0.7 x 0.5 = 0.35.
    struct Spot
    {
        const char16_t* recorder;
        size_t time;
        float value;
    } spots[] = {
        {u"AND Gate out", 63, 0.0f},
        {u"AND Gate out", 64, 0.5f},
        {u"AND Gate out", 128, 0.0f},
        {u"NAND Gate out", 70, 0.0f},
        {u"NOR Gate out", 10, 0.0f},
        {u"OR Gate out", 10, 0.5f},
        {u"XOR Gate out", 10, 0.5f},
        {u"XOR Gate out", 70, 0.0f},
        {u"NOT Gate out", 10, 0.5f},
        {u"NOT Gate out", 64, 0.0f},
        {u"Binary Counter B0", 64, 0.5f},
        {u"Binary Counter B0", 192, 0.0f},
        {u"Binary Counter B1", 192, 0.5f},
        {u"Decade Counter B1", 64, 0.5f},
        {u"Step Counter 0", 10, 0.5f},
        {u"Step Counter 1", 64, 0.5f},
        {u"Step Counter 2", 192, 0.5f},
        {u"Step Counter2 1", 64, 0.5f},
        {u"Shift Register B1", 192, 0.5f},
        {u"Ceil out", 10, 0.3f},
        {u"Floor out", 150, 0.7f},
        {u"Divide out", 10, 0.1f},
        {u"Multiply out", 10, 6.4f},
        {u"Subtract out", 10, 0.0f},
        {u"Ring Modulator out", 10, 0.64000005f},
        {u"Level Adj out", 150, 0.35f},
        {u"Quantiser out", 150, 0.7f},
    };
    for (const Spot& s : spots)
        EXPECT_EQ(sample(s.recorder, s.time), s.value) << CString(s.recorder).ToUtf8() << " at " << s.time;
    ASSERT_GE(played.size(), size_t(150));
    EXPECT_EQ(played[150], 0.35f) << "the design's output";
}

// Puts four modules beside a "Midi to CV" in a container of their own and counts how many copies
// of each the engine builds over the voices. A copy per voice means that polyphony reached the
// module; a single copy means that it did not.
TEST(LogicAndMathDesign, PolyphonyReachesAMathModuleThroughBothInputsAGateThroughAny)
{
    constexpr int kVoices = 4;
    DesignBuilder b;
    MainContainer main(b);
    // The "Polyphony" text has to agree with kVoices, which the counts below are compared with.
    // These modules are made with catalogueModule and not main.add, because add would make them
    // children of Main instead of Voice.
    CatalogueModule cv =
        catalogueModule(b, "Midi to CV", u"Midi to CV", {{u"Polyphony", u"4"}, {u"Polyphony Reserve", u"0"}});
    CatalogueModule one = catalogueModule(b, "Multiply", u"One polyphonic input");
    CatalogueModule both = catalogueModule(b, "Multiply", u"Two polyphonic inputs");
    // A gate's input copies spread polyphony: one polyphonic input is enough.
    CatalogueModule gate = catalogueModule(b, "AND Gate", u"Gate of a voice");
    CatalogueModule level = catalogueModule(b, ScriptedSource::kModuleId, u"Level", {{u"Script", u"0:0.5"}});
    IoPair voiceMidi = ioPair(b, main.containerSpare, main.ioSpare, u"MIDI In", 2, 0);
    IoPair voiceAudio = ioPair(b, main.containerSpare, main.ioSpare, u"Audio Out", 5, 1);
    N* voiceIo = b.module(main.infos[1], u"IO Mod", {voiceMidi.inner, voiceAudio.inner});
    // "One polyphonic input" gets only the pitch and leaves Input 2 at its default. "Two
    // polyphonic inputs" gets pitch and gate. The AND gate gets the polyphonic gate on its first
    // input and the constant "Level" source on the copy.
    std::vector<N*> voiceChildren{voiceIo,
                                  cv.module,
                                  one.module,
                                  both.module,
                                  b.line(voiceMidi.inner, cv.plug(u"MIDI In")),
                                  b.line(cv.plug(u"Pitch"), one.plug(u"Input 1")),
                                  b.line(cv.plug(u"Pitch"), both.plug(u"Input 1")),
                                  b.line(cv.plug(u"Gate"), both.plug(u"Input 2")),
                                  b.line(both.plug(u"Output"), voiceAudio.inner),
                                  gate.module,
                                  level.module,
                                  b.line(cv.plug(u"Gate"), gate.plug(u"Input")),
                                  b.line(level.plug(u"Out"), gate.addCopy(b, u"Input"))};
    N* voice = b.container(main.infos[0], u"Voice", {voiceMidi.outer, voiceAudio.outer}, voiceChildren);
    // write() numbers only Main's direct children, Main and Root, so the contents of Voice need
    // their handles here. Starting at 6001 keeps these 13 clear of the handles write() gives out
    // from 5001.
    int32_t handle = 6001;
    for (N* n : voiceChildren)
        n->handle = handle++;
    voice->handle = handle++;
    // main.add would have registered these module infos; for modules made directly it has to be
    // done by hand, or the design would be written without them.
    for (N* info : {cv.info, one.info, both.info, gate.info, level.info})
        main.infos.push_back(info);
    main.children.push_back(voice);

    CatalogueModule combiner = main.add(b, "Voice Combiner", u"Voice Combiner");
    IoPair out = ioPair(b, main.containerSpare, main.ioSpare, u"Out", 5, 1);
    IoPair midi = ioPair(b, main.containerSpare, main.ioSpare, u"MIDI In", 2, 0);
    // MIDI enters Main and goes on to Voice; the voices' audio passes through the Voice Combiner
    // to Main's output.
    main.wire(b, midi.inner, voiceMidi.outer);
    main.wire(b, voiceAudio.outer, combiner.plug(u"In"));
    main.wire(b, combiner.plug(u"Out"), out.inner);
    ExampleEngine engine(main.write(b, {out.outer, midi.outer}, {out.inner, midi.inner}), 44100.0f, 64);
    ASSERT_TRUE(engine.ok()) << engine.error();
    ug_container* voices = engine.voiceContainer();
    ASSERT_NE(voices, nullptr);
    ASSERT_EQ(voices->GetVoiceCount(), kVoices);

    CContainer* root = engine.design().root.get();
    // Walks the module list of every voice and counts the runtime modules that point back to the
    // document module with this title. The flag returned is that of the last copy found, and stays
    // false when there is none.
    auto copies = [&](const char16_t* title)
    {
        const CUG* document = findModule(root, CString(title));
        int n = 0;
        bool polyphonic = false;
        for (int v = 0; v < voices->GetVoiceCount(); ++v)
            for (ug_base* m : voices->GetVoice(v)->modules)
                if (m->documentObject == document)
                {
                    ++n;
                    polyphonic = (m->flags & UGF_POLYPHONIC) != 0;
                }
        return std::pair{n, polyphonic};
    };
    // Multiply with one polyphonic input stays a single, monophonic module, and with two it gets
    // one copy per voice. The gate needs only one, and the constant source feeding it is not made
    // polyphonic in turn.
    EXPECT_EQ(copies(u"One polyphonic input"), std::pair(1, false));
    EXPECT_EQ(copies(u"Two polyphonic inputs"), std::pair(kVoices, true));
    EXPECT_EQ(copies(u"Gate of a voice"), std::pair(kVoices, true));
    EXPECT_EQ(copies(u"Level"), std::pair(1, false));

    // A note plays through the polyphonic product (its gate times its pitch).
    engine.midi(0, {0x90, 69, 100});
    std::vector<float> played;
    engine.run(1024, &played);
    // No note-off is sent, so gate and pitch still hold at the last sample. If either failed to
    // arrive, the product would be zero.
    EXPECT_NE(played.back(), 0.0f);
}
} // namespace
} // namespace ks::test
