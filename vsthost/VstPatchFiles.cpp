/*
 * Turns a plug-in's programs into the bytes of a bank or program file and back. Saving sizes the
 * buffer once, then moves a write position through it record by record. Loading takes two passes:
 * the first checks the bytes and notes where each record's values lie, the second changes the
 * plug-in. Names and values are reachable only for the current program, so for a bank both
 * directions select program after program and finally return to the one selected before.
 */
#include "vsthost/VstPatchFiles.h"

#include "platform/afx/CString.h"
#include "platform/sys/FxFile.h"

#include <algorithm>
#include <cstring>

namespace ks
{
namespace
{
// Shifting the bits makes the byte order independent of the machine: 1.0f (0x3F800000) is written
// as 3F 80 00 00.
void putFloat(uint8_t* p, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    p[0] = uint8_t(bits >> 24);
    p[1] = uint8_t(bits >> 16);
    p[2] = uint8_t(bits >> 8);
    p[3] = uint8_t(bits);
}

float getFloat(const uint8_t* p)
{
    const uint32_t bits = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

// One program record as read: where its values start in the file, and how many to take.
struct Record
{
    std::string name;
    // Points into the caller's bytes, which must stay in place until the second pass has read
    // them.
    const uint8_t* values = nullptr;
    int32_t taken = 0;
};
} // namespace

std::vector<uint8_t> saveParameterForm(ParameterPrograms& plugin, bool program)
{
    const int32_t n = std::max(0, plugin.ParameterCount());
    const int32_t count = program ? 1 : std::max(0, plugin.ProgramCount());
    // Three parameters make a record of 56 + 12 = 68 bytes, so a bank of two programs takes 156 +
    // 136 = 292.
    const size_t recordSize = fx::kProgramHeadSize + 4 * size_t(n);
    std::vector<uint8_t> bytes((program ? 0 : fx::kBankHeadSize) + recordSize * size_t(count), 0);

    FxHead head;
    head.fxId = uint32_t(plugin.UniqueId());
    head.fxVersion = uint32_t(plugin.PluginVersion());
    uint8_t* p = bytes.data();
    if (!program)
    {
        head.fxMagic = fx::kBankParams;
        head.count = uint32_t(count);
        writeFxHead(p, head);
        p += fx::kBankHeadSize;
    }
    // The same head is reused for the records: id and version stay, while the count now means
    // parameters instead of programs.
    head.fxMagic = fx::kProgramParams;
    head.count = uint32_t(n);

    const int32_t current = plugin.CurrentProgram();
    for (int32_t k = 0; k < count; ++k)
    {
        if (!program) plugin.SelectProgram(k);
        writeFxHead(p, head);
        char name[fx::kNameSize];
        const int length = copyUtf8ToBuffer(plugin.CurrentProgramName(), name, int(sizeof name));
        writeFxName(p + fx::kHeadSize, std::string_view(name, size_t(length)));
        p += fx::kProgramHeadSize;
        for (int32_t i = 0; i < n; ++i, p += 4)
            putFloat(p, plugin.GetParameter(i));
    }
    if (!program) plugin.SelectProgram(current);
    return bytes;
}

ParameterFormResult loadParameterForm(ParameterPrograms& plugin, bool program, const uint8_t* data,
                                      size_t size)
{
    const uint32_t id = uint32_t(plugin.UniqueId());
    const int32_t n = std::max(0, plugin.ParameterCount());
    size_t at = 0;
    if (!program)
    {
        if (size < fx::kBankHeadSize) return ParameterFormResult::ended;
        if (readFxHead(data).fxId != id) return ParameterFormResult::notThisPlugin;
        at = fx::kBankHeadSize;
    }
    const int32_t wanted = program ? 1 : std::max(0, plugin.ProgramCount());

    // Every record is checked before the first change: the counts come from the file.
    std::vector<Record> records;
    bool ended = false;
    while (int32_t(records.size()) < wanted)
    {
        // The subtraction cannot wrap, because `at` only moves past bytes already found to be
        // present.
        if (size - at < fx::kProgramHeadSize)
        {
            ended = true;
            break;
        }
        const FxHead head = readFxHead(data + at);
        if (head.fxId != id) return ParameterFormResult::notThisPlugin;
        const int32_t values = int32_t(head.count);
        const size_t left = size - at - fx::kProgramHeadSize;
        // Dividing the bytes left avoids an overflowing product: with 20 left, a count of 5 passes
        // and 6 ends the reading.
        if (values < 0 || size_t(values) > left / 4)
        {
            ended = true;
            break;
        }
        Record r;
        r.name = std::string(readFxName(data + at + fx::kHeadSize));
        r.values = data + at + fx::kProgramHeadSize;
        r.taken = std::min(values, n);
        records.push_back(std::move(r));
        // Advances by the file's own count, not by `taken`: ten values for a plug-in of eight
        // still move 56 + 40 bytes, to the next head.
        at += fx::kProgramHeadSize + 4 * size_t(values);
    }

    const int32_t current = plugin.CurrentProgram();
    // Programs beyond the last whole record keep their names and values.
    for (size_t k = 0; k < records.size(); ++k)
    {
        if (!program) plugin.SelectProgram(int32_t(k));
        plugin.SetCurrentProgramName(records[k].name);
        for (int32_t i = 0; i < records[k].taken; ++i)
            plugin.SetParameter(i, getFloat(records[k].values + 4 * size_t(i)));
    }
    if (!program) plugin.SelectProgram(current);
    return ended ? ParameterFormResult::ended : ParameterFormResult::ok;
}
} // namespace ks
