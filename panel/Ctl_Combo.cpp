/*
 * Builds the panel of a list choice and keeps its 16-bit value in step with the patch parameter.
 * CreatePanelControls picks the widgets by appearance; most of them reach the value through
 * mappers that call back into this control as a parameter, while labels and the drop list watch
 * it. User changes end in SetIntValue, which stores, notifies and pushes to the link; changes from
 * the parameter arrive through the link's callback. The rotary layout is computed separately, in
 * coordinates around the knob's centre, and then shifted into the group.
 */
#include "panel/Ctl_Combo.h"

#include "catalogue/NamedDocumentFactory.h"
#include "document/CContainer.h"
#include "document/EnumList.h"
#include "document/IPlug.h"
#include "gui/CMyBmpCtrl.h"
#include "gui/Groups.h"
#include "gui/MultiLine.h"
#include "gui/NativeComboBoxes.h"
#include "gui/NativeControl.h"
#include "gui/TextLabels.h"
#include "panel/ControlMapper.h"
#include "platform/afx/Number.h"

#include <cmath>
#include <numbers>

IMPLEMENT_SERIAL(Ctl_Combo, CControl, 1)

namespace
{
const ks::NamedDocumentFactoryRegistration comboDocumentRegistration("Ctl_Combo",
                                                                     &ks::documentFactory<Ctl_Combo>);

constexpr uint32_t kComboGroupFlags = 0x80100;
constexpr uint32_t kComboRowFlags = 0x110;  // owned, fills its column
constexpr uint32_t kComboGridFlags = 0x900; // owned, fills its row
constexpr uint32_t kComboLabelFlags = 0x900;
constexpr uint32_t kComboLedFlags = 0x140; // owned, display-only look of the LED items
constexpr uint32_t kComboButtonFlags = 0x100;
constexpr uint32_t kComboLooseFlags = 0x910;
constexpr double kRotaryRadius = 35.0;
constexpr int kRotaryLabelGap = 4;
constexpr double kRotaryTickInner = 0.4;
constexpr double kRotaryRowSlack = 0.8;
constexpr double kRotaryTurn = 2.0 * std::numbers::pi;

// The mapper starts watching the control as soon as it is made. With no value text, mode 3 is
// continuous, 1 steps forward and any other number, such as the -1 of the left arrow, steps back.
control_mapper_bmc_enum* comboMapper(Ctl_Combo& control, int32_t mode, const CString& valueText = {})
{
    return new control_mapper_bmc_enum(&control, mode, valueText);
}

CMyBmpCtrl* comboBitmap(const char16_t* image, control_mapper_bmc* mapper, int tabIndex)
{
    auto* bitmap = new CMyBmpCtrl(CString(image), mapper);
    bitmap->SetFlags(CVisualOb::kOwned, true);
    bitmap->SetTabIndex(tabIndex);
    return bitmap;
}

CMyTextLabel* comboLabel(const CString& text, const char16_t* style, uint32_t flags)
{
    auto* label = new CMyTextLabel(text, CRect(), true);
    label->SetFlags(flags, true);
    label->SetStyleName(CString(style));
    return label;
}

// The label of the selector and the arrows: the current entry's text, not its value.
class ComboEntryLabel : public CMyTextLabel
{
public:
    ComboEntryLabel() : CMyTextLabel(CString(), CRect(), true) {}
    void OnWatchedValueChanged() override
    {
        if (auto* parameter = ks::gui::parameterOf(*this)) SetText(parameter->GetDisplayText());
    }
};

CMyTextLabel* comboValueLabel(Ctl_Combo& control)
{
    auto* label = new ComboEntryLabel();
    label->SetFlags(kComboRowFlags, true);
    label->SetStyleName(CString(u"selector_text"));
    ks::panel::watchParameter(*label, control);
    return label;
}

CGroup* comboRow(CVisualOb* stack)
{
    auto* row = new CGroup();
    row->SetFlags(kComboRowFlags, true);
    stack->AddOwnedChild(row);
    return row;
}

// LEDs or latching buttons, one row per entry, with labels for `labelled`.
CGroup* comboItemGrid(Ctl_Combo& control, bool buttons, bool labelled)
{
    auto* grid = new CGroup();
    grid->SetFlags(kComboGridFlags, true);
    it_enum_list it(control.GetEnumList());
    int row = 0;
    for (it.First(); !it.IsDone(); it.Next(), ++row)
    {
        const enum_entry& entry = *it.CurrentItem();
        // The mapper gets the entry's value as text, so it selects that entry and its mode 0 plays
        // no part. An entry of value 4 lights when the control's value text is "4".
        CMyBmpCtrl* item =
            comboBitmap(buttons ? u"button_sm" : u"led",
                        comboMapper(control, 0, CString(ks::formatIntWide(entry.value))), entry.value);
        item->SetFlags(buttons ? kComboButtonFlags : kComboLedFlags, true);
        if (buttons) item->SetToggle(true);
        grid->AddItem(item, row, 0);
        if (labelled) grid->AddItem(comboLabel(entry.text, u"selector_text", kComboLabelFlags), row, 1);
    }
    return grid;
}

void comboRotary(Ctl_Combo& control, CVisualOb* stack, bool withLabels)
{
    const CString list = control.GetEnumList();
    it_enum_list it(list);
    const int count = it.GetCount();
    const SkinFontInfo& style = ks::gui::styleOf(*stack, CString(u"switch_label"));
    const ks::panel::RotaryGeometry geometry = ks::panel::rotaryGeometry(count, style.size);

    auto* knob = new CMyBmpCtrl(CString(u"switch_rotary"), comboMapper(control, 3));
    knob->SetFlags(CVisualOb::kOwned, true);
    knob->SetTabIndex(1);
    // The angles are passed as fractions of a full turn: the first entry's angle, then the sweep
    // to the last entry. Three entries at font size 12 start at about -0.116 and sweep about
    // 0.232.
    knob->SetTurn(float(geometry.start / kRotaryTurn), float(geometry.step * (count - 1) / kRotaryTurn));
    if (!withLabels)
    {
        stack->AddOwnedChild(knob);
        return;
    }
    auto* loose = new GroupLoose();
    loose->SetFlags(kComboLooseFlags, true);
    stack->AddOwnedChild(loose);
    const CSize knobSize = knob->GetPreferredSize();
    // Centres the knob on (0, 0), the origin that rotaryLabelPlace measures from.
    knob->SetRect(CRect(CPoint(-knobSize.cx / 2, -knobSize.cy / 2), knobSize));
    loose->AddOwnedChild(knob);

    int index = 0;
    for (it.First(); !it.IsDone(); it.Next(), ++index)
    {
        CMyTextLabel* label = comboLabel(it.CurrentItem()->text, u"switch_label", kComboLabelFlags);
        loose->AddOwnedChild(label);
        // The limits are in effect unbounded, so the label reports the size of its whole text,
        // which the placement needs before a rectangle can be set.
        const CSize size = label->Measure(INT_MAX / 2, INT_MAX / 2);
        const ks::panel::RotaryLabelPlace place =
            ks::panel::rotaryLabelPlace(geometry, index, size, knobSize.cx);
        label->SetRect(CRect(place.corner, size));
        if (place.tick.size() < 2) continue;
        auto* tick = new MultiLine();
        tick->SetColour(COLORREF(style.colour));
        tick->SetStartPoint(place.tick[0].x, place.tick[0].y);
        for (size_t p = 1; p < place.tick.size(); ++p)
            tick->AddPoint(place.tick[p].x, place.tick[p].y);
        tick->FitToPoints();
        loose->AddOwnedChild(tick);
    }
    knob->SetTurn(float(geometry.start / kRotaryTurn), float(geometry.step * (count - 1) / kRotaryTurn));
    // Labels and ticks lie on both sides of (0, 0), so some coordinates are negative. The shift
    // has to follow the last child, or later ones would be placed from the old origin.
    loose->MoveChildrenToOrigin();
}
} // namespace

