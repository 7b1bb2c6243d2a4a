/*
 * Keeps a SoundFont player's file text, pins, channel table and loaded font in step with each
 * other and with the DSP side. The "File Name" text holds a path followed by the channel settings;
 * when it changes, apply loads the file if the path is new and reads the settings into table_.
 * Menu choices and pin edits run the other way, changing table_, then the pins, then the text.
 * publish hands the DSP side a snapshot of the result. Since these steps can call one another
 * again, loadedPath_ and appliedSettings_ are compared to end the circle.
 */
#include "panel/Ctl_Soundfont.h"

#include "catalogue/NamedDocumentFactory.h"
#include "document/ApplicationServices.h"
#include "engine/Helpers.h"
#include "engine/ug_base.h"
#include "gui/CVisualOb.h"
#include "gui/ContextMenuBuilder.h"
#include "gui/SkinFontInfo.h"
#include "modules/audio/ug_soundfont_user.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"
#include "platform/afx/Number.h"
#include "platform/win/CDC.h"
#include "platform/win/CMenu.h"

#include <memory>
#include <string>

IMPLEMENT_SERIAL(Ctl_Soundfont_base, Ctl_SelfDrawing, 1)
IMPLEMENT_SERIAL(Cosc_sf, Ctl_Soundfont_base, 1)
IMPLEMENT_SERIAL(Ctl_SamplePlay2, Ctl_Soundfont_base, 1)

