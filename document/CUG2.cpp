/*
 * Passes data between a module's GUI objects and its DSP object. What arrives from the DSP side is
 * checked, copied and handed to the listeners, and sendSdkToDsp frames data for the other
 * direction. Both directions carry the id first, then the size, then the bytes. The panel
 * rectangle is kept here, while the base class decides which view a request is for.
 */
#include "document/CUG2.h"

#include "catalogue/Module_Info.h"
#include "document/PanelBuilding.h"
#include "engine/MessageIds.h"
#include "engine/KsAudioMaster.h"
#include "engine/MessageStream.h"
#include "engine/ug_base.h"

#include <climits>

#include <vector>

IMPLEMENT_SERIAL(CUG2, CUG, 1)

namespace
{
// The catalogue's GUI-side records call this class's factory, whichever file initialises first.
const bool kGuiSideFactoryInstalled = []
{
    // Static initialisation runs this lambda, so the factory is set as a side effect of
    // initialising the flag.
    ks::setGuiSideDocumentFactory(&ks::documentFactory<CUG2>);
    return true;
}();
} // namespace

void CUG2::Serialize(CArchive& ar)
{
    (void)kGuiSideFactoryInstalled;
    CUG::Serialize(ar);
    ar >> panelRect_;
}

CRect CUG2::GetRect(int32_t kind)
{
    return RectWithPanel(panelRect_, kind);
}

void CUG2::SetRect(int32_t kind, const RECT& rect)
{
    SetRectWithPanel(panelRect_, kind, rect);
}

void CUG2::OnDspMessage(int32_t msg_id, my_input_stream* stream)
{
    if (msg_id != ks::msgid::sdk)
    {
        CUG::OnDspMessage(msg_id, stream);
        return;
    }
    if (!stream) return;
    SdkData data;
    data.id = stream->ReadInt32();
    const int32_t size = stream->ReadInt32();
    // A negative count skips the size comparison below; the length returned by Read then decides.
    const int32_t left = stream->BytesLeft();
    // The size comes from a module: one that claims more than the body holds (or a negative size)
    // would have listeners read past the bytes.
    if (size < 0 || (left >= 0 && size > left) || stream->IsOverrun()) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && stream->Read(bytes.data(), size) != size) return;
    data.size = size;
    data.bytes = bytes.data();
    Notify(kSdkData, reinterpret_cast<intptr_t>(&data));
}

void CUG2::CreatePanelControls(void* view, void* map)
{
    if (ks::IPanelBuilder* builder = ks::panelBuilder()) builder->CreateGuiObjectControls(*this, view, map);
}

bool ks::sendSdkToDsp(CUG& module, int32_t id, intptr_t size, const void* bytes)
{
    ug_base* dsp = module.GetDspObject();
    KsAudioMaster* master = dsp ? dsp->GetMaster() : nullptr;
    // The upper limit leaves room for the 8 bytes of id and size, so the int32 length written
    // below can't overflow: 12 bytes of data give a length of 20.
    if (!master || master->haltFlag.load() || size < 0 || size > INT32_MAX - 8 || (size > 0 && !bytes))
        return false;
    my_msg_que_output_stream out(master->GuiToDspQueue(), dsp->handle, ks::msgid::sdk);
    out.WriteInt32(int32_t(size) + 8);
    out.WriteInt32(id);
    out.WriteInt32(int32_t(size));
    if (size > 0) out.Write(bytes, int32_t(size));
    out.Send();
    return true;
}
