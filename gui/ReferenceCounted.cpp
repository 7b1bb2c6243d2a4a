#include "gui/ReferenceCounted.h"

// Out of line: the deleting destructor is reached through the vtable of whatever derives from this.
void ReferenceCounted::Release()
{
    if (--references_ <= 0) delete this;
}
