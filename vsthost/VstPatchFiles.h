#pragma once
// The parameter form of VST 2 bank ("fxb") and program ("fxp") files: every program as its name and
// its list of parameter values (big-endian floats), for hosted plug-ins that do not keep their
// programs as chunks.
//
//   bank:    head ('FxBk', count = programs), 128 reserved zero bytes, then one record per program;
//   program: one record: head ('FxCk', count = parameters), the 28-byte name, 4 bytes per value.
//
// The writer and the reader work on a ParameterPrograms (the plug-in as they see it) and on bytes
// in memory; files are the caller's. GUI side.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ks
{
/// What the parameter form reads from and writes to: a plug-in's programs.
class ParameterPrograms
{
public:
    virtual int32_t UniqueId() = 0;
    virtual int32_t PluginVersion() = 0;
    virtual int32_t ProgramCount() = 0;
    /// The values a record of this plug-in holds.
    virtual int32_t ParameterCount() = 0;
    virtual int32_t CurrentProgram() = 0;
    virtual void SelectProgram(int32_t program) = 0;
    /// The current program's name as 8-bit (UTF-8) text.
    virtual std::string CurrentProgramName() = 0;
    virtual void SetCurrentProgramName(const std::string& name) = 0;
    virtual float GetParameter(int32_t index) = 0;
    virtual void SetParameter(int32_t index, float value) = 0;

protected:
    ~ParameterPrograms() = default;
};

namespace fx
{
inline constexpr size_t kBankHeadSize = 156;   // head and 128 reserved bytes
inline constexpr size_t kProgramHeadSize = 56; // head and name
} // namespace fx

/// A bank (every program, `program` false) or a program file (the current program): the bytes of
/// the file. Selects each program it writes, then the one current before.
std::vector<uint8_t> saveParameterForm(ParameterPrograms& plugin, bool program);

enum class ParameterFormResult
{
    ok,            // every record the plug-in has programs for was read
    ended,         // the bytes ended early (or a record's count was impossible): the whole records
                   // before were taken
    notThisPlugin, // a record or the bank is of another plug-in: nothing was changed
};

/// Reads a bank or a program file into the plug-in: the whole file is checked first, so a file of
/// another plug-in changes nothing. A bank fills programs 0 .. the plug-in's count - 1 (fewer when
/// it holds fewer records), a program file the current program. Each record gives its name and its
/// first min(values, ParameterCount) values; values beyond are skipped. The program current before
/// is selected again.
ParameterFormResult loadParameterForm(ParameterPrograms& plugin, bool program, const uint8_t* data,
                                      size_t size);
} // namespace ks
