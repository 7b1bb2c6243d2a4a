// The self-drawing panel controls in the in-memory back end: the envelope editor, the spectrum
// display, the keyboard and the console, painted (and saved as PNG files to look at), and driven by
// input injected into their windows.
#include "../drawing/DrawingKit.h"
#include "GuiKit.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/ClassRegistrations.h"
#include "document/ExpressionEvaluator.h"
#include "document/IPlug.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/ug_base.h"
#include "gui/ContextMenuBuilder.h"
#include "gui/EditableLabels.h"
#include "panel/Ctl_Env_Edit.h"
#include "panel/Ctl_FreqAn.h"
#include "panel/Ctl_Keyboard.h"
#include "panel/Ctl_WaveShape.h"
#include "panel/Ctl_tty.h"

#include <cmath>
#include <limits>
#include <memory>

using namespace ks::test;

namespace
{
// The editor's window: 300 x 100 (100 pixels a second at the first span of 3 s) at (20, 20) of the
// panel.
constexpr int kSelfDrawnX = 20, kSelfDrawnY = 20, kSelfDrawnW = 300, kSelfDrawnH = 100;
// Background of the test canvases: pixels that a control leaves alone stay apart from the greens
// and the white it draws with.
constexpr COLORREF kSelfDrawnBlack = RGB(0, 0, 0);

/// A document module of the catalogue's `id` (its plugs made), as class T.
template <class T> std::unique_ptr<T> catalogueControl(const char16_t* id)
{
    // Runs on each call, before the record is asked for an object, so that the document classes
    // are registered whichever test comes first.
    ks::registerDocumentSide();
    Module_Info* info = ModuleRegistry::Instance().FindById(CString(id));
    EXPECT_NE(info, nullptr);
    // An unknown id leaves this null, and the function then returns null after the failed
    // expectation; callers assert on the result before using it.
    std::unique_ptr<CDocOb> made(info ? info->CreateDocumentObject() : nullptr);
    T* typed = dynamic_cast<T*>(made.get());
    EXPECT_NE(typed, nullptr) << "the catalogue's document class";
    // Ownership moves only when the cast succeeds. An object of another class stays with `made`
    // and is deleted here, and a matching one is not deleted twice.
    if (typed) made.release();
    return std::unique_ptr<T>(typed);
}

/// The module's DSP object, made from its catalogue record and not run; the module forgets it
/// before it goes.
class IdleDsp
{
public:
    // Declare this after the module in a test: locals die in reverse order, and the destructor
    // still needs the module.
    explicit IdleDsp(CUG& module) : module_(module), dsp_(module.GetModuleInfo()->CreateDspObject())
    {
        // The module receives a plain pointer; this object keeps the ownership.
        module_.SetDspObject(dsp_.get());
    }
    // The body runs before the members are destroyed, so the module drops its pointer while the
    // DSP object still exists.
    ~IdleDsp() { module_.ClearDspObject(); }
    // A copy would clear the module's DSP object when it died, under the one still in use.
    IdleDsp(const IdleDsp&) = delete;
    IdleDsp& operator=(const IdleDsp&) = delete;

private:
    CUG& module_;
    std::unique_ptr<ug_base> dsp_;
};

// Writes the canvas to the test's temporary directory. A failed write fails the test with the
// error text, but the picture itself is not compared with anything.
void savePicture(const Canvas& canvas, const std::string& name)
{
    std::string error;
    EXPECT_TRUE(canvas.bitmap.SavePng(::testing::TempDir() + name, error)) << error;
}

// Places a control in a real window of the in-memory screen and drives it with the mouse. Tests
// give positions in the control's own pixels, and the helpers turn them into screen points.
class SelfDrawnWindows : public PanelTest
{
protected:
    /// The control's window in a holder on the panel, opened.
    CVisualOb* place(hasOwnerDrawn& owner, int width = kSelfDrawnW, int height = kSelfDrawnH)
    {
        // The holder is 10 pixels larger than the control in both directions, so the control fits
        // with a margin at its right and bottom.
        TestNode* holder = child(
            "holder", CRect(kSelfDrawnX, kSelfDrawnY, kSelfDrawnX + width + 10, kSelfDrawnY + height + 10));
        CVisualOb* host = owner.CreateVisual(holder, nullptr);
        host->SetRect(CRect(0, 0, width, height));
        host->Open();
        screen.Pump();
        return host;
    }
    // Screen points of window points.
    int wx(int x) const { return sx(kSelfDrawnX + x); }
    // The control's place on the panel is added first, then the panel's place on the screen:
    // window point 10 is panel point 30.
    int wy(int y) const { return sy(kSelfDrawnY + y); }
    // Leaves the button down after the last move so that a test can look at the state in mid-drag;
    // release() has to follow.
    void drag(CPoint from, std::initializer_list<CPoint> through)
    {
        screen.MouseDown(wx(from.x), wy(from.y));
        for (const CPoint& p : through)
            screen.MouseMove(wx(p.x), wy(p.y));
    }
    void release(CPoint at) { screen.MouseUp(wx(at.x), wy(at.y)); }
};

/// The ids and texts of a context menu.
class SelfDrawnMenu : public IContextMenuBuilder
{
public:
    // No menu is shown; the builder only records what is added to it.
    void BuildAndTrack(int, int, CWnd*) override {}
    void AddItem(CVisualOb*, int32_t id, const CString& text, int32_t, int32_t kind) override
    {
        // An entry reads like "35059 Sustain Seg checked", the last word present only for checked
        // entries.
        items.push_back(std::to_string(id) + " " + text.ToUtf8() + (kind == kChecked ? " checked" : ""));
    }
    void AddItemWithId(CVisualOb* target, int32_t id, const CString& text, int32_t group,
                       int32_t kind) override
    {
        // Both ways of adding an entry leave the same record, so a test does not depend on which
        // one the control uses.
        AddItem(target, id, text, group, kind);
    }
    void AddPopup(HMENU, const CString&, int32_t) override {}
    std::vector<std::string> items;
};

/// The module's editable parameter `name` (null when it has none).
generic_parameter* parameterOf(CUG& module, const char16_t* name)
{
    // The iterator is freed on return, but the parameter found is not handed over: callers must
    // not delete it. The first match wins, and null items are skipped.
    std::unique_ptr<GenericIterator<generic_parameter>> it(module.CreateParameterIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (generic_parameter* p = it->CurrentItem(); p && p->GetName() == CString(name)) return p;
    return nullptr;
}

// The assertion leaves just this helper, so after an unknown name the calling test is marked
// failed but carries on.
void setParameter(CUG& module, const char16_t* name, const char16_t* text)
{
    generic_parameter* p = parameterOf(module, name);
    ASSERT_NE(p, nullptr) << CString(name).ToUtf8();
    p->SetValueText(CString(text));
}

CString parameterText(CUG& module, const char16_t* name)
{
    generic_parameter* p = parameterOf(module, name);
    EXPECT_NE(p, nullptr) << CString(name).ToUtf8();
    // An unknown name fails the expectation and reads as an empty text, so no null pointer is
    // followed.
    return p ? p->GetValueText() : CString();
}

// Copies the records before giving the table back, since it must not be read after Release. With
// no table sent the result is empty, which the callers' size checks catch.
std::vector<ks::EnvelopeSegmentRecord> newestTable(Ctl_Env_Edit& edit)
{
    ks::ug_env_seg_pointer* newest = edit.SegmentArrays().TakeNewest();
    if (!newest) return {};
    std::vector<ks::EnvelopeSegmentRecord> records = newest->records;
    ks::EnvelopeSegmentArrays::Release(newest);
    return records;
}
} // namespace

// ---- Envelope editor ------------------------------------------------------------------------------

TEST(EnvelopeEditor, TextBecomesTheSegmentTableAndIsWrittenBackWithSixDecimals)
{
    struct Case
    {
        const char* name;
        const char16_t* text;
        // Level, rate and kind of each segment. The rate is the level change divided by the time
        // since the previous point, starting from (0, 0).
        std::vector<ks::EnvelopeSegmentRecord> records;
        const char16_t* written;
    };
    // For the default shape: 1.0 / 0.1 = 10, then 0.2 / 0.3 = 0.666667, then 0.8 / 0.6 = 1.333333.
    // The kind is 0 before the sustain point, 1 on it and 2 after it; without a sustain point the
    // last point has 2 and the earlier ones 0. A closing record to level 0 at rate 10 follows the
    // points. With equal times the change of 1.0 is divided by 0.0001 s, which gives 10000.
    const Case cases[] = {
        {"the default shape",
         u"(0.1,1.0)S(0.4,0.8)(1.0,0.0)",
         {{1.0f, 10.0f, 0}, {0.8f, 0.666667f, 1}, {0.0f, 1.333333f, 2}, {0.0f, 10.0f, 2}},
         u"(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)"},
        {"equal times use a tenth of a millisecond",
         u"(0.5,0.5)(0.5,-0.5)",
         {{0.5f, 1.0f, 0}, {-0.5f, 10000.0f, 2}, {0.0f, 10.0f, 2}},
         u"(0.500000,0.500000)(0.500000,-0.500000)"},
        {"an empty text takes the default shape",
         u"",
         {{1.0f, 10.0f, 0}, {0.8f, 0.666667f, 1}, {0.0f, 1.333333f, 2}, {0.0f, 10.0f, 2}},
         u"(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto edit = catalogueControl<Ctl_Env_Edit>(u"Multistage Env");
        ASSERT_NE(edit, nullptr);
        IdleDsp dsp(*edit);
        // The text goes in first, then the editor is told of the change, and then the table is
        // requested, so that the table is made from the new text.
        edit->SetValueFromText(-1, CString(c.text));
        edit->NotifyParameterChanged(true);
        edit->SendSegments();
        const auto records = newestTable(*edit);
        // An assertion rather than an expectation, because the loop indexes both lists with the
        // same i.
        ASSERT_EQ(records.size(), c.records.size());
        for (size_t i = 0; i < records.size(); ++i)
        {
            EXPECT_NEAR(records[i].level, c.records[i].level, 1e-6) << i;
            // The tolerance grows with the rate: near 10000 neighbouring floats are about 0.001
            // apart, so a fixed 1e-5 would ask for more than a float can hold.
            EXPECT_NEAR(records[i].rate, c.records[i].rate, 1e-5 * std::max(1.0f, c.records[i].rate)) << i;
            EXPECT_EQ(records[i].kind, c.records[i].kind) << i;
        }
        EXPECT_EQ(edit->FormatText(), CString(c.written));
    }
}

// The editor's commands on their own; a right click reaching them is ARightClickOffersTheEnvelopes...
// below and, in the exported plug-in, tests/x11/SelfDrawnEditorTest.cpp.
TEST(EnvelopeEditor, MenuCommandsRewriteTheTextAndSendATable)
{
    auto edit = catalogueControl<Ctl_Env_Edit>(u"Multistage Env");
    ASSERT_NE(edit, nullptr);
    IdleDsp dsp(*edit);
    // Taken before the commands, so that the later comparison shows that they sent new tables.
    const size_t before = edit->SegmentArrays().VersionCount();

    // Inserting before the first point puts the new one halfway to (0, 0); it stays selected.
    edit->OnMenuCommand(0, Ctl_Env_Edit::kCommandInsert);
    EXPECT_EQ(edit->GetValueText(-1),
              CString(u"(0.050000,0.500000)(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)"));
    // Index 1 is the old first point, pushed back by the new one. The sustain index moves from 1
    // to 2 for the same reason.
    EXPECT_EQ(edit->Selected(), 1);
    EXPECT_EQ(edit->Sustain(), 2);
    // Deleting selects the next point; the sustain point moves with its point.
    edit->OnMenuCommand(0, Ctl_Env_Edit::kCommandDelete);
    // The point (0.1, 1.0) at index 1 is gone, and (0.4, 0.8) takes over its index along with the
    // selection.
    EXPECT_EQ(edit->GetValueText(-1), CString(u"(0.050000,0.500000)S(0.400000,0.800000)(1.000000,0.000000)"));
    EXPECT_EQ(edit->Selected(), 1);
    EXPECT_EQ(edit->Sustain(), 1);
    // Sustain toggles off and on.
    edit->OnMenuCommand(0, Ctl_Env_Edit::kCommandSustain);
    // An index of -1 stands for no sustain point, and the "S" disappears from the text with it.
    EXPECT_EQ(edit->Sustain(), -1);
    EXPECT_EQ(edit->GetValueText(-1), CString(u"(0.050000,0.500000)(0.400000,0.800000)(1.000000,0.000000)"));
    EXPECT_GT(edit->SegmentArrays().VersionCount(), before);
    const auto records = newestTable(*edit);
    // Three points and the closing record. Had the sustain remained, record 1 would have kind 1.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].kind, 0) << "the newest table has no sustain";
    // The last point is never deleted.
    edit->OnMenuCommand(0, Ctl_Env_Edit::kCommandSustain);
    edit->SetValueFromText(-1, CString(u"(0.1,1.0)(1.0,0.0)"));
    edit->NotifyParameterChanged(true);
    // The parameter counts from 0, so "1" selects the second and last of the two points.
    setParameter(*edit, u"Cur Segment", u"1");
    EXPECT_EQ(edit->Selected(), 1);
    edit->OnMenuCommand(0, Ctl_Env_Edit::kCommandDelete);
    // Both points are still there: the command ran on the last one and was ignored.
    EXPECT_EQ(edit->Points().size(), 2u);
}

TEST(EnvelopeEditor, SegmentParametersEditTheSelectedPointAndRewriteTheText)
{
    auto edit = catalogueControl<Ctl_Env_Edit>(u"Multistage Env");
    ASSERT_NE(edit, nullptr);
    setParameter(*edit, u"Cur Segment", u"1");
    // The parameters use other units than the text. The rate is the time since the previous point,
    // 0.4 - 0.1 = 0.3, and the level is ten times the stored one, 0.8 shown as 8.
    EXPECT_EQ(parameterText(*edit, u"Segment Rate"), CString(u"0.3"));
    EXPECT_EQ(parameterText(*edit, u"Segment Level"), CString(u"8"));
    setParameter(*edit, u"Segment Level", u"-5");
    setParameter(*edit, u"Segment Rate", u"0.5");
    // Back through the same units, -5 becomes -0.5, and 0.5 s after the previous point is 0.1 +
    // 0.5 = 0.6. The third point stays at 1.0 s.
    EXPECT_EQ(edit->GetValueText(-1),
              CString(u"(0.100000,1.000000)S(0.600000,-0.500000)(1.000000,0.000000)"));
    // The last point's level stays 0.
    setParameter(*edit, u"Cur Segment", u"2");
    setParameter(*edit, u"Segment Level", u"3");
    EXPECT_EQ(edit->Points()[2].level, 0.0f);
}

TEST(EnvelopeEditor, AWindowOfNoAreaDrawsNothingAndIgnoresTheMouse)
{
    Ctl_Env_Edit edit;
    for (const CSize size : {CSize(0, 50), CSize(80, 0)})
    {
        // The canvas is larger than the zero-area windows, so any stray stroke would land on it
        // and be found.
        Canvas canvas(100, 60, kSelfDrawnBlack);
        edit.Paint(canvas.dc, size);
        EXPECT_TRUE(canvas.ink(kSelfDrawnBlack).IsRectEmpty());
        // Neither a point nor a zoom icon may react here, so the drag that follows has nothing to
        // move and the offset stays 0.
        edit.Press(size, 0, 0);
        edit.Drag(size, 5, 5);
        EXPECT_FALSE(edit.IsDragging());
        EXPECT_EQ(edit.Repeat(), Ctl_Env_Edit::kNone);
        EXPECT_EQ(edit.Offset(), 0.0f);
    }
}

TEST(EnvelopeEditor, PaintsItsGridPointsAndTheSustainMark)
{
    Ctl_Env_Edit edit; // the default shape, the first point selected
    // At this size x is 100 pixels a second and y is 50 - 50 * level, so level 1.0 lies at 0,
    // level 0.8 at 10 and level 0 at 50.
    Canvas canvas(kSelfDrawnW, kSelfDrawnH, kSelfDrawnBlack);
    edit.Paint(canvas.dc, CSize(kSelfDrawnW, kSelfDrawnH));
    savePicture(canvas, "envelope_editor.png");
    const COLORREF grid = RGB(0, 100, 0), line = RGB(0, 255, 0), white = RGB(255, 255, 255);
    // Column 250 lies well past the last point at x = 100, where the curve does not cover the
    // grid.
    EXPECT_EQ(canvas.at(250, 50), grid) << "the middle line";
    EXPECT_EQ(canvas.at(150, 90), grid) << "the centre line";
    // The point (0.4 s, 0.8) at (40, 10): its square from (37, 7); above it the "S" from y -1.
    EXPECT_EQ(canvas.at(42, 9), line) << "the square's right side";
    EXPECT_EQ(canvas.at(40, 4), line) << "the S's bottom stroke";
    EXPECT_EQ(canvas.at(40, 1), line) << "the S's middle stroke";
    // The selected first point (0.1 s, 1.0) at (10, 0) is white.
    EXPECT_EQ(canvas.at(7, 1), white);
}

TEST(EnvelopeEditor, AHeldZoomIconStopsAtTheSpanLimitsAndPaintingStaysInTheWindow)
{
    Ctl_Env_Edit edit;
    const CSize size(kSelfDrawnW, kSelfDrawnH);
    struct Case
    {
        const char* name;
        int x;
        float limit;
    };
    // One editor serves both cases, so the second one travels the full range, from the widest span
    // down to the narrowest.
    for (const Case& c : {Case{"widen", kSelfDrawnW - 5, Ctl_Env_Edit::kMaxSpan},
                          Case{"narrow", kSelfDrawnW - 18, Ctl_Env_Edit::kMinSpan}})
    {
        SCOPED_TRACE(c.name);
        edit.Press(size, c.x, 5);
        // A press starts the repeat and each idle call makes one step. A thousand steps go far
        // past what the range needs, so the limit itself is tested.
        for (int tick = 0; tick < 1000; ++tick)
            EXPECT_TRUE(edit.OnIdle());
        EXPECT_FLOAT_EQ(edit.Span(), c.limit);
        edit.Release();
        // The idle call reports false once the button is up, which shows that the repeat has
        // ended.
        EXPECT_FALSE(edit.OnIdle());
        Canvas canvas(kSelfDrawnW, kSelfDrawnH, kSelfDrawnBlack);
        edit.Paint(canvas.dc, size);
        // At both extremes the centre line is still painted where it was at the first span.
        EXPECT_EQ(canvas.at(150, 90), RGB(0, 100, 0));
    }
    // A press in the icons' columns below their row does nothing.
    edit.Press(size, kSelfDrawnW - 5, 12);
    EXPECT_EQ(edit.Repeat(), Ctl_Env_Edit::kNone);
}

TEST(EnvelopeEditor, ScrollingStopsWhereNoPointCanLie)
{
    Ctl_Env_Edit edit;
    const CSize size(kSelfDrawnW, kSelfDrawnH);
    // The widest span makes each pixel of the drags below worth the most time.
    edit.Press(size, kSelfDrawnW - 5, 5); // widest span
    for (int tick = 0; tick < 1000; ++tick)
        edit.OnIdle();
    edit.Release();
    // A drag can go no further than the window's left edge, so the view is moved by several
    // separate ones. Row 80 keeps the press away from points and icons.
    for (int i = 0; i < 5; ++i)
    {
        edit.Press(size, kSelfDrawnW - 1, 80);
        edit.Drag(size, 0, 80);
        edit.Release();
    }
    // Dragging left makes the offset fall, and it is held at the lower limit however many drags
    // follow.
    EXPECT_FLOAT_EQ(edit.Offset(), Ctl_Env_Edit::kMinOffset);
    Canvas canvas(kSelfDrawnW, kSelfDrawnH, kSelfDrawnBlack);
    edit.Paint(canvas.dc, size);
    EXPECT_EQ(canvas.at(150, 90), RGB(0, 100, 0));
}

TEST_F(SelfDrawnWindows, EnvelopeDragsStopAtTheNeighboursAndAreWrittenBackOnRelease)
{
    Ctl_Env_Edit edit;
    place(edit);
    // The second point (0.4 s, 0.8) at (40, 10), dragged past the third (1.0 s) and 20 pixels down.
    drag({40, 10}, {{120, 20}, {200, 30}});
    EXPECT_TRUE(edit.IsDragging()) << "the press took the mouse";
    EXPECT_EQ(edit.Selected(), 1);
    // Pixel 200 would be 2.0 s, but the time is held at the third point's 1.0 s. Pixel row 30
    // gives the level (50 - 30) / 50 = 0.4.
    EXPECT_FLOAT_EQ(edit.Points()[1].time, 1.0f);
    EXPECT_NEAR(edit.Points()[1].level, 0.4f, 1e-6);
    release({200, 30});
    EXPECT_FALSE(edit.IsDragging());
    // The text is read after the release because that is when the drag is written back. The "S"
    // stays with the dragged point.
    EXPECT_EQ(edit.GetValueText(-1), CString(u"(0.100000,1.000000)S(1.000000,0.400000)(1.000000,0.000000)"));

    // The last point (1.0 s, 0) dragged up keeps its level.
    edit.SetValueFromText(-1, CString(u"(0.1,1.0)(1.0,0.0)"));
    edit.NotifyParameterChanged(true);
    drag({100, 50}, {{150, 10}});
    EXPECT_EQ(edit.Selected(), 1);
    // Row 10 would be level 0.8 for another point. The time is free to grow, as no neighbour
    // follows: pixel 150 is 1.5 s.
    EXPECT_EQ(edit.Points()[1].level, 0.0f);
    EXPECT_FLOAT_EQ(edit.Points()[1].time, 1.5f);
    release({150, 10});

    // Dragged into the left edge, the point and the view move earlier together on each tick.
    drag({10, 0}, {{5, 0}});
    // Reaching the edge zone starts a repeat, so the point goes on moving while the mouse rests.
    EXPECT_EQ(edit.Repeat(), Ctl_Env_Edit::kNudgeEarlier);
    EXPECT_FLOAT_EQ(edit.Points()[0].time, 0.05f);
    EXPECT_TRUE(edit.OnIdle());
    // One tick takes 0.05 s from the point's time and adds 0.05 s to the offset, so on screen the
    // point stays under the pointer at pixel 5.
    EXPECT_NEAR(edit.Points()[0].time, 0.0f, 1e-6);
    EXPECT_NEAR(edit.Offset(), 0.05f, 1e-6);
    release({5, 0});
    EXPECT_EQ(edit.Repeat(), Ctl_Env_Edit::kNone);

    // A drag away from the points scrolls, at most 10 pixels right of the left edge.
    drag({200, 80}, {{260, 80}});
    // Sixty pixels would add 0.6 s; the offset is held at 0.1 s, which is 10 pixels at this span.
    EXPECT_FLOAT_EQ(edit.Offset(), 0.1f);
    release({260, 80});
}

TEST_F(SelfDrawnWindows, EnvelopeKeysMoveTheSelectedPointAndRewriteTheText)
{
    Ctl_Env_Edit edit;
    CVisualOb* host = place(edit);
    // Keys go to the focused window, so the host needs the focus before the first one.
    host->SetFocus();
    screen.PressKey(VK_TAB);
    EXPECT_EQ(edit.Selected(), 1);
    screen.PressKey(VK_RIGHT);
    screen.PressKey(VK_UP);
    // One key press is one pixel: 0.01 s in time and 1 / 50 = 0.02 in level, which takes (0.40,
    // 0.80) to (0.41, 0.82).
    EXPECT_EQ(edit.GetValueText(-1), CString(u"(0.100000,1.000000)S(0.410000,0.820000)(1.000000,0.000000)"));
    screen.KeyDown(VK_SHIFT);
    screen.PressKey(VK_TAB);
    screen.KeyUp(VK_SHIFT);
    // With Shift held, Tab steps back to the previous point.
    EXPECT_EQ(edit.Selected(), 0);
    screen.PressKey(VK_DOWN);
    EXPECT_NEAR(edit.Points()[0].level, 0.98f, 1e-6);
    // An auto-repeated key does nothing.
    screen.KeyDown(VK_DOWN, true);
    screen.KeyUp(VK_DOWN);
    EXPECT_NEAR(edit.Points()[0].level, 0.98f, 1e-6);
}

TEST_F(SelfDrawnWindows, EnvelopeMenuOffersNoDeleteForTheLastPoint)
{
    Ctl_Env_Edit edit;
    CVisualOb* host = place(edit);
    // The recorder keeps adding to its list, so each menu gets its own.
    SelfDrawnMenu onSecond, onLast;
    edit.AddContextMenuItems(host, onSecond, 40, 10);
    EXPECT_EQ(onSecond.items, (std::vector<std::string>{"35057 Del Segment", "35058 Ins Segment",
                                                        "35059 Sustain Seg checked"}));
    edit.AddContextMenuItems(host, onLast, 100, 50);
    EXPECT_EQ(onLast.items, (std::vector<std::string>{"35058 Ins Segment", "35059 Sustain Seg"}));
}

TEST_F(SelfDrawnWindows, ARightClickOffersTheEnvelopesEntriesAndTheChosenOneEditsIt)
{
    Ctl_Env_Edit edit;
    place(edit);
    // Reads the open menu as texts: "|" for a separator, a trailing "*" for a checked entry, and
    // an empty list when no menu is open.
    auto shown = []
    {
        const auto levels = ks::win::openMenu();
        std::vector<std::string> out;
        if (!levels.empty())
            for (const auto& e : levels[0].entries)
                out.push_back(e.separator ? "|" : e.text.ToUtf8() + (e.checked ? "*" : ""));
        return out;
    };
    // The sustain point (0.4 s, 0.8) at (40, 10).
    screen.Click(wx(40), wy(10), 1);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Del Segment", "Ins Segment", "Sustain Seg*"}));
    ASSERT_TRUE(ks::win::chooseMenuItem(u"Ins Segment"));
    // The chosen command is carried out while messages are pumped, so the text is read after this.
    screen.Pump();
    // The new point lies halfway between the clicked point and the one before it: (0.1 + 0.4) / 2
    // = 0.25 and (1.0 + 0.8) / 2 = 0.9.
    EXPECT_EQ(edit.GetValueText(-1),
              CString(u"(0.100000,1.000000)(0.250000,0.900000)S(0.400000,0.800000)(1.000000,0.000000)"));
    // The new point at (25, 5): not the sustain point; "Sustain Seg" makes it one.
    screen.Click(wx(25), wy(5), 1);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Del Segment", "Ins Segment", "Sustain Seg"}));
    ASSERT_TRUE(ks::win::chooseMenuItem(u"Sustain Seg"));
    screen.Pump();
    // The mark moves from index 2 to the new point at index 1; there is one sustain point at a
    // time.
    EXPECT_EQ(edit.Sustain(), 1);
    // On the last point (1.0 s, 0) at (100, 50) nothing is deleted.
    screen.Click(wx(100), wy(50), 1);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Ins Segment", "Sustain Seg"}));
    // No entry is chosen from this last menu, so it is closed by hand and not left open at the end
    // of the test.
    ks::win::dismissMenu();
}

// ---- Spectrum display -----------------------------------------------------------------------------

TEST(SpectrumDisplay, LabelsSitWhereTheSampleRateAndScalePutThem)
{
    const int w = 512;
    const auto at44 = Ctl_FreqAn::LabelPlaces(false, w, 44100.0f);
    ASSERT_FALSE(at44.empty());
    // On the linear scale half the sample rate fills the width: 20000 * 2 * 512 / 44100 is 464.4,
    // cut to 464.
    EXPECT_EQ(at44.front(), std::make_pair(20000, int(20000.0 * 2 * w / 44100)));
    EXPECT_EQ(at44.back().first, 1000);
    // Half of 96000 is 48000, so labels up to 45000 fit.
    EXPECT_EQ(Ctl_FreqAn::LabelPlaces(false, w, 96000.0f).front().first, 45000);
    const auto log = Ctl_FreqAn::LabelPlaces(true, w, 44100.0f);
    // The logarithmic scale spreads 11 octaves from 10 Hz over the width. 20000 Hz is log2(2000) =
    // 10.97 octaves up, at pixel 510; 20 Hz is one octave up, at 512 / 11 + 0.5, cut to 47.
    EXPECT_EQ(log.front(), std::make_pair(20000, int(w * std::log2(2000.0) / 11 + 0.5)));
    EXPECT_EQ(log.back(), std::make_pair(20, int(w / 11.0 + 0.5)));
}

TEST(SpectrumDisplay, LevelsConvertSaturating)
{
    // A window 75 high has one pixel per decibel with +5 dB at the top, so -100 dB lands at 5 +
    // 100 = 105.
    EXPECT_EQ(Ctl_FreqAn::LevelToY(-100.0f, 75), 105) << "below the window";
    EXPECT_EQ(Ctl_FreqAn::LevelToY(5.0f, 75), 0);
    const float inf = std::numeric_limits<float>::infinity();
    // Converting an infinity or a NaN to int is undefined in C++, so these values need a limit
    // first. NaN counts as a low level and falls below the window.
    EXPECT_GT(Ctl_FreqAn::LevelToY(-inf, 75), 75);
    EXPECT_GT(Ctl_FreqAn::LevelToY(std::numeric_limits<float>::quiet_NaN(), 75), 75);
    EXPECT_LT(Ctl_FreqAn::LevelToY(inf, 75), 0);
}

TEST(SpectrumDisplay, AFreshDisplayDrawsItsGridAndLabelsWithTheCurveBelowTheWindow)
{
    auto display = catalogueControl<Ctl_FreqAn>(u"Freq Analyser");
    ASSERT_NE(display, nullptr);
    IPlug* scale = display->GetPlugByName(CString(u"Freq Scale"));
    ASSERT_NE(scale, nullptr);
    const int w = 256, h = 75;
    const COLORREF grid = RGB(0, 80, 0), curve = RGB(0, 255, 0);
    for (const char16_t* scaleText : {u"0", u"1"})
    {
        SCOPED_TRACE(CString(scaleText).ToUtf8());
        // The scale is switched through the plug's text, "0" for linear and "1" for logarithmic,
        // and the display has to follow at once.
        scale->SetValue(CString(scaleText));
        EXPECT_EQ(display->IsLogarithmic(), scaleText[0] == u'1');
        Canvas canvas(w, h, kSelfDrawnBlack);
        display->Paint(canvas.dc, CSize(w, h), 44100.0f);
        savePicture(canvas,
                    std::string("spectrum_fresh_") + (scaleText[0] == u'1' ? "log" : "linear") + ".png");
        EXPECT_EQ(canvas.count(curve), 0);
        // The rows are 25, 45 and 65, the lines for -20, -40 and -60 dB. The line at 0 dB is left
        // out because the labels are near it.
        for (int k = 1; k < 4; ++k) // below the labels
            EXPECT_EQ(canvas.at(w / 2, (5 + 20 * k) * h / 75), grid) << k;
    }

    // After a refresh it paints what it copied: a level of -20 dB everywhere.
    scale->SetValue(CString(u"0"));
    // Fills the source values; painting works from a copy that Refresh makes, so the next picture
    // must still have no curve.
    display->bins.fill(-20.0f);
    Canvas before(w, h, kSelfDrawnBlack);
    display->Paint(before.dc, CSize(w, h), 44100.0f);
    EXPECT_EQ(before.count(curve), 0) << "nothing copied yet";
    display->Refresh();
    Canvas after(w, h, kSelfDrawnBlack);
    display->Paint(after.dc, CSize(w, h), 44100.0f);
    // At this height -20 dB is row 25, which is also a grid line, so the bright curve must be
    // painted over the grid.
    EXPECT_EQ(after.at(100, Ctl_FreqAn::LevelToY(-20.0f, h)), curve);
}

// ---- Keyboard -------------------------------------------------------------------------------------

TEST(OnScreenKeyboard, PointsAndKeysToNotes)
{
    const CSize size(500, 20); // white keys 14 wide, black keys 9
    struct Case
    {
        CPoint at;
        int note;
    };
    // At y 15 a point falls on white keys, and its index is x / 14: 97 gives 6, the B at 47, and
    // 499 gives 35, the top C at 96. At y 2 the black keys come first, so 7 and 14 both give 37.
    // Between E and F there is none, so 42 gives the white key 41.
    const Case points[] = {
        {{0, 15}, 36},  {{13, 15}, 36}, {{0, 2}, 36},  {{6, 2}, 36},   {{14, 2}, 37},   {{7, 2}, 37},
        {{14, 15}, 38}, {{42, 2}, 41},  {{98, 2}, 48}, {{97, 15}, 47}, {{499, 15}, 96}, // the 36th white key
    };
    for (const Case& c : points)
        EXPECT_EQ(Ctl_Keyboard2::PointToNote(size, c.at.x, c.at.y), c.note) << c.at.x << "," << c.at.y;
    // The Q row starts at 60 and the Z row an octave lower at 48, with digits for the black keys
    // between. Case does not matter, and -1 stands for a key without a note.
    const std::pair<UINT, int> keys[] = {{'Q', 60}, {'q', 60}, {'Z', 48}, {'2', 61},
                                         {'P', 76}, {'1', -1}, {'A', -1}};
    for (const auto& [key, note] : keys)
        EXPECT_EQ(Ctl_Keyboard2::KeyToNote(key), note) << char(key);
}

TEST_F(SelfDrawnWindows, KeyboardPlaysPressesDragsHoldAndTypedKeys)
{
    auto keys = catalogueControl<Ctl_Keyboard2>(u"KeyBoard");
    ASSERT_NE(keys, nullptr);
    CVisualOb* host = place(*keys, 500, 20);
    EXPECT_EQ(host->GetKeyboardGrabber(), host);

    // Without a DSP module nothing is played.
    screen.Click(wx(20), wy(15));
    EXPECT_FALSE(keys->IsDown(38));

    IdleDsp dsp(*keys);
    // Both points lie on the same key (20 / 14 and 25 / 14 are both 1), so the move must leave the
    // note down.
    drag({20, 15}, {{25, 15}});
    EXPECT_TRUE(keys->IsDown(38));
    // Pixel 30 is on the third white key: sliding onto it releases 38 and plays 40.
    screen.MouseMove(wx(30), wy(15));
    EXPECT_FALSE(keys->IsDown(38));
    EXPECT_TRUE(keys->IsDown(40));
    release({30, 15});
    EXPECT_FALSE(keys->IsDown(40));
    EXPECT_EQ(keys->CurrentKey(), -1);

    // Hold: notes stay down after the release; a second press releases; hold off releases all.
    screen.Click(wx(5), wy(5));
    EXPECT_TRUE(keys->IsHeld());
    screen.Click(wx(2), wy(15));
    screen.Click(wx(30), wy(15));
    EXPECT_TRUE(keys->IsDown(36));
    EXPECT_TRUE(keys->IsDown(40));
    screen.Click(wx(30), wy(15));
    EXPECT_FALSE(keys->IsDown(40));
    Canvas canvas(500, 20);
    // The canvas has the size of the placed window, so the mouse positions used above also find
    // the painted keys.
    keys->OnPaint(host, canvas.dc);
    savePicture(canvas, "keyboard_hold.png");
    EXPECT_EQ(canvas.at(7, 15), RGB(255, 0, 0)) << "the held C";
    EXPECT_EQ(canvas.at(20, 15), RGB(255, 255, 255));
    EXPECT_EQ(canvas.at(13, 5), RGB(0, 0, 0)) << "the C sharp";
    EXPECT_GT(canvas.count(RGB(0, 240, 0)), 0) << "the green T";
    screen.Click(wx(5), wy(5));
    // Note 36 was still held until this click switched hold off.
    EXPECT_FALSE(keys->IsDown(36));

    // Typed keys play while the grabber gets them; Shift and auto-repeats play nothing.
    host->SetFocus();
    screen.KeyDown('Q');
    EXPECT_TRUE(keys->IsDown(60));
    screen.KeyUp('Q');
    EXPECT_FALSE(keys->IsDown(60));
    screen.KeyDown(VK_SHIFT);
    // Q plays 60 on its own, as shown above; the Shift still held down is what silences it here.
    screen.PressKey('Q');
    screen.KeyUp(VK_SHIFT);
    screen.PressKey('1');
    // An auto-repeat without a first press, so W must not start a note.
    screen.KeyDown('W', true);
    // The sweep covers the full note range, so a wrong note would be caught as well as the
    // expected one.
    for (int n = 0; n < 128; ++n)
        EXPECT_FALSE(keys->IsDown(n)) << n;

    // A cleared DSP module forgets the notes.
    screen.KeyDown('E');
    // The helper's destructor clears the module again at the end of the test, so a second call has
    // to be harmless. The key-up below likewise arrives with no DSP object attached.
    keys->ClearDspObject();
    EXPECT_FALSE(keys->IsDown(64));
    screen.KeyUp('E');
}

// ---- Console --------------------------------------------------------------------------------------

namespace
{
// Builds the message body: a 4-byte character count, then 2 bytes per character, low byte first.
// "ab" with count 2 gives 02 00 00 00 61 00 62 00.
std::vector<uint8_t> prntBody(std::u16string_view text, int32_t count)
{
    std::vector<uint8_t> body;
    auto put = [&](uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            body.push_back(uint8_t(v >> (8 * i)));
    };
    put(uint32_t(count), 4);
    for (char16_t c : text)
        put(c, 2);
    return body;
}

void print(Ctl_tty& console, std::u16string_view text, int32_t count = -1)
{
    // A negative count means the text's own length. An explicit one can disagree with the text,
    // which is how a truncated message is made.
    const std::vector<uint8_t> body = prntBody(text, count < 0 ? int32_t(text.size()) : count);
    // The stream is given the vector's memory, so the body must stay alive until the call below
    // has returned.
    ks::MemoryInputStream in(body.data(), int32_t(body.size()));
    console.OnDspMessage(ks::msgid::prnt, &in);
}

std::vector<std::string> shown(const Ctl_tty& console)
{
    std::vector<std::string> lines;
    for (const CString& line : console.Lines())
        lines.push_back(line.ToUtf8());
    return lines;
}
} // namespace

TEST(TextConsole, KeepsTheLastSevenLinesAndObeysClearScreen)
{
    Ctl_tty console;
    for (int i = 1; i <= 10; ++i)
        print(console, CString(std::to_string(i)).view());
    // Ten lines went in and the oldest three were dropped.
    EXPECT_EQ(shown(console), (std::vector<std::string>{"4", "5", "6", "7", "8", "9", "10"}));
    print(console, u"<cls>");
    print(console, u"<note>");
    // Had the lower-case tag cleared the screen, the one line after it would be all that is left;
    // instead both tags are shown as ordinary text.
    EXPECT_EQ(shown(console).size(), 7u);
    print(console, u"<CLS>");
    // The upper-case tag clears the screen and leaves no line of its own.
    EXPECT_TRUE(shown(console).empty());
    print(console, u"a\nb");
    print(console, u"");
    print(console, u"cut", 40); // a count beyond the body: dropped
    // The line break inside the first text is dropped and does not split it, and an empty message
    // still takes up a line.
    EXPECT_EQ(shown(console), (std::vector<std::string>{"ab", ""}));
    EXPECT_TRUE(console.Pending().empty());

    for (const char16_t* line : {u"Gate: On", u"Pitch 5.00 V", u"Gate: Off"})
        print(console, line);
    Canvas canvas(200, 100);
    // Painting takes no host, so a null one will do.
    console.OnPaint(nullptr, canvas.dc);
    savePicture(canvas, "console.png");
    const CRect ink = canvas.ink();
    EXPECT_LE(ink.left, 2);
    EXPECT_LE(ink.top, 4);
    EXPECT_LE(ink.bottom, 6 * Ctl_tty::kLineHeight) << "five lines 12 pixels apart, the second empty";
    // Ink below four line heights shows that the fifth line was painted, and the empty second line
    // kept its place.
    EXPECT_GT(ink.bottom, 4 * Ctl_tty::kLineHeight);
}

// ---- Wave-shape editors -------------------------------------------------------------------------------

namespace
{
// The editor's units run from 0 to 100 in both directions, so at this size one unit is two pixels.
constexpr int kWaveShapeSide = 200;
const CSize kWaveShapeSize(kWaveShapeSide, kWaveShapeSide);

/// A placed wave-shaper module of the catalogue with its "shape" text set to `shape`.
template <class T> std::unique_ptr<T> waveShapeEditor(const char16_t* id, const char16_t* shape)
{
    auto edit = catalogueControl<T>(id);
    if (!edit) return edit;
    // The shape text is reached through the holder, which is looked up after OnCreate; a module
    // without plugs has none even then.
    edit->OnCreate(false);
    EXPECT_NE(edit->ShapeHolder(), nullptr) << "the module's shape text";
    if (edit->ShapeHolder()) edit->ShapeHolder()->SetFrom(CString(shape), nullptr);
    return edit;
}

CString waveShapeText(Ctl_WaveShape& edit)
{
    // Without a holder the text reads as empty.
    return edit.ShapeHolder() ? edit.ShapeHolder()->Get() : CString();
}

/// The point's centre on a 200-pixel editor.
CPoint waveShapePixelOf(const Ctl_WaveShape& edit, int index)
{
    const ks::WaveShapePoint& p = edit.Points()[size_t(index)];
    // Two pixels per unit, fractions cut off; valid for a 200-pixel editor only.
    return CPoint(int(p.x * 2.0f), int(p.y * 2.0f));
}

// The right and bottom edges of the area are not searched, as usual for a CRect.
bool waveShapeHasColour(const Canvas& canvas, CRect area, COLORREF colour)
{
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (canvas.at(x, y) == colour) return true;
    return false;
}

bool waveShapeSameArea(const Canvas& a, const Canvas& b, CRect area)
{
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}
} // namespace

TEST(WaveShapeEditor, TextsBecomePointsAndEmptyTextsTheDefaults)
{
    auto points = waveShapeEditor<Ctl_WaveShape>(u"WaveShaper", u"");
    auto formula = waveShapeEditor<Ctl_WaveShape2>(u"WaveShaper2", u"");
    ASSERT_TRUE(points && formula);
    EXPECT_EQ(waveShapeText(*points), CString(ks::kDefaultPointsShape));
    EXPECT_EQ(waveShapeText(*formula), CString(u"5 * sin(x/PI)"));
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_FLOAT_EQ(points->Points()[size_t(i)].x, float(i * 10)) << i;
        // y grows downwards, so the default line climbs from the bottom left to the top right.
        EXPECT_FLOAT_EQ(points->Points()[size_t(i)].y, float(100 - i * 10)) << i;
    }
    // The text counts from the centre in steps of ten units: (0,0) is editor position (50, 50). It
    // names one point, so point 1 and those after it are not touched.
    points->ShapeHolder()->SetFrom(CString(u"(0,0)"), nullptr);
    EXPECT_FLOAT_EQ(points->Points()[0].x, 50.0f) << "the centre";
    EXPECT_FLOAT_EQ(points->Points()[0].y, 50.0f);
    EXPECT_FLOAT_EQ(points->Points()[1].x, 10.0f) << "points the text does not reach keep their place";
}

TEST(WaveShapeEditor, DragsMoveAtHalfSpeedWithinNeighboursAndRewriteTheText)
{
    struct Case
    {
        const char* name;
        // The mouse movement in pixels, measured from the press.
        int point, dx, dy;
        float x, y; // editor units after the drag
    };
    // Twenty pixels are 10 units, halved to 5, so point 3 goes from 30 to 35. Forty pixels would
    // put point 5 on its neighbour at 60, so it stops at 59. Three pixels are 0.75 units: 20.75 is
    // -2.925 in the text, rounded to -2.9, which reads back as 21.
    const Case cases[] = {
        {"half speed: 20 pixels are 5 units", 3, 20, 0, 35.0f, 70.0f},
        {"stops one unit before the right neighbour", 5, 40, 0, 59.0f, 50.0f},
        {"stops one unit after the left neighbour", 5, -40, 0, 41.0f, 50.0f},
        {"the first point only moves vertically", 0, 40, -20, 0.0f, 95.0f},
        {"the last point only moves vertically", 10, -40, 20, 100.0f, 5.0f},
        {"held at the top", 4, 0, -400, 40.0f, 0.0f},
        {"held at the bottom", 6, 0, 400, 60.0f, 100.0f},
        {"a fraction is rounded to one decimal through the text", 2, 3, 0, 21.0f, 80.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A drag rewrites the text, so each case starts from a new editor with the default line.
        auto edit = waveShapeEditor<Ctl_WaveShape>(u"WaveShaper", u"");
        ASSERT_TRUE(edit);
        const CPoint from = waveShapePixelOf(*edit, c.point);
        ASSERT_TRUE(edit->Press(kWaveShapeSize, from.x, from.y));
        EXPECT_EQ(edit->Dragged(), c.point);
        edit->Drag(kWaveShapeSize, from.x + c.dx, from.y + c.dy);
        EXPECT_NEAR(edit->Points()[size_t(c.point)].x, c.x, 1e-4);
        EXPECT_NEAR(edit->Points()[size_t(c.point)].y, c.y, 1e-4);
        // The expected text is the default line with one point replaced, so the comparison also
        // shows that the other ten did not move.
        ks::WaveShapePoints expected{};
        ParseWaveShapePoints(expected, CString(ks::kDefaultPointsShape));
        expected[size_t(c.point)] = {c.x, c.y};
        EXPECT_EQ(waveShapeText(*edit), ks::writeWaveShapePoints(expected));
        EXPECT_TRUE(edit->Release());
        EXPECT_EQ(edit->Dragged(), -1);
    }
    auto edit = waveShapeEditor<Ctl_WaveShape>(u"WaveShaper", u"");
    EXPECT_FALSE(edit->Press(kWaveShapeSize, 30, 100)) << "no point there";
    // Both presses land where the first point would be in a window of that size, so it is the
    // missing width or height that refuses them.
    EXPECT_FALSE(edit->Press(CSize(0, 200), 0, 200)) << "an editor of no width";
    EXPECT_FALSE(edit->Press(CSize(200, 0), 0, 0)) << "an editor of no height";
    // No press came before this, so the drag must leave the text as it is.
    edit->Drag(CSize(0, 0), 50, 50);
    EXPECT_EQ(waveShapeText(*edit), CString(ks::kDefaultPointsShape));
}

TEST(WaveShapeEditor, PaintsTheScaleThePointsAndTheReadout)
{
    const COLORREF scale = RGB(0, 100, 0), curve = RGB(0, 255, 0);
    // The single pair puts point 0 in the middle at pixel (100, 100), and its square reaches 3
    // pixels each way.
    auto edit = waveShapeEditor<Ctl_WaveShape>(u"WaveShaper", u"(0,0)");
    ASSERT_TRUE(edit);
    {
        Canvas canvas(kWaveShapeSide, kWaveShapeSide);
        edit->Paint(canvas.dc, kWaveShapeSize);
        savePicture(canvas, "wave_shaper_centre.png");
        EXPECT_EQ(canvas.at(103, 100), curve) << "point 0's square around the centre";
        EXPECT_EQ(canvas.at(100, 97), curve);
        EXPECT_EQ(canvas.at(100, 150), scale) << "the vertical axis";
        EXPECT_EQ(canvas.at(50, 100), scale) << "the horizontal axis";
        // One unit of the text is 20 pixels, so -2 lies 40 pixels below the centre.
        EXPECT_EQ(canvas.at(98, 140), scale) << "the short tick at -2";
        EXPECT_EQ(canvas.at(196, 100), scale) << "the long tick at the right end";
    }
    // Point 5 of the default line dragged 40 pixels right: the readout at the top left shows it.
    edit->ShapeHolder()->SetFrom(CString(), nullptr);
    const CPoint from = waveShapePixelOf(*edit, 5);
    ASSERT_TRUE(edit->Press(kWaveShapeSize, from.x, from.y));
    edit->Drag(kWaveShapeSize, from.x + 40, from.y);
    EXPECT_FLOAT_EQ(edit->Points()[5].x, 59.0f);
    Canvas dragging(kWaveShapeSide, kWaveShapeSide);
    edit->Paint(dragging.dc, kWaveShapeSize);
    savePicture(dragging, "wave_shaper_drag.png");
    // The area at the top left where the readout appears; it must differ between the two pictures,
    // and the area right of column 120 must not.
    const CRect readout(0, 0, 40, 12);
    EXPECT_TRUE(edit->Release());
    Canvas released(kWaveShapeSide, kWaveShapeSide);
    edit->Paint(released.dc, kWaveShapeSize);
    EXPECT_FALSE(waveShapeSameArea(dragging, released, readout))
        << "the readout \"0.9,0.0\" goes with the drag";
    EXPECT_TRUE(waveShapeSameArea(dragging, released, CRect(120, 0, 200, 200))) << "the rest stays";
}

TEST(WaveShapeEditor, FormulaCurvesFollowTheEvaluatorAndIgnorePointDrags)
{
    const COLORREF curve = RGB(0, 255, 0);
    struct Case
    {
        const char16_t* formula;
        const char* picture;
    };
    // The second and third formulas are incomplete. The test asks only that the curve agrees with
    // what the evaluator makes of them, and that something is drawn.
    const Case cases[] = {
        {u"5 * sin(x/PI)", "wave_shaper2_sine.png"},
        {u"sin(x", "wave_shaper2_unclosed.png"},
        {u"x+", "wave_shaper2_dangling.png"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CString(c.formula).ToUtf8());
        auto edit = waveShapeEditor<Ctl_WaveShape2>(u"WaveShaper2", c.formula);
        ASSERT_TRUE(edit);
        // One y for each pixel column of the editor.
        const std::vector<int> ys = Ctl_WaveShape2::CurveColumns(CString(c.formula), kWaveShapeSize);
        ASSERT_EQ(ys.size(), size_t(kWaveShapeSide));
        for (int i : {0, 50, 100, 199})
        {
            // Column 100 is x = 0, and 10 V cover 95 % of the width, or 190 pixels, so the outer
            // columns lie slightly beyond 5 V.
            const double x = (i - 100.0) * 10 / (200 * 0.95);
            const double v = EvaluateWaveShapeFormula(ks::guiSideEvaluator(), CString(c.formula), x);
            // The same 95 % scale vertically: 5 V is 95 pixels above the centre, and trunc(100 -
            // 95 + 0.5) gives row 5.
            EXPECT_EQ(ys[size_t(i)], int(std::trunc(100 - v * 0.2 * 95 + 0.5))) << i;
        }
        Canvas canvas(kWaveShapeSide, kWaveShapeSide, kSelfDrawnBlack);
        edit->Paint(canvas.dc, kWaveShapeSize);
        savePicture(canvas, c.picture);
        EXPECT_TRUE(waveShapeHasColour(canvas, CRect(0, 0, kWaveShapeSide, kWaveShapeSide), curve));
        // A press on an inherited point never turns the formula into points.
        const CPoint on = waveShapePixelOf(*edit, 5);
        // The formula editor inherits the point list, so a position can be worked out, but the
        // press must refuse it and the drag must then change nothing.
        EXPECT_FALSE(edit->Press(kWaveShapeSize, on.x, on.y));
        edit->Drag(kWaveShapeSize, on.x + 30, on.y + 30);
        EXPECT_EQ(waveShapeText(*edit), CString(c.formula));
    }
    // The sine's peak: 5 V at x = PI^2 / 2 draws at the top of the 95 % scale.
    const std::vector<int> sine = Ctl_WaveShape2::CurveColumns(CString(u"5 * sin(x/PI)"), kWaveShapeSize);
    // Rows count downwards, so the smallest y is the highest part of the curve.
    EXPECT_EQ(*std::min_element(sine.begin(), sine.end()), 5);
}

TEST(WaveShapeEditor, WithoutAShapeTextNothingIsDrawnOrDragged)
{
    Ctl_WaveShape points; // no plugs
    Ctl_WaveShape2 formula;
    // Both editors go through the base class pointer, so the formula editor is checked in the same
    // calls.
    for (Ctl_WaveShape* edit : {static_cast<Ctl_WaveShape*>(&points), static_cast<Ctl_WaveShape*>(&formula)})
    {
        edit->OnCreate(false);
        EXPECT_EQ(edit->ShapeHolder(), nullptr);
        Canvas canvas(kWaveShapeSide, kWaveShapeSide, kSelfDrawnBlack);
        edit->Paint(canvas.dc, kWaveShapeSize);
        // Not even the scale is painted when there is no shape text.
        EXPECT_FALSE(waveShapeHasColour(canvas, CRect(0, 0, kWaveShapeSide, kWaveShapeSide), RGB(0, 100, 0)));
        // This is where the first point of the default line would be on a 200-pixel editor.
        EXPECT_FALSE(edit->Press(kWaveShapeSize, 0, 200));
        edit->Drag(kWaveShapeSize, 50, 50);
        EXPECT_FALSE(edit->Release());
    }
}

TEST_F(SelfDrawnWindows, WaveShapeDragsThroughTheWindowAndTheFormulaLabelEditsTheShape)
{
    auto points = waveShapeEditor<Ctl_WaveShape>(u"WaveShaper", u"");
    ASSERT_TRUE(points);
    place(*points, kWaveShapeSide, kWaveShapeSide);
    // Point 5 at the centre, 40 pixels right: it stops one unit before point 6.
    drag({100, 100}, {{140, 100}});
    // Read before the release, as the index returns to -1 afterwards.
    EXPECT_EQ(points->Dragged(), 5);
    EXPECT_FLOAT_EQ(points->Points()[5].x, 59.0f);
    release({140, 100});
    EXPECT_EQ(points->Dragged(), -1);
    // Position 59 is (59 - 50) / 10 = 0.9 in the text; Find returns -1 when nothing matches.
    EXPECT_NE(waveShapeText(*points).Find(CString(u"(0.9,0.0)")), -1);
    screen.MouseMove(wx(180), wy(20));
    EXPECT_FLOAT_EQ(points->Points()[5].x, 59.0f) << "no drag after the release";

    // The formula editor's label shows the text and writes what the user types back into it.
    auto formula = waveShapeEditor<Ctl_WaveShape2>(u"WaveShaper2", u"");
    ASSERT_TRUE(formula);
    TestNode* holder = child("formula", CRect(0, 0, 300, 300));
    formula->CreatePanelControls(holder, nullptr);
    // The label is found among the holder's children by its class, so the order in which they are
    // created does not matter.
    CMyTextLabel3* label = nullptr;
    for (CVisualOb* c : holder->children())
        if (auto* l = dynamic_cast<CMyTextLabel3*>(c)) label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text.GetValue(), CString(u"5 * sin(x/PI)"));
    // Stands in for typing: the label's new value has to reach the module's shape text.
    label->text.SetValue(CString(u"x*x/5"));
    EXPECT_EQ(waveShapeText(*formula), CString(u"x*x/5"));
    // The opposite direction: a change made to the shape text itself has to show in the label
    // already on the panel.
    formula->ShapeHolder()->SetFrom(CString(u"-x"), nullptr);
    EXPECT_EQ(label->text.GetValue(), CString(u"-x"));
}