// ---- Rotary geometry ----------------------------------------------------------------------------------

ks::panel::RotaryGeometry ks::panel::rotaryGeometry(int count, int fontSize)
{
    RotaryGeometry g;
    g.count = count;
    const double h = fontSize;
    g.radius = kRotaryRadius;
    // Distance from the middle row to the first or last one: 5 entries at size 12 give 24. Past
    // the knob radius of 35 the labels are split into two columns.
    g.halfSpan = (count - 1) * h / 2.0;
    g.rowsPerColumn = count;
    if (g.halfSpan > kRotaryRadius)
    {
        g.twoColumns = true;
        g.rowsPerColumn = count / 2;
        g.halfSpan = (g.rowsPerColumn - 1) * h / 2.0;
        // Enlarges the circle when the rows of a column come too close to its top and bottom: 16
        // entries at size 12 give 8 rows, a half span of 42 and a radius of 48.
        if (kRotaryRadius - h < g.halfSpan) g.radius = g.halfSpan + h / 2.0;
    }
    // Keeps the divisions below from dividing by zero with an empty list.
    const int k = std::max(g.rowsPerColumn, 1);
    g.spacing = h;
    // Spreads the rows over the circle's height when there is room: 8 entries at size 12 make 4
    // rows, spaced 70 / 4 = 17.5 apart.
    if (2.0 * g.radius / k > h)
    {
        g.spacing = 2.0 * g.radius / k;
        g.halfSpan = (k - 1) * g.spacing / 2.0;
    }
    if (g.twoColumns)
    {
        // Entries per half circle. An even count fills both columns: 8 entries step by 45 degrees
        // from -67.5. An odd count has one entry left over, which needs a place of its own at the
        // bottom: 9 entries step by 36 degrees from -54, which puts entry 4 at 90 degrees,
        // straight down.
        const int d = 2 * k == count ? k : k + 1;
        g.step = std::numbers::pi / d;
        g.start = -g.step * (k - 1) / 2.0;
    }
    else if (count > 1)
    {
        // The first entry points at the height of its row and the last mirrors it. The min keeps
        // the argument within the domain of asin. A single entry skips this and stays at angle 0,
        // pointing right.
        g.start = -std::asin(std::min(1.0, g.halfSpan / g.radius));
        g.step = -2.0 * g.start / (count - 1);
    }
    return g;
}

