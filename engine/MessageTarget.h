#pragma once
// The GUI-side end of messages from the DSP side.
//
// `ui_msg_target` is the base of every GUI-side object that the DSP side can address: document
// objects, GUI objects, patch parameters. The application reads the DSP-to-GUI queue on the GUI
// thread and hands each message to the object registered under its handle (`ks::dispatchToUiTarget`).

#include "engine/Handle.h"
#include "engine/MessageStream.h"

class ui_msg_target : public UniqueSnowflake
{
public:
    /// One message for this object; the stream holds exactly its body. The base ignores it (the
    /// queue's reader skips whatever is left unread).
    virtual void OnDspMessage(int32_t msg_id, my_input_stream* stream) {}
};

namespace ks
{
/// Hands a message to the `ui_msg_target` registered under `handle`. Returns false, reading
/// nothing, when no such target is registered: the message is dropped.
bool dispatchToUiTarget(const HandleRegistry& registry, int32_t handle, int32_t msg_id,
                        my_input_stream* stream);
} // namespace ks
