#pragma once
// Writers and readers of the message bodies that modules of the control and monitor groups send
// to their panel objects.
//
// "updt": the control-plugs module tells its design-side object the new text of one of its plugs:
// int32 plug index, then the text (int32 count n, n UTF-16 units); length 2n + 8.
// "prnt": a monitor module hands its text display one line: the text alone; length 2n + 4.
// The writers run on the audio thread: they write straight into the queue and allocate nothing.

#include "engine/MessageIds.h"
#include "engine/MessageStream.h"

class InterThreadQueBase;

namespace ks
{
void writeUpdtMessage(InterThreadQueBase* queue, int32_t handle, int32_t plugIndex, std::u16string_view text);
void writePrntMessage(InterThreadQueBase* queue, int32_t handle, std::u16string_view text);

struct UpdtBody
{
    int32_t plugIndex = 0;
    CString text;
};
/// Reads an "updt" body; false when the body was shorter than it claims.
bool readUpdtBody(my_input_stream* stream, UpdtBody& body);
/// Reads a "prnt" body; false when the body was shorter than it claims.
bool readPrntBody(my_input_stream* stream, CString& text);
} // namespace ks
