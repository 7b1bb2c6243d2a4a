#include "patch/DspPatchParameter.h"

#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/QueInterThread.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "modules/midi/ug_midi_automator_out.h"
#include "patch/DspPatchManager.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace
{
// The fixed-size twins; text, enumeration and blob twins (ids 20, 21, 28) are not built yet, so
// the registry gives null for them and the manager makes no twin.
ks::PersistanceRegistration<dsp_patch_parameter_float, ks::kPersistDspFloat> floatTwin;
ks::PersistanceRegistration<dsp_patch_parameter_bool, ks::kPersistDspBool> boolTwin;
ks::PersistanceRegistration<dsp_patch_parameter_int, ks::kPersistDspInt> intTwin;
} // namespace

dsp_patch_parameter_base::dsp_patch_parameter_base()
{
    sysexText.reserve(kSysexTextCapacity);
}

dsp_patch_parameter_base::~dsp_patch_parameter_base()
{
    if (queued && guiQueue)
        guiQueue->RemoveWaitingClient(this);
}

void dsp_patch_parameter_base::SetAutomationCode(ks::AutomationCode code)
{
    automationCode = code;
    if (manager)
        manager->AssignController(this, code);
}

void dsp_patch_parameter_base::AllocateStorage(int32_t patches, int32_t voices)
{
    storage.clear();
    for (int32_t v = 0; v < voices; ++v)
        storage.push_back(std::make_unique<PatchStorageFixedSize>(patches, GetFixedSize()));
}

int32_t dsp_patch_parameter_base::GetEffectivePatch() const
{
    if (storage.empty() || storage[0]->GetPatchCount() <= 1 || !manager)
        return 0;
    return manager->Program();
}

const void* dsp_patch_parameter_base::GetValueRaw(int32_t voice, int32_t& size) const
{
    size = 0;
    if (voice < 0 || voice >= int32_t(storage.size()))
        return nullptr;
    const int32_t patch = GetEffectivePatch();
    size = storage[voice]->GetSize(patch);
    return storage[voice]->GetData(patch);
}

bool dsp_patch_parameter_base::SetValueRaw(const void* data, int32_t size, int32_t voice)
{
    if (voice < 0 || voice >= int32_t(storage.size()))
        return false;
    return storage[voice]->Set(data, size, GetEffectivePatch());
}

void dsp_patch_parameter_base::StorePatchValue(const void* data, int32_t size, int32_t patch, int32_t voice)
{
    if (voice >= 0 && voice < int32_t(storage.size()))
        storage[voice]->Set(data, size, patch);
}

void dsp_patch_parameter_base::SetValueAndSend(ks::SampleTime time, int32_t voice, const void* data, int32_t size)
{
    if (SetValueRaw(data, size, voice))
    {
        SendValueToPlugs(time, voice);
        QueueGuiUpdate(false, voice);
    }
}

void dsp_patch_parameter_base::SendValueToPlugs(ks::SampleTime time, int32_t voice)
{
    int32_t size = 0;
    const void* data = GetValueRaw(voice, size);
    if (!data)
        return;
    for (UPlug* plug : plugs)
    {
        // Per-voice delivery (through the voice list) is the polyphonic parameters' path.
        if (!polyphonic && plug->UG())
            plug->UG()->SendToConnections(time, plug, size, data);
    }
}

bool dsp_patch_parameter_base::IsDrivenByOutputPin() const
{
    return modulePlug && modulePlug->IsOutput();
}

void dsp_patch_parameter_base::UpdateOutputs(bool patchChange, int32_t voice)
{
    if (IsDrivenByOutputPin() || plugs.empty())
        return;
    // Once per parameter, not once per plug: SendValueToPlugs already covers every plug, and the
    // automation output is one MIDI message per change.
    ug_base* module = plugs.front()->UG();
    if (!module)
        return;
    module->Resume();
    SendValueToPlugs(module->sampleClock, voice);
    const float x = GetNormalized();
    ug_container* container = module->GetContainer();
    if (x >= 0.0f && container)
    {
        if (auto* out = dynamic_cast<ug_patch_automator_out*>(container->automatorOut))
            out->SendParameter(x, automationCode, sysexText, patchChange);
    }
}

void dsp_patch_parameter_base::QueueGuiUpdate(bool fromHost, int32_t voice)
{
    if (ownerModuleHandle < 0 || voice < 0 || voice >= int32_t(storage.size()))
        return;
    if (!fromHost)
        unreportedChange = true;
    storage[voice]->SetDirty(GetEffectivePatch(), true);
    if (!guiQueue)
        return;
    if (sendImmediately)
    {
        my_msg_que_output_stream out(guiQueue);
        WriteMessage(out);
        out.Send();
    }
    else if (!queued)
    {
        guiQueue->AddWaitingClient(this);
    }
}