namespace
{
// The document classes of "Soundfont Oscillator" and "Soundfont Player".
const ks::NamedDocumentFactoryRegistration oscSfDocumentRegistration("Cosc_sf",
                                                                     &ks::documentFactory<Cosc_sf>);
const ks::NamedDocumentFactoryRegistration
    samplePlay2DocumentRegistration("Ctl_SamplePlay2", &ks::documentFactory<Ctl_SamplePlay2>);

constexpr COLORREF kSoundFontOff = RGB(220, 80, 50);
constexpr COLORREF kSoundFontWarning = RGB(240, 0, 0);
// Indexed by the menu row, so the order of channel, bank and preset must match the row constants.
// Paint puts the arrows at these heights, and Click and the popup position use them too.
constexpr int kSoundFontRowY[3] = {3, 15, 27};
const CRect kSoundFontLoadButton(0, 44, 33, 55);
const CRect kSoundFontSwitch(40, 0, 62, 12);

bool soundFontInside(const CRect& r, int x, int y)
{
    // The right and bottom edges are outside, so the load button takes x from 0 to 32 and y from
    // 44 to 54.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
} // namespace

Ctl_Soundfont_base::Ctl_Soundfont_base() = default;

Ctl_Soundfont_base::Ctl_Soundfont_base(Module_Info* info) : Ctl_SelfDrawing(info) {}

Ctl_Soundfont_base::~Ctl_Soundfont_base() = default;

// ---- Pins -------------------------------------------------------------------------------------------

IPlug* Ctl_Soundfont_base::PinNamed(const char16_t* name)
{
    return GetPlugByName(CString(name));
}

Ctl_Soundfont_base::TextValue* Ctl_Soundfont_base::FileNameHolder()
{
    IPlug* plug = PinNamed(u"File Name");
    // Gives null both when the pin is absent and when its holder is of another type; callers treat
    // the two alike.
    return plug ? dynamic_cast<TextValue*>(plug->GetValueHolder()) : nullptr;
}

CString Ctl_Soundfont_base::GetValueText(int)
{
    TextValue* holder = FileNameHolder();
    return holder ? holder->Get() : CString();
}

void Ctl_Soundfont_base::SetValueFromText(int, const CString& text)
{
    if (TextValue* holder = FileNameHolder()) holder->Set(text);
    // This call leads to apply, so setting the text is enough to load a file or take over new
    // settings.
    NotifyParameterChanged(true);
}

void Ctl_Soundfont_base::OnCreate(bool loaded)
{
    // While this is set, applying the text leaves the pins alone and does not rewrite the text
    // from them.
    creating_ = true;
    Ctl_SelfDrawing::OnCreate(loaded);
    apply();
    creating_ = false;
}

void Ctl_Soundfont_base::NotifyParameterChanged(bool finished)
{
    Ctl_SelfDrawing::NotifyParameterChanged(finished);
    // Runs on every notification, whatever changed; apply costs little when neither path nor
    // settings differ from those last taken.
    apply();
}

void Ctl_Soundfont_base::OnVariableChanged(generic_feature*)
{
    NotifyParameterChanged(false);
}

void Ctl_Soundfont_base::OnPlugEvent(IPlug* plug, IPlug* other, int32_t code)
{
    if (plug && code == kCodePlugValue)
    {
        const CString name = plug->GetName();
        const bool bank = name == CString(u"Bank");
        if (bank || name == CString(u"Patch"))
        {
            // OnMenuCommand reads menuRow_ to tell what the number in the command means, so it is
            // set first. A pin edit then takes the same path as a menu choice.
            menuRow_ = bank ? kRowBank : kRowPreset;
            const int64_t value = CStringToLong(plug->GetValueText());
            // A value outside the row's range names no command (and no overflow).
            if (auto id = ks::soundFontMenuId(value, bank ? kLastBank : kLastPreset)) OnMenuCommand(0, *id);
        }
    }
    Ctl_SelfDrawing::OnPlugEvent(plug, other, code);
}

// ---- Applying the text ------------------------------------------------------------------------------

void Ctl_Soundfont_base::apply()
{
    if (!FileNameHolder()) return;
    const ks::SoundFontValueText text = ks::splitSoundFontValue(GetValueText(-1));
    // An empty path leaves the present font in place; unloading is done by the menu command.
    if (text.path.IsEmpty()) return;
    loadFile(text.path);
    applySettings(text.settings);
}

void Ctl_Soundfont_base::loadFile(const CString& path)
{
    // A change to the settings alone stops here and does not read the file again.
    if (path == loadedPath_) return;
    loadedPath_ = CString();
    // A marker that differs from an empty settings text, so applySettings runs for the new font
    // even when the text carries the same settings as before, or none.
    appliedSettings_ = CString(u"x");
    auto font = std::make_unique<SoundFontData>();
    std::unique_ptr<CFile> file = ks::openDocumentFile(*this, path, CString(u"sf2"));
    if (!file || font->Load(*file) != 0)
    {
        AfxMessageBox(GetTitle() + u": Can't load file: " + path, MB_ICONINFORMATION);
        // loadedPath_ is still empty at this point, which makes publish hand over a null font. It
        // also means that a later apply with this path tries the file again.
        publish(kCodeFont); // no font
    }
    else
    {
        for (int16_t c = 0; c < ks::kSoundFontChannels; ++c)
            font->SetChannelEnabled(c, table_[size_t(c)].on);
        // Must be set before publish(kCodeFont), which would otherwise take the empty path to mean
        // that there is no font.
        loadedPath_ = path;
        // Ownership passes to share_ here. The slot table is still empty in this first step; the
        // publish that follows sends the full one.
        share_.Publish(font.release(), int16_t(currentChannel_), {});
        publish(kCodeFont);
    }
    redraw();
}

void Ctl_Soundfont_base::applySettings(const CString& settings)
{
    SoundFontData* font = Font();
    if (settings == appliedSettings_ || !font) return;
    // Recorded before the pins are written: their update rebuilds the text and can come back here,
    // where the comparison then ends it.
    appliedSettings_ = settings;
    const bool full = ks::readSoundFontSettings(settings, table_);
    // Comes before publish, because it may still change the percussion channel's bank in table_,
    // and the snapshot is taken from there.
    setFontChannels(full);
    publish(kCodeChannels);
    if (!creating_)
    {
        updateBankPin();
        updatePatchPin();
    }
}

void Ctl_Soundfont_base::setFontChannels(bool full)
{
    SoundFontData* font = Font();
    if (!font) return;
    // Under a running engine the modules may be looking up zones of this font: the table goes to
    // them with the published state (publish) and they choose bank and preset on their own thread.
    // Only the switch of a slot is the panel's to make directly.
    const bool running = hasRunningDsp();
    for (int16_t c = 0; c < PlayedChannels(); ++c)
    {
        const ks::SoundFontChannelEntry& e = table_[size_t(c)];
        if (!running)
        {
            font->SetChannelBank(c, e.bank);
            font->SetChannelPreset(c, e.preset);
        }
        font->SetChannelEnabled(c, e.on);
    }
    if (full) return;
    // A text without every channel's entry: the percussion channel plays the percussion bank.
    if (running)
    {
        const uint8_t before = table_[size_t(kPercussionChannel)].bank;
        table_[size_t(kPercussionChannel)].bank = kPercussionBank;
        // The "Bank" pin shows the current channel alone, so it needs an update just when that is
        // the percussion channel and its bank has really changed.
        if (before != kPercussionBank && currentChannel_ == kPercussionChannel && !creating_) updateBankPin();
        return;
    }
    font->SetChannelBank(kPercussionChannel, kPercussionBank);
    // With no engine running the font is written directly and then read back, so table_ and the
    // pins follow what the font now reports.
    SyncFromSoundFont();
}

void Ctl_Soundfont_base::publish(int32_t code)
{
    SoundFontSlotTable slots{};
    // The preset is stored signed, so the cast keeps its low eight bits as an unsigned number.
    for (size_t c = 0; c < slots.size(); ++c)
        slots[c] = {uint8_t(table_[c].preset), table_[c].bank, table_[c].on};
    // One snapshot, in full, before the DSP side is told.
    SoundFontData* font = code == kCodeFont && loadedPath_.IsEmpty() ? nullptr : Font();
    share_.Publish(font, int16_t(currentChannel_), slots);
    if (GetDspObject()) ForEachDspClone(code, 0);
}

void Ctl_Soundfont_base::SyncFromSoundFont()
{
    CopyFontChannels(true);
}

void Ctl_Soundfont_base::CopyFontChannels(bool updatePins)
{
    SoundFontData* font = Font();
    if (!font) return;
    // A copy, not a reference, because the loop overwrites the table and the old bank and preset
    // are needed for the comparison below.
    const ks::SoundFontChannelEntry before = table_[size_t(currentChannel_)];
    for (int16_t c = 0; c < ks::kSoundFontChannels; ++c)
    {
        table_[size_t(c)].preset = int8_t(font->GetChannelPreset(c));
        table_[size_t(c)].bank = font->GetChannelBank(c);
    }
    // With updatePins false just table_ is refreshed; the pins and the text keep their old
    // contents.
    if (!updatePins || creating_) return;
    const ks::SoundFontChannelEntry& now = table_[size_t(currentChannel_)];
    if (now.bank != before.bank) updateBankPin();
    if (now.preset != before.preset) updatePatchPin();
}

void Ctl_Soundfont_base::updateBankPin()
{
    if (IPlug* bank = PinNamed(u"Bank"))
    {
        bank->SetValue(CString(ks::formatInt(table_[size_t(currentChannel_)].bank)));
        bank->PropagateUpstream(bank, kCodePlugValue);
    }
    // The list of presets depends on the bank, so a new bank also makes the "Patch" pin's list out
    // of date.
    if (IPlug* patch = PinNamed(u"Patch")) patch->PropagateUpstream(patch, kCodePlugList);
    rebuildSettings();
}

void Ctl_Soundfont_base::updatePatchPin()
{
    if (IPlug* patch = PinNamed(u"Patch"))
    {
        patch->SetValue(CString(ks::formatInt(table_[size_t(currentChannel_)].preset)));
        patch->PropagateUpstream(patch, kCodePlugValue);
    }
    rebuildSettings();
}

void Ctl_Soundfont_base::rebuildSettings()
{
    if (!FileNameHolder()) return;
    // Taken over before the text is set. SetValueFromText runs apply again, which then finds the
    // same path and the same settings and does nothing more.
    appliedSettings_ = ks::writeSoundFontSettings(table_);
    const CString path = ks::splitSoundFontValue(GetValueText(-1)).path;
    SetValueFromText(-1, path + appliedSettings_);
}

void Ctl_Soundfont_base::SendPlugValueToDsp(IPlug* plug)
{
    // Under a running engine pin values are not passed on this way; bank and preset reach the
    // modules through publish.
    if (hasRunningDsp()) return;
    Ctl_SelfDrawing::SendPlugValueToDsp(plug);
}

bool Ctl_Soundfont_base::hasRunningDsp()
{
    ug_base* dsp = GetDspObject();
    return dsp && dsp->GetMaster();
}

// ---- Menu commands ----------------------------------------------------------------------------------

void Ctl_Soundfont_base::OnMenuCommand(int32_t viewMode, int32_t id)
{
    if (id == kCommandUnload)
    {
        // The text is emptied before loadedPath_. In the other order a notification could find the
        // old path in the text, see it as new and load the file again.
        if (TextValue* holder = FileNameHolder()) holder->Set(CString());
        loadedPath_ = CString();
        appliedSettings_ = CString();
        publish(kCodeFont);
        redraw();
        updateBankPin();
        updatePatchPin();
        return;
    }
    // The same ids serve all three menus, counted from one first id, so the row last opened sets
    // the upper limit. An id outside it belongs to the base class.
    const int last = menuRow_ == kRowBank     ? kLastBank
                     : menuRow_ == kRowPreset ? kLastPreset
                                              : ks::kSoundFontChannels - 1;
    const std::optional<int> value = ks::soundFontMenuValue(id, last);
    if (!value)
    {
        Ctl_SelfDrawing::OnMenuCommand(viewMode, id);
        return;
    }
    switch (menuRow_)
    {
    case kRowChannel:
        currentChannel_ = *value;
        break;
    case kRowBank:
        chooseBank(*value);
        break;
    default:
        choosePreset(*value);
        break;
    }
    redraw();
}

void Ctl_Soundfont_base::chooseBank(int bank)
{
    ks::SoundFontChannelEntry& entry = table_[size_t(currentChannel_)];
    if (bank != entry.bank)
    {
        // The table changes before the pin is written, so if the pin's event comes back through
        // OnPlugEvent it finds the same bank and writes no pin again.
        entry.bank = uint8_t(bank);
        if (!hasRunningDsp())
            if (SoundFontData* font = Font()) font->SetChannelBank(int16_t(currentChannel_), int16_t(bank));
        updateBankPin();
    }
    // When the new bank lacks the current preset, the first one with status 0 is taken instead.
    // choosePreset publishes by itself, hence the return; if the bank has no such preset, the old
    // number stays and is published below.
    if (SoundFontData* font = Font();
        font && font->GetPresetStatus(uint16_t(bank), uint16_t(uint8_t(entry.preset))) != 0)
        for (int p = 0; p <= kLastPreset; ++p)
            if (font->GetPresetStatus(uint16_t(bank), uint16_t(p)) == 0)
            {
                menuRow_ = kRowPreset;
                choosePreset(p);
                return;
            }
    publish(kCodeChannels);
}

void Ctl_Soundfont_base::choosePreset(int preset)
{
    ks::SoundFontChannelEntry& entry = table_[size_t(currentChannel_)];
    if (preset != entry.preset)
    {
        entry.preset = int8_t(preset);
        // A running engine gets the preset through publish and sets it on its own thread, so the
        // font is touched here just when none runs.
        if (!hasRunningDsp())
            if (SoundFontData* font = Font())
                font->SetChannelPreset(int16_t(currentChannel_), int16_t(preset));
        updatePatchPin();
    }
    publish(kCodeChannels);
}

std::vector<std::pair<int32_t, CString>> Ctl_Soundfont_base::MenuEntries(int row) const
{
    std::vector<std::pair<int32_t, CString>> entries;
    SoundFontData* font = Font();
    if (row == kRowChannel)
        for (int c = 0; c < ks::kSoundFontChannels; ++c)
            entries.emplace_back(ks::kSoundFontFirstMenuId + c,
                                 CString("Chan " + ks::soundFontColumns(c + 1, 2)));
    else if (row == kRowBank && font)
    {
        for (int b = 0; b <= kLastBank; ++b)
            if (!font->IsBankRomOnly(uint16_t(b)))
                entries.emplace_back(ks::kSoundFontFirstMenuId + b,
                                     CString("Bank " + ks::soundFontColumns(b, 3)));
    }
    else if (row == kRowPreset && font)
    {
        const uint16_t bank = table_[size_t(currentChannel_)].bank;
        for (int p = 0; p <= kLastPreset; ++p)
            if (font->GetPresetStatus(bank, uint16_t(p)) == 0)
                entries.emplace_back(ks::kSoundFontFirstMenuId + p,
                                     CString(ks::soundFontColumns(p + 1, 3) + " - ") +
                                         font->GetPresetName(bank, uint16_t(p)));
    }
    return entries;
}

CString Ctl_Soundfont_base::GetPlugListText(IPlug* plug, const CString& text)
{
    SoundFontData* font = Font();
    if (!font || GetValueText(-1).IsEmpty()) return CString(u"<none>");
    std::u16string list;
    auto add = [&list](const CString& entry)
    {
        if (!list.empty()) list += u',';
        list += entry.c_str();
    };
    if (plug && plug->GetName() == CString(u"Bank"))
    {
        for (int b = 0; b <= kLastBank; ++b)
            if (!font->IsBankRomOnly(uint16_t(b)))
                add(CString("Bank " + ks::soundFontColumns(b, 3) + "=" + ks::formatInt(b)));
        return list.empty() ? CString(u"Bank 0") : CString(list);
    }
    const uint16_t bank = table_[size_t(currentChannel_)].bank;
    // The value an entry stands for when it names none, one above the entry before it. For presets
    // 0, 1 and 5 the first two need no number, while the third gets "=5" because 2 would be
    // implied.
    int implied = 0;
    for (int p = 0; p <= kLastPreset; ++p)
        if (font->GetPresetStatus(bank, uint16_t(p)) == 0)
        {
            CString entry =
                CString(ks::soundFontColumns(p + 1, 3) + " - ") + font->GetPresetName(bank, uint16_t(p));
            if (p != implied) entry = entry + CString("=" + ks::formatInt(p));
            add(entry);
            implied = p + 1;
        }
    (void)text;
    return list.empty() ? CString(u"<none>") : CString(list);
}

void Ctl_Soundfont_base::Refresh()
{
    ug_base* dsp = GetDspObject();
    // Without a running engine there is nothing to fetch, as the panel then writes the font
    // itself.
    if (!dsp || !dsp->GetMaster()) return;
    redraw();
    if (auto* user = dynamic_cast<ug_soundfont_user*>(dsp)) sampleStatus_ = user->GetSampleStatus();
    // Banks and presets are chosen on the engine's thread, so this is where the result gets back
    // into table_ and the pins.
    SyncFromSoundFont();
}

// ---- Window -----------------------------------------------------------------------------------------

void Ctl_Soundfont_base::OnLButtonDown(CVisualOb* host, UINT, int, int)
{
    if (host) host->SetSelected(true);
}

void Ctl_Soundfont_base::OnLButtonUp(CVisualOb* host, UINT, int x, int y)
{
    // Called before host is checked, so the load button and the channel switch work without a
    // window; just the popup needs one.
    const int row = Click(x, y);
    if (row < 0 || !host) return;
    // Stored before the menu opens, because the command it sends is read according to this row.
    menuRow_ = row;
    CMenu menu;
    menu.CreatePopupMenu();
    for (const auto& [id, text] : MenuEntries(row))
        menu.AppendMenu(MF_STRING, UINT_PTR(id), text);
    if (CVisualOb* parent = host->GetParent(); parent && parent->GetParent())
        host->SetMenuTarget(parent->GetParent());
    const CPoint at = host->LocalToScreen(96, kSoundFontRowY[row]);
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, host->GetHostWnd());
}

