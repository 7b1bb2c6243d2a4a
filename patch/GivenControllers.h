#pragma once
// Where the parameters keep the controller the editor's side gave each of them last: side by side,
// four to a cache line, rather than each inside its own parameter. The engine reads a parameter's
// given controller with every message a chunk sends it, so a bank set reads a thousand of them in
// one block, all written a moment before on another core: in pages of their own they come in a few
// lines and pages, where one each would cost a line and a page for every parameter.
//
// Threads: slots are taken and given back on the editor's side (any thread, under a lock of the
// library's own copy); a slot's fields are read by the engine without one (GivenController).

#include "patch/ChangeOrder.h"

namespace ks
{
/// A slot holding no controller (code -1, stamp 0) for a parameter, kept until it is given back.
GivenController& takeGivenControllerSlot();
/// Gives a slot back for the next parameter; the pages stay for the parameters made after.
void giveBackGivenControllerSlot(GivenController& slot);
} // namespace ks
