#pragma once
// Host-control parameters: properties of the patch manager (the program, its name, the list of
// program names, the MIDI input channel, the voice-allocation mode, the patch commands) shown as
// patch parameters, so that panels and the host bind to them by name like to any other parameter.
// Their `Value` field reads and writes the manager instead of a patch storage; they keep nothing
// per patch, write nothing into the chunk and have no DSP twin. GUI thread only; owned by the
// manager.

#include "patch/PatchParameter.h"

/// The base of the host-control parameters: value type T (int or text) and metadata policy M.
template <class T, class M> class PatchParameter_host : public PatchParameter_base, public M
{
public:
    PatchParameter_host();

    virtual bool HostQuery(int32_t) const { return false; }
    virtual T GetHostValue(int32_t voice) const = 0;
    virtual void SetHostValue(const T& value, int32_t voice) = 0;
    /// An int32, or a text as int32 count and UTF-16 characters.
    virtual void WriteHostValue(my_output_stream& stream);

    bool HasDspTwin() const override { return false; }
    void SerializeChunkValues(CArchive&, int32_t, int32_t, bool) override {}
    void WriteValue(my_output_stream& stream) override { WriteHostValue(stream); }
    void ReadValues(my_input_stream& stream) override;
    void OnProgramChange() override {}
    int32_t GetDatatype() const override { return -1; }
    int32_t GetDspTypeId() const override;
    bool IsVariableSize() const override;
    void CopyCurrentValueToPatches(int32_t, int32_t, const ks::PlacedChange&) override {}
    void SetFieldRaw(int32_t field, const void* data, int32_t size, int32_t voice, int32_t patch) override;
    std::vector<uint8_t> GetFieldData(int32_t field, int32_t voice, int32_t patch) const override;
    int32_t GetFieldSize(int32_t field, int32_t voice, int32_t patch) const override;
    int32_t GetFieldDatatype(int32_t field, int32_t& datatype) const override;

protected:
    int32_t FixedValueSize() const override;
    std::vector<uint8_t> DefaultBytes() const override { return {}; }
};

extern template class PatchParameter_host<int, MetaData_ranged<int>>;
extern template class PatchParameter_host<CString, MetaData_filename>;
extern template class PatchParameter_host<int, MetaData_enum>;

/// "Program": the manager's current program, 0..127.
class PatchParameter_host_Program : public PatchParameter_host<int, MetaData_ranged<int>>
{
public:
    PatchParameter_host_Program();
    int GetHostValue(int32_t voice) const override;
    /// Clamped to 0..127 before the program is switched.
    void SetHostValue(const int& value, int32_t voice) override;
    void OnProgramChange() override { NotifyFieldChanged(kFieldValue, 0); }
    /// x x 127, truncated and clamped to 0..127.
    void SetNormalized(float x) override;
};

/// "ProgramName": the current program's name.
class PatchParameter_host_ProgramName : public PatchParameter_host<CString, MetaData_filename>
{
public:
    PatchParameter_host_ProgramName();
    CString GetHostValue(int32_t voice) const override;
    void SetHostValue(const CString& value, int32_t voice) override;
    void OnProgramChange() override { NotifyFieldChanged(kFieldValue, 0); }
};

/// "ProgramNamesList": "1:name,2:name,...,128:name," (read only).
class PatchParameter_host_ProgramNamesList : public PatchParameter_host<CString, MetaData_filename>
{
public:
    PatchParameter_host_ProgramNamesList();
    CString GetHostValue(int32_t voice) const override;
    void SetHostValue(const CString&, int32_t) override {}
};

/// "MidiChannelIn": the manager's MIDI input channel, range 0..16.
class PatchParameter_host_MidiChannelIn : public PatchParameter_host<int, MetaData_ranged<int>>
{
public:
    PatchParameter_host_MidiChannelIn();
    int GetHostValue(int32_t voice) const override;
    void SetHostValue(const int& value, int32_t voice) override;
};

/// "VoiceAllocationMode": handed unchanged to the DSP side.
class PatchParameter_host_VoiceAllocationMode : public PatchParameter_host<int, MetaData_ranged<int>>
{
public:
    PatchParameter_host_VoiceAllocationMode();
    int GetHostValue(int32_t voice) const override;
    void SetHostValue(const int& value, int32_t voice) override;
};

/// "PatchCommands": reads 0; writing a command number runs the container's patch command
/// (1 copy patches, 2 load program, 3 save program, 4 load bank, 5 save bank).
class PatchParameter_host_PatchCommands : public PatchParameter_host<int, MetaData_enum>
{
public:
    static constexpr char16_t kCommandList[] = u"Load Bank=1,Save Bank,Load Inst,Save Inst";
    PatchParameter_host_PatchCommands();
    int GetHostValue(int32_t) const override { return 0; }
    void SetHostValue(const int& value, int32_t voice) override;
};
