#include "document/CUG_with_patches.h"

IMPLEMENT_SERIAL(CUG_with_patches, CUG, 1)

CUG_with_patches::~CUG_with_patches() = default;
