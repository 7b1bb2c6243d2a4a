// Module XML read into catalogue records: what each element and attribute gives, with its defaults,
// the name tables, the flags, and every message a faulty description shows, in order.
#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info3.h"
#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Small XML plugin lists go through ModuleRegistry::RegisterModuleXml, and the messages shown and
// the records left behind are compared with a table. rows() holds that table: the XML, the exact
// messages in order, and a check that looks into the registry. The test at the end walks it with a
// new registry and a new message capture per row, so nothing a row registers can affect the next.
// It compares the messages first and then runs the check, which fetches its record by id and
// mostly hands the pin maps to expectPins. The path here is what the records and messages are
// expected to carry.
const CString kPath = u"/lib/x.ksm";

// Looks the id up and narrows the result to the XML-described record class. A record of another
// class gives null, as does a null result of the lookup.
Module_Info3* record(ModuleRegistry& registry, const char16_t* id)
{
    return dynamic_cast<Module_Info3*>(registry.FindById(id));
}

// Filled by position, so the order of the members is part of every expectation row. A row for an
// ordinary pin stops after the flags and takes the two defaults below; a parameter pin adds its id
// and field, as in {1, 0, 6, u"", f, 0, 5}.
struct PinExpect
{
    int32_t id;
    // 0 for an input, which is also what a pin without a direction attribute gets, and 1 for
    // direction="out".
    int32_t direction;
    // The number of the datatype name: in the rows below text gives 1, bool 4, float 6, int 8 and
    // blob 10, while a pin at audio rate gives 5 whatever it declares.
    int32_t datatype;
    const char16_t* defaultValue;
    // Compared as a whole word, not as a mask, so an extra bit fails the row just as a missing one
    // does.
    uint32_t flags;
    // -1 stands for a pin that follows no parameter; 0 is a valid parameter id and can't serve for
    // that.
    int32_t parameterId = -1;
    int32_t parameterField = 0;
};

// Compares a whole pin map. The equal sizes and the lookup of each expected id together prove that
// the map holds exactly these pins, provided the ids in the expectation differ from one another.
void expectPins(const Module_Info::PinMap& pins, const std::vector<PinExpect>& expected)
{
    // A fatal assertion leaves this helper alone, not the calling check, so checks that go on
    // afterwards still run.
    ASSERT_EQ(pins.size(), expected.size());
    for (const PinExpect& e : expected)
    {
        // Adds the pin id to any failure below, since all the pins share the same comparison
        // lines.
        SCOPED_TRACE(e.id);
        auto it = pins.find(e.id);
        ASSERT_NE(it, pins.end());
        const InterfaceObject& pin = *it->second;
        EXPECT_EQ(pin.GetId(), e.id);
        EXPECT_EQ(pin.GetDirection(), e.direction);
        EXPECT_EQ(pin.GetDatatype(), e.datatype);
        EXPECT_EQ(pin.GetDefault(), CString(e.defaultValue));
        EXPECT_EQ(pin.GetFlags(), e.flags);
        EXPECT_EQ(pin.GetParameterId(), e.parameterId);
        EXPECT_EQ(pin.GetParameterField(), e.parameterField);
    }
}

// One case of the table: the XML that goes in, and the two things that must come out, messages and
// records.
struct Row
{
    const char* name;
    std::string plugins; // the children of <PluginList>
    // The full list in the order shown. An empty list therefore demands silence, and a message too
    // many fails the row.
    std::vector<std::u16string> messages;
    // Gets the registry as an argument, so the lambdas capture nothing and can live in a static
    // table.
    std::function<void(ModuleRegistry&)> check;
};