void dsp_patch_parameter_base::WriteMessage(my_output_stream& stream)
{
    stream.WriteInt32(handle);
    stream.WriteInt32(ks::msgid::ppc);
    int32_t length = 1 + 4;
    for (const auto& s : storage)
    {
        for (int32_t patch = 0; patch < s->GetPatchCount(); ++patch)
        {
            if (s->IsDirty(patch))
                length += 8 + s->GetSize(patch);
        }
    }
    stream.WriteInt32(length);
    stream.WriteByte(unreportedChange ? 0 : 1);
    for (int32_t voice = 0; voice < int32_t(storage.size()); ++voice)
    {
        PatchStorageBase& s = *storage[voice];
        for (int32_t patch = s.GetPatchCount() - 1; patch >= 0; --patch)
        {
            if (!s.IsDirty(patch))
                continue;
            stream.WriteInt32(voice);
            stream.WriteInt32(patch);
            stream.Write(s.GetData(patch), s.GetSize(patch));
            s.SetDirty(patch, false);
        }
    }
    stream.WriteInt32(-1);
    unreportedChange = false;
}

void dsp_patch_parameter_base::OnQueueMessage(int32_t msgId, my_input_stream* stream)
{
    if (msgId == ks::msgid::ppc)
    {
        const bool patchChange = stream->ReadByte() != 0;
        const int32_t patch = stream->ReadInt32();
        const int32_t voice = polyphonic ? stream->ReadInt32() : 0;
        uint8_t bytes[8] = {};
        const int32_t size = std::min(GetFixedSize(), int32_t(sizeof(bytes)));
        stream->Read(bytes, size);
        if (voice < 0 || voice >= int32_t(storage.size()))
            return;
        storage[voice]->Set(bytes, size, patch);
        if (patch == GetEffectivePatch())
            UpdateOutputs(patchChange, voice);
    }
    else if (msgId == ks::fourCharId("CCID"))
    {
        SetAutomationCode(stream->ReadInt32());
    }
    else if (msgId == ks::fourCharId("CCSX"))
    {
        // Read into the reserved buffer so the audio thread does not allocate; templates longer
        // than it are cut (the output uses at most 64 bytes of a template anyway).
        const int32_t count = stream->ReadInt32();
        sysexText.clear();
        for (int32_t i = 0; i < count; ++i)
        {
            uint8_t unit[2] = {};
            stream->Read(unit, 2);
            if (sysexText.size() < kSysexTextCapacity)
                sysexText.push_back(char16_t(unit[0] | (unit[1] << 8)));
        }
    }
}

float ks::RangedFloat::ToNormalized(float v) const
{
    if (maximum == minimum)
        return 0.0f;
    return std::clamp((v - minimum) / (maximum - minimum), 0.0f, 1.0f);
}

float ks::RangedInt::ToNormalized(int32_t v) const
{
    if (maximum == minimum)
        return 0.0f;
    return std::clamp(float(v - minimum) / float(maximum - minimum), 0.0f, 1.0f);
}

namespace
{
std::string asciiOf(const CString& text)
{
    std::string out;
    for (char16_t c : text.view())
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}
} // namespace

float ks::RangedFloat::FromText(const CString& text) const
{
    const std::string s = asciiOf(text);
    float v = 0.0f;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

int32_t ks::RangedInt::FromText(const CString& text) const
{
    const std::string s = asciiOf(text);
    int32_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

bool ks::BoolValue::FromText(const CString& text) const
{
    const std::string s = asciiOf(text);
    int32_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v != 0;
}

void dsp_patch_parameter_base::ConnectPlugs(const std::vector<UPlug*>& modulePlugs)
{
    int32_t fixedPlug = -1;
    switch (uint32_t(automationCode) & 0xFF000000u)
    {
    case 0x14000000u:
        fixedPlug = 4;
        break;
    case 0x19000000u:
        fixedPlug = 2;
        break;
    case 0x1B000000u:
        fixedPlug = 3;
        break;
    default:
        break;
    }
    for (UPlug* m : modulePlugs)
    {
        ug_container* container = m && m->UG() ? m->UG()->GetContainer() : nullptr;
        ug_base* setter = container ? container->GetPatchParameterSetter() : nullptr;
        if (!setter)
            continue;
        UPlug* out = nullptr;
        if (fixedPlug >= 0)
        {
            if (fixedPlug >= setter->GetPlugCount())
                continue;
            out = setter->GetPlug(fixedPlug);
            if (std::find(plugs.begin(), plugs.end(), out) == plugs.end())
                plugs.push_back(out);
        }
        else
        {
            out = new UPlug(setter, DR_OUT, m->datatype);
            out->CreateStorage();
            setter->AddPlug(out);
            plugs.push_back(out);
        }
        setter->ConnectPlugs(out, m);
        out->flags |= PF_VALUE_CHANGED;
    }
}
