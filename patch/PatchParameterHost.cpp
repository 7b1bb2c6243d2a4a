/*
 * Presents properties of the patch manager as parameter fields, so a field read or write becomes a
 * call on the manager. Writes arrive as raw bytes in SetFieldRaw or from a stream in ReadValues,
 * are decoded to an int or a text and end in SetHostValue. Reads run the other way, from
 * GetHostValue through hostBytes or WriteHostValue. The template holds this traffic and the
 * metadata fields, while the concrete classes supply the two manager calls. With no manager
 * attached, reads give a fixed fallback and writes do nothing.
 */
#include "patch/PatchParameterHost.h"

#include "engine/Helpers.h"
#include "patch/CPatchManager.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
// Shifting the unsigned value gives the same little-endian bytes on any machine: 258 becomes 02 01
// 00 00 and -1 becomes FF FF FF FF.
std::vector<uint8_t> hostLe32(int32_t v)
{
    const auto u = uint32_t(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
// Reads byte by byte, so the data needs no alignment, but the caller must have checked that four
// bytes are there.
int32_t hostReadLe32(const void* data)
{
    const auto* b = static_cast<const uint8_t*>(data);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}
// Low byte first, with no count and no terminator: "A" becomes 41 00, and the reader takes the
// length from the byte count.
std::vector<uint8_t> hostTextBytes(const CString& text)
{
    std::vector<uint8_t> out;
    for (char16_t c : text.view())
    {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}
template <class T> std::vector<uint8_t> hostBytes(const T& v)
{
    if constexpr (std::is_same_v<T, int>)
        return hostLe32(v);
    else
        return hostTextBytes(v);
}
} // namespace

template <class T, class M> PatchParameter_host<T, M>::PatchParameter_host() = default;

template <class T, class M> int32_t PatchParameter_host<T, M>::GetDspTypeId() const
{
    // The metadata policy is tested as well as the value type because enum parameters also hold an
    // int and would otherwise end up as kPersistDspInt.
    if constexpr (std::is_same_v<M, MetaData_enum>)
        return ks::kPersistDspEnum;
    else if constexpr (std::is_same_v<T, CString>)
        return ks::kPersistDspText;
    else
        return ks::kPersistDspInt;
}

template <class T, class M> bool PatchParameter_host<T, M>::IsVariableSize() const
{
    return std::is_same_v<T, CString>;
}

template <class T, class M> int32_t PatchParameter_host<T, M>::FixedValueSize() const
{
    return std::is_same_v<T, int> ? 4 : -1;
}

template <class T, class M> void PatchParameter_host<T, M>::WriteHostValue(my_output_stream& stream)
{
    if constexpr (std::is_same_v<T, int>)
        stream.WriteInt32(GetHostValue(0));
    else
        stream.WriteCString(GetHostValue(0));
}

template <class T, class M> void PatchParameter_host<T, M>::ReadValues(my_input_stream& stream)
{
    // The flag stays up until SetHostValue has returned, so whatever that call sets off still runs
    // with it raised.
    applyingFromDsp_ = true;
    if constexpr (std::is_same_v<T, int>)
        SetHostValue(stream.ReadInt32(), 0);
    else
    {
        CString text;
        stream.ReadString(text);
        SetHostValue(text, 0);
    }
    applyingFromDsp_ = false;
}

template <class T, class M>
void PatchParameter_host<T, M>::SetFieldRaw(int32_t field, const void* data, int32_t size, int32_t voice,
                                            int32_t patch)
{
    // Null data is accepted with size 0, which is how a text value can be set to empty.
    if (size < 0 || (size > 0 && !data)) return;
    switch (field)
    {
    case kFieldValue:
        if constexpr (std::is_same_v<T, int>)
        {
            // Returns rather than breaks, so a value that is too short is not reported to the
            // manager either. Bytes after the fourth are ignored.
            if (size < 4) return;
            SetHostValue(hostReadLe32(data), 0);
        }
        else
        {
            CString text;
            CStringFromRaw(text, data, size);
            SetHostValue(text, 0);
        }
        break;
    // Writes to these two fields change nothing here, yet they still reach the report at the end.
    case kFieldShortName:
    case kFieldDefault:
        break;
    case kFieldRangeMinimum:
    case kFieldRangeMaximum:
    case kFieldEnumList:
    case kFieldFileExtension:
        // A ranged parameter keeps its limits as plain ints and ignores the enum list and the file
        // extension; the other policies decode their own fields.
        if constexpr (std::is_same_v<M, MetaData_ranged<int>>)
        {
            if (field == kFieldRangeMinimum || field == kFieldRangeMaximum)
            {
                if (size < 4) return;
                (field == kFieldRangeMinimum ? this->minimum : this->maximum) = hostReadLe32(data);
            }
        }
        else
            M::SetFieldData(field, data, size);
        break;
    default:
        // The base reports to the manager itself; done here for the cases above only.
        PatchParameter_base::SetFieldRaw(field, data, size, voice, patch);
        return;
    }
    ReportToManager(field, voice, data, size);
}

template <class T, class M>
std::vector<uint8_t> PatchParameter_host<T, M>::GetFieldData(int32_t field, int32_t voice,
                                                             int32_t patch) const
{
    switch (field)
    {
    case kFieldValue:
        return hostBytes(GetHostValue(0));
    case kFieldRangeMinimum:
    case kFieldRangeMaximum:
    case kFieldEnumList:
    case kFieldFileExtension:
        if constexpr (std::is_same_v<M, MetaData_ranged<int>>)
        {
            if (field == kFieldRangeMinimum) return hostLe32(this->minimum);
            if (field == kFieldRangeMaximum) return hostLe32(this->maximum);
        }
        else if constexpr (std::is_same_v<M, MetaData_enum>)
        {
            if (field == kFieldEnumList) return hostTextBytes(this->GetEnumListText());
        }
        else
        {
            if (field == kFieldFileExtension) return hostTextBytes(this->GetFileExtension());
        }
        // A field that the metadata policy does not have reads as empty, so GetFieldSize gives 0
        // for it.
        return {};
    case kFieldIsHostControl:
        return {1};
    default:
        return PatchParameter_base::GetFieldData(field, voice, patch);
    }
}

template <class T, class M>
int32_t PatchParameter_host<T, M>::GetFieldSize(int32_t field, int32_t voice, int32_t patch) const
{
    // The comparison relies on the numeric order of the field ids: the four metadata fields
    // handled in GetFieldData must lie between these two. The size is found by building the bytes,
    // so for the program names list the whole text is assembled just to be measured.
    if (field == kFieldValue || (field >= kFieldRangeMinimum && field <= kFieldFileExtension))
        return int32_t(GetFieldData(field, voice, patch).size());
    return PatchParameter_base::GetFieldSize(field, voice, patch);
}

template <class T, class M>
int32_t PatchParameter_host<T, M>::GetFieldDatatype(int32_t field, int32_t& datatype) const
{
    if (field == kFieldValue || field == kFieldDefault)
    {
        datatype = std::is_same_v<T, int> ? 8 : 1;
        return 0;
    }
    if (field >= kFieldRangeMinimum && field <= kFieldFileExtension)
    {
        datatype = 0;
        return M::GetFieldDatatype(field, datatype);
    }
    return PatchParameter_base::GetFieldDatatype(field, datatype);
}

// The member definitions live in this source file, so a new pair of value type and policy needs
// its own line here or it will not link.
template class PatchParameter_host<int, MetaData_ranged<int>>;
template class PatchParameter_host<CString, MetaData_filename>;
template class PatchParameter_host<int, MetaData_enum>;

// ---- The host-control classes -----------------------------------------------------------------------

PatchParameter_host_Program::PatchParameter_host_Program()
{
    SetName(u"Program");
    // The same limit appears in the clamp of SetHostValue and in the factor of SetNormalized;
    // change all three together.
    maximum = 127;
}

int PatchParameter_host_Program::GetHostValue(int32_t) const
{
    return GetManager() ? GetManager()->GetProgram() : 0;
}

void PatchParameter_host_Program::SetHostValue(const int& value, int32_t)
{
    if (GetManager()) GetManager()->SetProgram(std::clamp(value, 0, 127));
}

void PatchParameter_host_Program::SetNormalized(float x)
{
    // 0.5 gives 63.5 and so program 63, and 127 is reached only from 1.0 upwards. NaN and both
    // infinities give 0. The clamp comes before the cast because converting a double that does not
    // fit an int is undefined.
    const double v = std::isfinite(x) ? std::trunc(double(x) * 127.0) : 0.0;
    SetHostValue(int(std::clamp(v, 0.0, 127.0)), 0);
}

PatchParameter_host_ProgramName::PatchParameter_host_ProgramName()
{
    SetName(u"Program Name");
}

CString PatchParameter_host_ProgramName::GetHostValue(int32_t) const
{
    // The index -1 stands for the current program in the manager's name calls.
    return GetManager() ? GetManager()->GetProgramName(-1) : CString();
}

void PatchParameter_host_ProgramName::SetHostValue(const CString& value, int32_t)
{
    if (GetManager()) GetManager()->SetProgramName(-1, value);
}

PatchParameter_host_ProgramNamesList::PatchParameter_host_ProgramNamesList()
{
    SetName(u"Program Names List");
}

CString PatchParameter_host_ProgramNamesList::GetHostValue(int32_t) const
{
    CString list;
    if (!GetManager()) return list;
    // Programs count from 0 but are listed from 1, so program 0 named Init gives "1:Init,". The
    // text is rebuilt on each read.
    for (int32_t p = 0; p < CPatchManager::kPatchCount; ++p)
    {
        list += IntToText(p + 1);
        list += u':';
        list += GetManager()->GetProgramName(p);
        list += u',';
    }
    return list;
}

PatchParameter_host_MidiChannelIn::PatchParameter_host_MidiChannelIn()
{
    SetName(u"Midi Channel In");
    maximum = 16;
}

int PatchParameter_host_MidiChannelIn::GetHostValue(int32_t) const
{
    // -1 lies outside the range 0..16, so a missing manager cannot be mistaken for a channel
    // setting.
    return GetManager() ? GetManager()->GetMidiChannel() : -1;
}

void PatchParameter_host_MidiChannelIn::SetHostValue(const int& value, int32_t)
{
    // Passed on without a clamp, unlike the program number; the maximum set above is only metadata
    // at this point.
    if (GetManager()) GetManager()->SetMidiChannel(value);
}

PatchParameter_host_VoiceAllocationMode::PatchParameter_host_VoiceAllocationMode()
{
    SetName(u"Voice Allocation Mode");
}

int PatchParameter_host_VoiceAllocationMode::GetHostValue(int32_t) const
{
    return GetManager() ? GetManager()->GetVoiceAllocationMode() : CPatchManager::kDefaultVoiceAllocationMode;
}

void PatchParameter_host_VoiceAllocationMode::SetHostValue(const int& value, int32_t)
{
    if (GetManager()) GetManager()->SetVoiceAllocationMode(value);
}

PatchParameter_host_PatchCommands::PatchParameter_host_PatchCommands()
{
    SetName(u"Patch Commands");
    // The enum list is handed over as raw field bytes, in the same encoding in which GetFieldData
    // returns it.
    const std::vector<uint8_t> list = hostTextBytes(CString(kCommandList));
    SetField(kFieldEnumList, 0, list.data(), int32_t(list.size()));
}

void PatchParameter_host_PatchCommands::SetHostValue(const int& value, int32_t)
{
    // Nothing is stored or compared, so writing the same number again runs the command again.
    if (GetManager()) GetManager()->RunPatchCommand(value);
}

namespace
{
const ks::PersistanceRegistration<PatchParameter_host_Program, ks::kPersistHostProgram> registerProgram;
const ks::PersistanceRegistration<PatchParameter_host_ProgramName, ks::kPersistHostProgramName>
    registerProgramName;
const ks::PersistanceRegistration<PatchParameter_host_ProgramNamesList, ks::kPersistHostProgramNamesList>
    registerProgramNamesList;
} // namespace
