#include "catalogue/StringTable.h"

namespace
{
struct Entry
{
    int32_t id;
    const char16_t* text;
};

// The whole table: the other string ids that registrations name have no text here.
constexpr Entry kStrings[] = {
    {494, u"VST Input"},
    {495, u"VST Output"},
    {32819, u"Oscillator"},
    {32820, u"Waveform"},
    {32821, u"ADSR"},
    {32822, u"Phase Dist Osc"},
    {32824, u"Multistage Envelope"},
    {32825, u"Soundfont Osc"},
};
} // namespace

namespace ks
{
CString loadLibraryString(int32_t id, int32_t bufferChars)
{
    if (bufferChars <= 1) return CString();
    for (const Entry& entry : kStrings)
        if (entry.id == id)
        {
            CString text(entry.text);
            return text.GetLength() < bufferChars ? text : text.Left(bufferChars - 1);
        }
    return CString();
}
} // namespace ks
