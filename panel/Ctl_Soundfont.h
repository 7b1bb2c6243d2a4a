#pragma once
// The panel of the SoundFont modules: loads a SoundFont 2 file and chooses, per MIDI channel, a bank
// and a preset of it. Cosc_sf ("Soundfont Oscillator") plays channel 0; Ctl_SamplePlay2 ("Soundfont
// Player") all 16, each of which can be switched off.
//
// Everything lives in the module's "File Name" text (panel/SoundFontSettings.h): setting it (design,
// patch, host, "[LOAD]") loads the file through the application's opener (disk, else embedded in the
// design) and applies the channel entries. The loaded font, the current channel and the channel table
// reach the DSP modules as one published snapshot (modules/audio/SoundFontPanel.h), after which the
// panel posts code 9 (another font) or 1 (other channels); with no DSP object the panel sets the
// font's channels itself. A value arriving on "Bank" or "Patch" acts as that choice in the drop-down.
// Nothing is read or written through a "File Name", "Bank" or "Patch" pin the module lacks. GUI side
// only.

#include "modules/audio/SoundFontPanel.h"
#include "panel/SelfDrawing.h"
#include "panel/SoundFontSettings.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"

class SkinInfo;

class Ctl_Soundfont_base : public Ctl_SelfDrawing, public SoundFontPanel
{
    DECLARE_SERIAL(Ctl_Soundfont_base)

public:
    static constexpr int32_t kCommandUnload = 34924;
    static constexpr int32_t kCodeChannels = 1;
    static constexpr int32_t kCodeFont = 9;
    static constexpr int32_t kCodePlugValue = 47;
    static constexpr int32_t kCodePlugList = 27;
    static constexpr int kLastBank = 128;
    static constexpr int kLastPreset = 127;
    static constexpr int kPercussionChannel = 9;
    static constexpr int kPercussionBank = 128;

    enum MenuRow
    {
        kRowChannel = 0,
        kRowBank = 1,
        kRowPreset = 2,
    };

    using TextValue = variable_base<CString, MetaData_filename>;

    Ctl_Soundfont_base();
    explicit Ctl_Soundfont_base(Module_Info* info);
    ~Ctl_Soundfont_base() override;

    // ---- Module ------------------------------------------------------------------------------------
    /// The module's handling with the creating flag set, then the text applied.
    void OnCreate(bool loaded) override;
    SoundFontShare& GetSoundFontShare() override { return share_; }
    /// The "File Name" text ("" without the pin).
    using CControl::GetValueText;
    CString GetValueText(int voice) override;
    /// The "File Name" text set, then applied.
    void SetValueFromText(int voice, const CString& text) override;
    /// The control's handling, then the text applied: the file loaded, the channel entries taken.
    void NotifyParameterChanged(bool finished) override;
    /// Any of its values changed (the "File Name" text): applied again.
    void OnVariableChanged(generic_feature* feature) override;
    /// Code 47 on "Bank" or "Patch": its value acts as that menu choice; then the module's handling.
    void OnPlugEvent(IPlug* plug, IPlug* other, int32_t code) override;
    using Ctl_SelfDrawing::OnMenuCommand;
    /// 34924 unloads; 34927 + v chooses v in the menu row; others go to the module.
    void OnMenuCommand(int32_t viewMode, int32_t id) override;
    /// The lists of "Bank" (banks with RAM presets) and "Patch" (playable presets of the bank).
    CString GetPlugListText(IPlug* plug, const CString& text) override;
    /// With a running DSP object: repaint, the sample status taken, the table synchronised.
    void Refresh() override;
    /// A pin's value goes into the module only while no engine runs it: a running module takes
    /// bank and preset from the published table, and its pins belong to the audio thread.
    void SendPlugValueToDsp(IPlug* plug) override;

    // ---- Owner-drawn window ------------------------------------------------------------------------
    void OnLButtonDown(CVisualOb* host, UINT flags, int x, int y) override;
    void OnLButtonUp(CVisualOb* host, UINT flags, int x, int y) override;
    void OnPaint(CVisualOb* host, CDC& dc) override;
    void AddContextMenuItems(CVisualOb* host, IContextMenuBuilder& builder, int x, int y) override;
    CSize GetPreferredSize() override { return CSize(100, 56); }

    // ---- Forms -------------------------------------------------------------------------------------
    virtual bool IsMultiChannel() const { return false; }
    /// The table takes the font's channel choices; changed pins are updated.
    virtual void SyncFromSoundFont();

    // ---- What the window shows and its clicks do ---------------------------------------------------
    void Paint(CDC& dc, SkinInfo* skin = nullptr);
    /// A click released at (x, y): "[LOAD]", the on/off switch; the row of a drop-down arrow (-1:
    /// none) is answered for the caller to open its menu.
    int Click(int x, int y);
    /// The menu of a row: "text" entries with their command ids.
    std::vector<std::pair<int32_t, CString>> MenuEntries(int row) const;
    void SetMenuRow(int row) { menuRow_ = row; }

    SoundFontData* Font() const { return share_.CurrentFont(); }
    const ks::SoundFontChannelTable& Channels() const { return table_; }
    int CurrentChannel() const { return currentChannel_; }
    const CString& LoadedPath() const { return loadedPath_; }
    int SampleStatus() const { return sampleStatus_; }

protected:
    TextValue* FileNameHolder();
    IPlug* PinNamed(const char16_t* name);
    /// The channels the DSP module plays: 1 or 16.
    int PlayedChannels() const { return IsMultiChannel() ? ks::kSoundFontChannels : 1; }
    void CopyFontChannels(bool updatePins);

private:
    void apply();
    void loadFile(const CString& path);
    void applySettings(const CString& settings);
    void publish(int32_t code);
    /// The table's choices onto the font, or, while an engine plays it, left to the modules; a table
    /// read from a text without every channel (not `full`) gives the percussion channel its bank.
    void setFontChannels(bool full);
    void chooseBank(int bank);
    void choosePreset(int preset);
    void updateBankPin();
    void updatePatchPin();
    void rebuildSettings();
    bool hasRunningDsp();
    void redraw() { Ctl_SelfDrawing::Refresh(); }

    SoundFontShare share_;
    int sampleStatus_ = 0;
    int currentChannel_ = 0;
    int menuRow_ = kRowChannel;
    CString loadedPath_;
    CString appliedSettings_;
    ks::SoundFontChannelTable table_{};
    bool creating_ = false;
};

class Cosc_sf : public Ctl_Soundfont_base
{
    DECLARE_SERIAL(Cosc_sf)

public:
    Cosc_sf() = default;
    explicit Cosc_sf(Module_Info* info) : Ctl_Soundfont_base(info) {}
};

class Ctl_SamplePlay2 : public Ctl_Soundfont_base
{
    DECLARE_SERIAL(Ctl_SamplePlay2)

public:
    Ctl_SamplePlay2() { SetPatchValueCountField(1); }
    explicit Ctl_SamplePlay2(Module_Info* info) : Ctl_Soundfont_base(info) { SetPatchValueCountField(1); }
    bool IsMultiChannel() const override { return true; }
};
