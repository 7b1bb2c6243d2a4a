#pragma once
// The version of the design being read: the one piece of context every document record consults.
//
// It belongs to the load that sets it (thread-local), so two designs loading on two threads do not
// see each other's version; outside a load it is 112700, the version of the current format.

#include <cstdint>

namespace ks
{
inline constexpr int32_t kCurrentDocumentVersion = 112700;

/// Sets the document version for the life of the scope on this thread (scopes nest) and marks the
/// thread as loading a design.
class DocumentVersionScope
{
public:
    explicit DocumentVersionScope(int32_t version);
    ~DocumentVersionScope();
    DocumentVersionScope(const DocumentVersionScope&) = delete;
    DocumentVersionScope& operator=(const DocumentVersionScope&) = delete;

private:
    int32_t previousVersion_;
    bool previousLoading_;
};

/// True while a DocumentVersionScope is open on this thread (a design is being read).
bool isDesignLoading();
} // namespace ks

/// The version of the design being read on this thread; 112700 outside a load.
int32_t GetDocumentVersion();
