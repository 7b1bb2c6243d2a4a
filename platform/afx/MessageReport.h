#pragma once
// A report the user must see whatever shows messages: through the message service (a dialog when the
// editor's window layer shows them, a test's capture) and on standard error as well, once.
#include "platform/afx/CString.h"

namespace ks
{
/// Shows `text` through the message service (AfxMessageBox with `type`) and writes it to standard
/// error too; without a sink the service's own standard-error line is the one written.
int reportToUser(const CString& text, unsigned type);
} // namespace ks