ks::panel::RotaryLabelPlace ks::panel::rotaryLabelPlace(const RotaryGeometry& g, int i, CSize labelSize,
                                                        int knobWidth)
{
    RotaryLabelPlace place;
    const int n = g.count;
    const double k = g.rowsPerColumn;
    const double r = g.radius;
    // The second column runs upwards, so the entries go round clockwise. With 8 entries, entry 4
    // shares the bottom row of entry 3, and entry 7 the top row of entry 0.
    place.row =
        i < g.rowsPerColumn ? (i - (k - 1) / 2.0) * g.spacing : (n - 1 - i - (k - 1) / 2.0) * g.spacing;
    const double y = place.row;
    // The x where the row cuts the circle, or 0 when the row lies at or beyond its edge, as for
    // the left-over entry of an odd count.
    place.anchorX = r <= std::fabs(y) ? 0.0 : std::sqrt(r * r - y * y);
    if (g.twoColumns && i > (n - 1) / 2.0) place.anchorX = -place.anchorX;
    const double x = place.anchorX;

    // The tick from inside the knob out to the circle, bent onto the label's row when it crosses it.
    const double a = g.start + i * g.step;
    const double q = kRotaryTickInner * knobWidth;
    const double outerY = r * std::sin(a);
    const double innerY = q * std::sin(a);
    place.tick.push_back(CPoint(int(q * std::cos(a)), int(innerY)));
    // True when the row lies between the tick's two ends. Then outerY is not 0, because innerY
    // would be 0 too, so the division below is sound.
    if ((outerY < y - kRotaryRowSlack && innerY > y) || (outerY > y + kRotaryRowSlack && innerY < y))
    {
        // Follows the ray only as far as the row, then goes level to the circle. With 5 entries at
        // size 12, entry 1 points to y = -15.65 but its row is -14, so the line bends at about x =
        // 28 and ends at 32.
        place.tick.push_back(CPoint(int(r * std::cos(a) * y / outerY), int(y)));
        if (x != 0.0 && y != 0.0) place.tick.push_back(CPoint(int(x), int(y)));
    }
    else
    {
        place.tick.push_back(CPoint(int(r * std::cos(a)), int(outerY)));
    }

    const int lw = labelSize.cx;
    const int lh = labelSize.cy;
    double left = 0.0;
    double row = y;
    // Labels right of the centre start 4 pixels past the circle. On the left the width is
    // subtracted too: an anchor of -23 and a width of 60 give -87.
    if (x >= 1.0)
        left = x + kRotaryLabelGap;
    else if (x <= -1.0)
        left = x - lw - kRotaryLabelGap;
    else
    {
        // Near the vertical axis the label is centred on x, and moved down by the gap below the
        // knob or up by half its height above it.
        left = x - lw / 2;
        row = y > 0.0 ? y + kRotaryLabelGap : y - lh / 2;
    }
    place.corner = CPoint(int(left), int(row - lh / 2));
    return place;
}

// ---- The control --------------------------------------------------------------------------------------

Ctl_Combo::Ctl_Combo()
{
    init();
}

Ctl_Combo::Ctl_Combo(Module_Info* info) : CControl(info)
{
    init();
}

Ctl_Combo::~Ctl_Combo() = default;

void Ctl_Combo::init()
{
    // The callback stores a value coming from the parameter and tells the watchers, but unlike
    // SetIntValue does not push it to the link again.
    SetDatatype(kEnum);
    value_.SetOwner(this);
    link_.onParameterChanged = [this](const int& v)
    {
        value_.Set(int16_t(v));
        NotifyParameterChanged(true);
    };
}