int Ctl_Soundfont_base::Click(int x, int y)
{
    // Tested before the font check, since loading has to work while no font is there.
    if (soundFontInside(kSoundFontLoadButton, x, y))
    {
        CString path = ks::splitSoundFontValue(GetValueText(-1)).path;
        // Sets the path alone, without the old settings text. A cancelled dialog changes nothing.
        if (ks::showOpenSaveFileDialog(true, CString(u"sf2"), path) == 1) SetValueFromText(-1, path);
        return -1;
    }
    SoundFontData* font = Font();
    if (!font) return -1;
    if (IsMultiChannel() && soundFontInside(kSoundFontSwitch, x, y))
    {
        const int16_t c = int16_t(currentChannel_);
        font->SetChannelEnabled(c, !font->IsChannelEnabled(c));
        // Read back from the font before rebuildSettings, which writes the text from table_.
        table_[size_t(c)].on = font->IsChannelEnabled(c);
        rebuildSettings();
        redraw();
        return -1;
    }
    for (int row = IsMultiChannel() ? kRowChannel : kRowBank; row <= kRowPreset; ++row)
        if (soundFontInside(CRect(91, kSoundFontRowY[row] - 1, 101, kSoundFontRowY[row] + 6), x, y))
            return row;
    return -1;
}

