#pragma once
// CUG2: the document module of a module whose panel graphics is a GUI object made by its
// description's GUI factory (GUI-side modules and the objects registered by callbacks).
//
// It keeps a panel rectangle (view kind 128) of its own, and hands "sdk" data from its DSP module to
// its listeners (its GUI objects) as code 60. The catalogue's GUI-side records make their documents
// through this class (installed as the GUI-side document factory at load). GUI side only.

#include "document/CUG.h"

#include <cstdint>

class CUG2 : public CUG
{
    DECLARE_SERIAL(CUG2)

public:
    /// What code 60 carries (as a pointer in the notification's data), valid during the call only.
    struct SdkData
    {
        int32_t id = 0;
        int32_t size = 0;
        const uint8_t* bytes = nullptr;
    };

    CUG2() = default;
    explicit CUG2(Module_Info* info) : CUG(info) {}

    /// The CUG record, then the panel rectangle (a short read raises "end of file").
    void Serialize(CArchive& ar) override;

    CRect GetRect(int32_t kind) override;
    /// Kind 128: stores a changed rectangle and sends code 35 with 128; other kinds as CUG.
    void SetRect(int32_t kind, const RECT& rect) override;

    /// "sdk": an int32, an int32 size n and n bytes, sent on as code 60; a body that claims more
    /// bytes than it holds is dropped. Other ids as CUG.
    void OnDspMessage(int32_t msg_id, my_input_stream* stream) override;

    /// The description's GUI object placed in the view and bound to the module's GUI pins (through the
    /// installed panel builder).
    void CreatePanelControls(void* view, void* map) override;

private:
    CRect panelRect_;
};

namespace ks
{
/// One "sdk" message (int32 id, int32 size, the bytes; length size + 8) from the GUI side to the DSP
/// object of `module`, when it has one whose engine's halt flag is clear. False when nothing was
/// sent: no engine, a halted one, a negative or oversized size, or a size without bytes.
bool sendSdkToDsp(CUG& module, int32_t id, intptr_t size, const void* bytes);
} // namespace ks