// The table is built on the first call and kept for the rest of the program, which lets it be
// returned by reference. A row is independent of its neighbours, so rows can be added or moved
// freely.
const std::vector<Row>& rows()
{
    static const std::vector<Row> table = {
        {"record fields come from the Plugin element",
         R"(<Plugin id="M" name="Name" category="Cat" helpUrl="help.htm" graphicsApi="HWND"/>)",
         {},
         [](ModuleRegistry& r)
         {
             Module_Info3* m = record(r, u"M");
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->GetName(), CString(u"Name"));
             EXPECT_EQ(m->GetGroupName(), CString(u"Cat"));
             EXPECT_EQ(m->GetHelpText(), CString(u"help.htm"));
             EXPECT_EQ(m->GetFlags(), 0x100) << "structure view only: not built-in, visible";
             EXPECT_EQ(m->GetModuleFlags(), 0);
             EXPECT_EQ(m->GetGraphicsApi(), Module_Info3::kGraphicsWindow);
             EXPECT_EQ(m->GetSdkKind(), 2);
             // The path given at registration becomes the library path, while the file name stays
             // empty.
             EXPECT_EQ(m->GetLibraryPath(), kPath);
             EXPECT_TRUE(m->GetFileName().IsEmpty());
             EXPECT_TRUE(m->IsRegistered());
             EXPECT_EQ(m->GetDocumentFactory(), &ks::makeGuiSideDocumentObject);
             // The element has neither an Audio nor a GUI section, so neither side counts as
             // described.
             EXPECT_FALSE(m->ArePinsFilled());
             EXPECT_FALSE(m->AreGuiPinsFilled());
         }},
        {"a Plugin without id or name is registered under the placeholder id",
         R"(<Plugin category="Cat"/>)",
         {},
         [](ModuleRegistry& r)
         {
             Module_Info3* m = record(r, u"<!!!BLANK-ID!!!>");
             ASSERT_NE(m, nullptr);
             // The name falls back to the same placeholder, so a record without either attribute
             // still has a text to show.
             EXPECT_EQ(m->GetName(), CString(u"<!!!BLANK-ID!!!>"));
         }},
        {"graphicsApi: none, the two known names and an unknown one",
         R"(<Plugin id="absent"/><Plugin id="none" graphicsApi="none"/><Plugin id="hwnd" graphicsApi="HWND"/>
            <Plugin id="comp" graphicsApi="composited"/><Plugin id="other" graphicsApi="GDI"/>)",
         {},
         [](ModuleRegistry& r)
         {
             // The API number alone doesn't decide visibility: the unknown name GDI gives 0 just
             // as an absent attribute and "none" do, yet its module counts as visible. No message
             // is expected for it either.
             const struct
             {
                 const char16_t* id;
                 int32_t api;
                 bool nonVisible;
             } expected[] = {{u"absent", 0, true},
                             {u"none", 0, true},
                             {u"hwnd", 1, false},
                             {u"comp", 2, false},
                             {u"other", 0, false}};
             for (const auto& e : expected)
             {
                 SCOPED_TRACE(CString(e.id).ToUtf8());
                 Module_Info3* m = record(r, e.id);
                 ASSERT_NE(m, nullptr);
                 EXPECT_EQ(m->GetGraphicsApi(), e.api);
                 EXPECT_EQ(m->IsNonVisible(), e.nonVisible);
             }
         }},
        {"boolean attributes count only when exactly true",
         R"(<Plugin id="capital" graphicsApi="HWND" polyphonicSource="True" cloned="1"/>
            <Plugin id="all" graphicsApi="HWND" polyphonicSource="true" polyphonicAggregator="true"
                    cloned="true" voiceMonitorIgnore="true"/>)",
         {},
         [](ModuleRegistry& r)
         {
             // "True" and "1" are not the exact text "true", so the record keeps the plain 0x100
             // of a visible module and no module flags.
             EXPECT_EQ(record(r, u"capital")->GetFlags(), 0x100);
             EXPECT_EQ(record(r, u"capital")->GetModuleFlags(), 0);
             // The four attributes act on two separate words. Here 0x160 is the 0x100 from above
             // with 0x40 and 0x20 added, and the module flags add up to 0x100066.
             EXPECT_EQ(record(r, u"all")->GetFlags(), 0x160);
             EXPECT_EQ(record(r, u"all")->GetModuleFlags(), 0x24 | 0x40 | 0x100000 | 0x2);
         }},
        {"parameter fields, flags and the automation key",
         R"(<Plugin id="M"><Parameters>
              <Parameter id="3" name="Level" metadata="0,10" default="5" datatype="int" automation="CC"
                         private="true" ignorePatchChange="true" isFilename="true" isPolyphonicGate="true"/>
              <Parameter id="4" persistant="false" automation="Voice/Active"/>
              <Parameter id="5" datatype="enum" persistant="False"/>
            </Parameters></Plugin>)",
         {},
         [](ModuleRegistry& r)
         {
             Module_Info3* m = record(r, u"M");
             // The count is checked first, fatally, because the lookups below are dereferenced
             // directly.
             ASSERT_EQ(m->GetParameters().size(), 3u);
             const ParameterRecord* p = m->FindParameter(3);
             EXPECT_EQ(p->name, CString(u"Level"));
             EXPECT_EQ(p->metadata, CString(u"0,10"));
             EXPECT_EQ(p->defaultValue, CString(u"5"));
             EXPECT_EQ(p->datatype, 8);
             // The automation key has the controller type in its top byte, 0x02 for CC. Comparing
             // as unsigned makes keys with the top bit set, such as 0xFF000000 below, match
             // whatever the sign of the field's type.
             EXPECT_EQ(uint32_t(p->automation), 0x02000000u);
             // 0x1000000 marks the parameter persistent and is there without being asked for; the
             // other four bits come from the four attributes set to "true". Together they make
             // 0x1820012.
             EXPECT_EQ(p->flags, 0x1000000 | 0x20000 | 0x2 | 0x10 | 0x800000);
             p = m->FindParameter(4);
             EXPECT_EQ(p->datatype, 6) << "no datatype: float";
             EXPECT_EQ(uint32_t(p->automation), 0x19000000u);
             EXPECT_EQ(p->flags, 0) << "persistant=\"false\" clears the persistent flag";
             p = m->FindParameter(5);
             EXPECT_EQ(p->datatype, 0);
             EXPECT_EQ(uint32_t(p->automation), 0xFF000000u) << "no automation: 0xFF in the top byte";
             // "False" with a capital is not the exact text "false", so the parameter stays
             // persistent.
             EXPECT_EQ(p->flags, 0x1000000);
         }},
        {"unknown automation and datatype names: both messages, then the defaults",
         R"(<Plugin id="M"><Parameters><Parameter id="1" datatype="double" automation="Wheel"/></Parameters></Plugin>)",
         {u"ERROR. module XML file (/lib/x.ksm): pin id 1 unknown automation type.",
          u"ERROR. module XML file (/lib/x.ksm): parameter id 1 unknown datatype."},
         [](ModuleRegistry& r)
         {
             // The automation name is reported before the datatype although the XML gives them the
             // other way round, so the order follows the reader and not the text. Neither error
             // drops the parameter.
             const ParameterRecord* p = record(r, u"M")->FindParameter(1);
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(p->datatype, 6);
             EXPECT_EQ(uint32_t(p->automation), 0xFF000000u);
         }},
        {"a polyphonic parameter without ignorePatchChange is reported and kept",
         R"(<Plugin id="M" name="Poly"><Parameters><Parameter id="2" isPolyphonic="true"/></Parameters></Plugin>)",
         {u"ERROR. 'Poly' module XML file: pin id 2 - Polyphonic parameters need ignorePatchChange=true"},
         [](ModuleRegistry& r)
         {
             const ParameterRecord* p = record(r, u"M")->FindParameter(2);
             ASSERT_NE(p, nullptr);
             // The polyphonic bit 0x400000 is set in spite of the report, beside the default
             // persistent bit.
             EXPECT_EQ(p->flags, 0x1000000 | 0x400000);
         }},
        {"a parameter id used twice keeps the first, across Parameters elements",
         R"(<Plugin id="M"><Parameters><Parameter id="1" name="first"/></Parameters>
                          <Parameters><Parameter id="1" name="second"/><Parameter id="2"/></Parameters></Plugin>)",
         {u"ERROR. module XML file: parameter id 1 used twice."},
         [](ModuleRegistry& r)
         {
             Module_Info3* m = record(r, u"M");
             // Three Parameter elements leave two records. The refused duplicate doesn't end the
             // reading of its section, since id 2 stands after it and is still taken.
             EXPECT_EQ(m->GetParameters().size(), 2u);
             EXPECT_EQ(m->FindParameter(1)->name, CString(u"first"));
         }},
        {"DSP pins: audio rate, defaults in volts, directions, flags, metadata",
         R"(<Plugin id="M"><Audio>
              <Pin id="0" name="In" rate="audio" datatype="float" default="0.5" linearInput="true"/>
              <Pin id="1" name="Out" rate="audio" datatype="float" direction="out"/>
              <Pin id="2" name="Flags" datatype="text" metadata="wav" notes="n" private="true" autoRename="true"
                   isFilename="true" ignorePatchChange="true" autoDuplicate="true" isMinimised="true"
                   isPolyphonic="true" autoConfigureParameter="true" noAutomation="true" linearInput="TRUE"/>
              <Pin id="3" name="In 2" rate="audio" datatype="float"/>
              <Pin id="4" name="Count" datatype="int" default="7" direction="in"/>
            </Audio></Plugin>)",
         {},
         [](ModuleRegistry& r)
         {
             Module_Info3* m = record(r, u"M");
             EXPECT_TRUE(m->ArePinsFilled());
             EXPECT_FALSE(m->AreGuiPinsFilled());
             // 0x80 is the panel flag that a GUI section brings, as the GUI pin row further down
             // shows; an Audio section must leave it off.
             EXPECT_EQ(m->GetFlags() & 0x80, 0);
             // An audio default is scaled by ten into volts, so 0.5 becomes "5", while the int
             // default 7 stays as written. Audio inputs carry 0x1, or 0x200 in its place with
             // linearInput, and the audio output carries neither. Pin 2 has one bit for each of
             // its nine attributes set to "true"; "TRUE" on linearInput adds nothing.
             expectPins(
                 m->GetDspPins(),
                 {{0, 0, 5, u"5", 0x200},
                  {1, 1, 5, u"", 0},
                  {2, 0, 1, u"", 0x100 | 0x4 | 0x10 | 0x2 | 0x8 | 0x40000 | 0x400000 | 0x800000 | 0x2000},
                  {3, 0, 5, u"", 0x1},
                  {4, 0, 8, u"7", 0}});
             EXPECT_EQ(m->FindDspPin(2)->GetMetadata(), CString(u"wav"));
             EXPECT_EQ(m->FindDspPin(0)->GetName(), CString(u"In"));
         }},
        {"audio rate on a pin not declared float: reported, still audio",
         R"(<Plugin id="M"><Audio><Pin id="0" rate="audio" datatype="int" default="0.25"/>
                              <Pin id="1" rate="audio"/></Audio></Plugin>)",
         {u"ERROR. module XML file (/lib/x.ksm): pin id 0 audio-rate not supported.",
          u"ERROR. module XML file (/lib/x.ksm): pin id 1 audio-rate not supported."},
         [](ModuleRegistry& r) {
             // Pin 1 shows that leaving the datatype out is not the same as declaring float: it is
             // reported too. Both pins still become audio inputs, and the default is scaled as
             // usual, 0.25 to "2.5".
             expectPins(record(r, u"M")->GetDspPins(), {{0, 0, 5, u"2.5", 0x1}, {1, 0, 5, u"", 0x1}});
         }},
        {"an unknown pin datatype is reported and read as float",
         R"(<Plugin id="M"><Audio><Pin id="6" datatype="Float"/></Audio></Plugin>)",
         {u"ERROR. module XML file (/lib/x.ksm): pin id 6 unknown datatype."},
         [](ModuleRegistry& r) {
             // Datatype names are case-sensitive: "Float" is unknown, and the pin falls back to 6,
             // the number of "float".
             expectPins(record(r, u"M")->GetDspPins(), {{6, 0, 6, u"", 0}});
         }},
        {"a default on an output pin is reported and kept",
         R"(<Plugin id="M"><Audio><Pin id="0" direction="out" default="1"/></Audio></Plugin>)",
         {u"module data: default not supported on output pin"},
         [](ModuleRegistry& r) {
             // The default is stored although it was reported, and the pin remains an output.
             expectPins(record(r, u"M")->GetDspPins(), {{0, 1, 6, u"1", 0}});
         }},
        {"GUI pins: the GUI-pin flag, the panel flag of the module",
         R"(<Plugin id="M" graphicsApi="HWND"><GUI><Pin id="0" name="G" datatype="bool"/></GUI></Plugin>)",
         {},
         [](ModuleRegistry& r)
         {
             Module_Info3* m = record(r, u"M");
             EXPECT_TRUE(m->AreGuiPinsFilled());
             EXPECT_FALSE(m->ArePinsFilled());
             // 0x180 is the 0x100 of a visible module plus the panel flag 0x80.
             EXPECT_EQ(m->GetFlags(), 0x180);
             // 0x400 marks the GUI side; DSP pins in the other rows don't have it.
             expectPins(m->GetGuiPins(), {{0, 0, 4, u"", 0x400}});
         }},
        {"parameter pins: the field table, an unknown field",
         R"(<Plugin id="M"><Parameters><Parameter id="0"/></Parameters><GUI>
              <Pin id="0" parameterId="0"/>
              <Pin id="1" parameterId="0" parameterField="RangeMinimum"/>
              <Pin id="2" parameterId="0" parameterField="Normalized"/>
              <Pin id="3" parameterId="0" parameterField="Bogus"/>
              <Pin id="4" parameterId="0" parameterField="Automation Sysex"/>
            </GUI></Plugin>)",
         {u"ERROR. module XML file (/lib/x.ksm): pin id 3 unknown Parameter Field ID."},
         [](ModuleRegistry& r)
         {
             // The GUI bit, the parameter pin bit 0x10000, and 0x100, which comes with parameterId
             // although no pin here says private.
             const uint32_t f = 0x400 | 0x10000 | 0x100;
             // An absent parameterField and the unknown "Bogus" both end as field 0, so the
             // message is the one thing that tells them apart. Names may contain a space, as the
             // one for field 12 does.
             expectPins(record(r, u"M")->GetGuiPins(), {{0, 0, 6, u"", f, 0, 0},
                                                        {1, 0, 6, u"", f, 0, 5},
                                                        {2, 0, 6, u"", f, 0, 15},
                                                        {3, 0, 6, u"", f, 0, 0},
                                                        {4, 0, 6, u"", f, 0, 12}});
         }},
        {"host connections: the datatype a control needs, id 13 needs none, an unknown name",
         R"(<Plugin id="M"><GUI>
              <Pin id="0" hostConnect="ProgramName" datatype="float"/>
              <Pin id="1" hostConnect="ProgramName" datatype="text"/>
              <Pin id="2" hostConnect="XXXXXXXXXX" datatype="blob"/>
              <Pin id="3" hostConnect="Program" datatype="int"/>
              <Pin id="4" hostConnect="Voice/Pitch"/>
              <Pin id="5" hostConnect="Nope" datatype="text"/>
            </GUI></Plugin>)",
         {u"ERROR. module XML file (/lib/x.ksm): pin id 0 Parameter Field ID wrong datatype.",
          u"ERROR. module XML: parameter id 'Nope' unknown HOST CONTROL."},
         [](ModuleRegistry& r)
         {
             Module_Info3* m = record(r, u"M");
             // A host connection adds 0x200000 in place of the parameter pin bit, and again 0x100
             // without private being given.
             const uint32_t f = 0x400 | 0x200000 | 0x100;
             // Neither error changes the pin: pin 0 keeps the declared float although ProgramName
             // needs text, and pin 5 keeps the host connection bit although its name is unknown.
             expectPins(m->GetGuiPins(), {{0, 0, 6, u"", f},
                                          {1, 0, 1, u"", f},
                                          {2, 0, 10, u"", f},
                                          {3, 0, 8, u"", f},
                                          {4, 0, 6, u"", f},
                                          {5, 0, 1, u"", f}});
             // The connection is kept as the text from the XML.
             EXPECT_EQ(m->FindGuiPin(3)->GetHostConnect(), CString(u"Program"));
         }},
        {"isParameter and automation on a pin are reported; only parameterId makes a parameter pin",
         R"(<Plugin id="M"><Audio><Pin id="0" isParameter="true" automation="CC"/></Audio></Plugin>)",
         {u"'isParameter' not allowed in pin XML", u"'automation' not allowed in pin XML"},
         [](ModuleRegistry& r) {
             // Both attributes are ignored after their message, so the flags stay 0 and the
             // parameter id stays -1.
             expectPins(record(r, u"M")->GetDspPins(), {{0, 0, 6, u"", 0}});
         }},
        {"pins inside nested groups land in the section's map; other children are passed over",
         R"(<Plugin id="M"><Audio><Pin id="0"/><Group name="g"><Pin id="1"/><Group><Pin id="2"/></Group></Group>
              <Other><Pin id="9"/></Other><!-- <Pin id="8"/> --></Audio></Plugin>)",
         {},
         [](ModuleRegistry& r) {
             // Groups are flattened at any depth shown, with or without a name. Pin 9 is missing
             // because its parent isn't a group, and pin 8 because it is inside an XML comment.
             expectPins(record(r, u"M")->GetDspPins(),
                        {{0, 0, 6, u"", 0}, {1, 0, 6, u"", 0}, {2, 0, 6, u"", 0}});
         }},
        {"a pin id used twice keeps the first",
         R"(<Plugin id="M"><Audio><Pin id="3" name="first"/><Group><Pin id="3" name="second"/></Group></Audio></Plugin>)",
         {u"ERROR. module XML file: pin id 3 used twice."},
         [](ModuleRegistry& r)
         {
             Module_Info3* m = record(r, u"M");
             // The second pin sits in a nested group, so this also shows that a group has no id
             // space of its own.
             ASSERT_EQ(m->GetDspPins().size(), 1u);
             EXPECT_EQ(m->FindDspPin(3)->GetName(), CString(u"first"));
         }},
        {"checks of parameter pins, in order, each keeping the pin",
         R"(<Plugin id="M" name="Checks"><Parameters><Parameter id="0"/></Parameters>
              <GUI><Pin id="0" direction="out" parameterId="0"/></GUI>
              <Audio>
                <Pin id="0" parameterId="0" parameterField="ShortName"/>
                <Pin id="1" parameterId="7"/>
                <Pin id="2" parameterId="0" autoDuplicate="true"/>
                <Pin id="3" parameterId="9" parameterField="Grab" autoDuplicate="true"/>
              </Audio></Plugin>)",
         {u"ERROR. 'Checks' module XML file: pin id 0 - parameterField not supported on Audio (DSP) pins",
          u"ERROR. 'Checks' module XML file: pin id 1 - parameter:7 not defined",
          u"ERROR. 'Checks' module XML file: pin id 2 - can't have both 'autoDuplicate' and 'parameterId'",
          u"ERROR. 'Checks' module XML file: pin id 3 - parameterField not supported on Audio (DSP) pins",
          u"ERROR. 'Checks' module XML file: pin id 3 - parameter:9 not defined",
          u"ERROR. 'Checks' module XML file: pin id 3 - can't have both 'autoDuplicate' and 'parameterId'",
          u"ERROR. 'Checks' module XML file: pin id 0 - Can't have isParameter on output Gui Pin."},
         [](ModuleRegistry& r)
         {
             Module_Info3* m = record(r, u"M");
             // DSP pins are checked before GUI pins although the GUI section comes first in the
             // XML, which is why the message for GUI pin 0 is last. Within a pin the order is
             // field, missing parameter, autoDuplicate, as pin 3 shows by failing all three.
             EXPECT_EQ(m->GetDspPins().size(), 4u);
             EXPECT_EQ(m->GetGuiPins().size(), 1u);
         }},
        {"parameters are read before pins, wherever they stand",
         R"(<Plugin id="M"><Audio><Pin id="0" parameterId="5"/></Audio><Parameters><Parameter id="5"/></Parameters></Plugin>)",
         {},
         [](ModuleRegistry& r) {
             // Were the pins checked before the parameters were read, parameter 5 would be
             // reported as not defined. 0x10100 is the parameter pin bit with 0x100.
             expectPins(record(r, u"M")->GetDspPins(), {{0, 0, 6, u"", 0x10100, 5, 0}});
         }},
        {"a second section of one side is refused",
         R"(<Plugin id="M"><Audio><Pin id="0"/></Audio><Audio><Pin id="1"/></Audio></Plugin>)",
         {u"Module FOUND TWICE!, only one loaded\n/lib/x.ksm\n/lib/x.ksm"},
         [](ModuleRegistry& r) {
             // The second section is refused as a whole, so pin 1 doesn't appear. The message
             // names the same path twice because both sections come from one description.
             expectPins(record(r, u"M")->GetDspPins(), {{0, 0, 6, u"", 0}});
         }},
    };
    return table;
}
} // namespace

