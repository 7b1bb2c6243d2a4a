/*
 * Finds the GUI object registered under a message's handle and passes it the body; an object of
 * another type counts as none.
 */
#include "engine/MessageTarget.h"

namespace ks
{
bool dispatchToUiTarget(const HandleRegistry& registry, int32_t handle, int32_t msg_id,
                        my_input_stream* stream)
{
    auto* target = dynamic_cast<ui_msg_target*>(registry.FindObject(handle));
    if (!target) return false;
    target->OnDspMessage(msg_id, stream);
    return true;
}
} // namespace ks
