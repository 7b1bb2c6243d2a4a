// The host's chunk: program names and the values of every persistent patch parameter.
#include "patch/CPatchManager.h"

#include "platform/afx/CArchive.h"

void CPatchManager::SaveChunk(CArchive&, bool) {}
bool CPatchManager::LoadChunk(CArchive&, bool) { return false; }