void Ctl_Combo::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == kValuePlugId) record.variable = &value_;
}

int32_t Ctl_Combo::GetAppearance()
{
    IPlug* plug = GetPlugByName(CString(u"Appearance"));
    return plug ? ks::parseInt32(plug->GetValueText().view(), 10) : kComboBox;
}

int Ctl_Combo::GetIntValue(int)
{
    return value_.Get();
}

void Ctl_Combo::SetIntValue(int, int value)
{
    // Wraps to 16 bits: 65535 becomes -1 and 70000 becomes 4464. The parameter is given the
    // wrapped number, so both sides hold the same value.
    const auto stored = int16_t(uint16_t(uint32_t(value) & 0xFFFF));
    value_.Set(stored);
    NotifyParameterChanged(true);
    link_.Push(stored);
}

void Ctl_Combo::SetValueText(const CString& text)
{
    SetIntValue(-1, ks::parseInt32(text.view(), 10));
}

CString Ctl_Combo::GetEnumList()
{
    IPlug* choice = GetPlugByName(CString(u"Choice"));
    IPlug* wired = choice ? choice->GetFirstConnectedPlug() : nullptr;
    CString list = wired ? wired->GetEnumListText() : CString();
    return list.IsEmpty() ? CString(u"<none>") : list;
}

void Ctl_Combo::OnPlugEvent(IPlug*, IPlug* plug, int32_t code)
{
    if (code == kCodeListChanged)
    {
        IPlug* appearance = GetPlugByName(CString(u"Appearance"));
        // Appearances other than the drop list create their widgets from the entries at build
        // time, or show the current entry's text, so a new list needs a rebuild.
        if (appearance && ks::parseInt32(appearance->GetValueText().view(), 10) != 0)
        {
            // The inner cast fixes which base address the integer carries, because converting an
            // integer back to a pointer makes no adjustment between base classes.
            if (parent_)
                parent_->Notify(kChildChanged, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(this)));
        }
        else
        {
            NotifyMetadataChanged();
        }
    }
    else if (code == kCodeValueAnnounced && plug)
    {
        // Goes the same way as a user change, so the announced value also reaches the patch
        // parameter.
        SetValueText(plug->GetValueText());
    }
}

void Ctl_Combo::CreatePanelControls(void* parentVisual, void*)
{
    auto* parent = static_cast<CVisualOb*>(parentVisual);
    if (!parent) return;
    auto* stack = new CGroupStack();
    stack->SetSpacing(0, 0);
    stack->SetFlags(kComboGroupFlags, true);
    parent->AddChild(stack);
    link_.Connect(*this, stack);
    const auto appearance = uint32_t(GetAppearance());
    stack->SetFlags(0x2, true);
    switch (appearance)
    {
    case kComboBox:
    {
        stack->SetFlags(0x10, true);
        parent->SetFlags(0x12, true);
        auto* list = new CMyCombobox();
        list->SetFlags(0x12, true);
        stack->AddOwnedChild(list);
        ks::panel::watchParameter(*list, *this);
        break;
    }
    case kLedStack:
    case kLabeledLedStack:
    {
        auto* outer = new CGroup();
        outer->SetFlags(kComboGridFlags, true);
        stack->AddOwnedChild(outer);
        // The step button is in column 0, with the LED grid nested beside it in column 1, so the
        // rows of LEDs do not affect the button's placement index.
        outer->AddItem(comboBitmap(u"button_sm", comboMapper(*this, 1), 1), 0, 0);
        outer->AddItem(comboItemGrid(*this, false, appearance == kLabeledLedStack), 0, 1);
        break;
    }
    case kSelector:
    {
        CGroup* row = comboRow(stack);
        row->AddItem(comboBitmap(u"button_sm", comboMapper(*this, 1), 1), 0, 0);
        row->AddItem(comboValueLabel(*this), 0, 1);
        break;
    }
    case kButtonStack:
        stack->AddOwnedChild(comboItemGrid(*this, true, true));
        break;
    case kRotarySwitch:
    case kRotaryNoText:
        comboRotary(*this, stack, appearance == kRotarySwitch);
        break;
    case kUpDownSelect:
    {
        CGroup* row = comboRow(stack);
        // Both arrows step with wrap-around. The label in column 2 follows by watching the
        // control, not through the arrows.
        row->AddItem(comboBitmap(u"arrow_left", comboMapper(*this, -1), 1), 0, 0);
        row->AddItem(comboBitmap(u"arrow_right", comboMapper(*this, 1), 1), 0, 1);
        row->AddItem(comboValueLabel(*this), 0, 2);
        break;
    }
    // Reached by negative numbers as well, which the cast to unsigned turns into large ones.
    default:
        break;
    }
}