TEST(ModuleXml, EachElementAndAttributeAndEveryMessage)
{
    for (const Row& row : rows())
    {
        SCOPED_TRACE(row.name);
        // The registry is new for each row; many rows reuse the id M, which would otherwise clash.
        ModuleRegistry registry;
        // Has to be in place before the XML is registered, because the messages are shown during
        // that call.
        ks::MessageCapture capture;
        // Adds the declaration and root element that the rows leave out.
        const std::string xml = "<?xml version=\"1.0\"?>\n<PluginList>" + row.plugins + "</PluginList>";
        registry.RegisterModuleXml(kPath, CString::FromUtf8(xml).str());
        const std::vector<ks::ShownMessage> shown = capture.messages();
        std::vector<std::u16string> texts;
        for (const ks::ShownMessage& m : shown)
            texts.push_back(m.text.str());
        // Not fatal, so the record check below still runs and reports when the messages differ.
        EXPECT_EQ(texts, row.messages);
        // The description's own messages carry the error icon; the loader's duplicate message none.
        for (const ks::ShownMessage& m : shown)
            EXPECT_EQ(m.type, m.text.Find(u"FOUND TWICE") >= 0 ? unsigned(MB_OK) : unsigned(MB_ICONERROR))
                << m.text.ToUtf8();
        row.check(registry);
    }
}