void Ctl_Soundfont_base::AddContextMenuItems(CVisualOb* host, IContextMenuBuilder& builder, int, int)
{
    // Offered just while a font is loaded. OnMenuCommand tests this id before it looks at
    // menuRow_, so it works whichever row was opened last.
    if (host && Font()) builder.AddItemWithId(host, kCommandUnload, CString(u"Unload Soundfont"));
}

void Ctl_Soundfont_base::OnPaint(CVisualOb* host, CDC& dc)
{
    if (host) Paint(dc, host->GetSkin());
}

void Ctl_Soundfont_base::Paint(CDC& dc, SkinInfo* skin)
{
    SkinTextScope text;
    text.Select(skin, dc, CString(u"tty"));
    const COLORREF colour = dc.GetTextColor();
    if (SoundFontData* font = Font())
    {
        const ks::SoundFontChannelEntry& e = table_[size_t(currentChannel_)];
        if (IsMultiChannel())
        {
            dc.TextOut(0, 0, CString("CH " + ks::soundFontColumns(currentChannel_ + 1, 2)));
            if (e.on)
                dc.TextOut(40, 0, CString(u"[ON ]"));
            else
            {
                dc.SetTextColor(kSoundFontOff);
                dc.TextOut(40, 0, CString(u"[OFF]"));
                dc.SetTextColor(colour);
            }
        }
        dc.TextOut(0, 12, CString("BNK " + ks::soundFontColumns(e.bank, 3)));
        // Goes through uint8_t so that a negative stored preset is not extended to a large 16-bit
        // number.
        const uint16_t preset = uint8_t(e.preset);
        switch (font->GetPresetStatus(e.bank, preset))
        {
        case 0:
            // The number shown is one higher than the stored one, as in the menu: preset 0 appears
            // as "1 - " and its name.
            dc.TextOut(0, 24,
                       CString(ks::formatInt(preset + 1) + " - ") + font->GetPresetName(e.bank, preset));
            break;
        case 1:
            dc.TextOut(0, 24, CString(u"EMPTY"));
            break;
        default:
            dc.TextOut(0, 24, CString(u"ROM SAMPLE NA"));
            break;
        }
        if (sampleStatus_ != 0)
        {
            dc.SetTextColor(kSoundFontWarning);
            dc.TextOut(50, 12, CString(sampleStatus_ == 3 ? u"EMPTY PATCH" : u"ROM SAMPLE"));
            dc.SetTextColor(colour);
        }
    }
    else
        dc.TextOut(0, 0, CString(u"NOT LOADED"));
    dc.TextOut(1, 44, CString(u"[LOAD]"));
    const CPen pen(PS_SOLID, 1, colour);
    // Halves each colour component; the mask removes the bit that the shift carries into the
    // neighbour. 0xFF8040 shifts to 0x7FC020 and is masked to 0x7F4020.
    const CBrush brush((colour >> 1) & 0x7F7F7F);
    const CPen oldPen = dc.SelectObject(pen);
    const CBrush oldBrush = dc.SelectObject(brush);
    // A player with a single channel has no channel row, so drawing starts at the bank, just as
    // Click does.
    for (int row = IsMultiChannel() ? kRowChannel : kRowBank; row <= kRowPreset; ++row)
    {
        const int y = kSoundFontRowY[row];
        const POINT arrow[3] = {{92, y}, {100, y}, {96, y + 4}};
        dc.Polygon(arrow, 3);
    }
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
    text.Restore(dc);
}
