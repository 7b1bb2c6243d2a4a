/*
 * Writes and reads the two text messages through the stream classes; the length goes out before
 * the text, so it is computed from the unit count.
 */
#include "engine/MessageFormats.h"

#include "engine/QueBase.h"

#include <algorithm>

namespace ks
{
namespace
{
// The count field is an int32 and the length field must hold 2n + 8.
std::u16string_view cutForLength(std::u16string_view text)
{
    // The cap is 1073741819 units, for which 2n + 8 is 2147483646. WriteWString stops at the same
    // count, which keeps the announced length and the text in step.
    return text.substr(0, std::min<size_t>(text.size(), (INT32_MAX - 8) / 2));
}
} // namespace

void writeUpdtMessage(InterThreadQueBase* queue, int32_t handle, int32_t plugIndex, std::u16string_view text)
{
    text = cutForLength(text);
    my_msg_que_output_stream s(queue, handle, msgid::updt);
    // Three units of text give 4 + 4 + 6 = 14.
    s.WriteInt32(4 + textBodyBytes(int32_t(text.size())));
    s.WriteInt32(plugIndex);
    s.WriteWString(text);
    s.Send();
}

void writePrntMessage(InterThreadQueBase* queue, int32_t handle, std::u16string_view text)
{
    text = cutForLength(text);
    my_msg_que_output_stream s(queue, handle, msgid::prnt);
    s.WriteInt32(textBodyBytes(int32_t(text.size())));
    s.WriteWString(text);
    s.Send();
}

bool readUpdtBody(my_input_stream* stream, UpdtBody& body)
{
    body.plugIndex = stream->ReadInt32();
    return stream->ReadString(body.text);
}

bool readPrntBody(my_input_stream* stream, CString& text)
{
    return stream->ReadString(text);
}
} // namespace ks
