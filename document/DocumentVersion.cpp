/*
 * Keeps a document version and a loading flag per thread, which a scope object sets for its
 * lifetime and two free functions report.
 */
#include "document/DocumentVersion.h"

namespace
{
thread_local int32_t tDocumentVersion = ks::kCurrentDocumentVersion;
thread_local bool tLoading = false;
} // namespace

int32_t GetDocumentVersion()
{
    return tDocumentVersion;
}

namespace ks
{
DocumentVersionScope::DocumentVersionScope(int32_t version)
    : previousVersion_(tDocumentVersion), previousLoading_(tLoading)
{
    tDocumentVersion = version;
    tLoading = true;
}

DocumentVersionScope::~DocumentVersionScope()
{
    // Restores the saved values, so nested scopes must end in reverse order.
    tDocumentVersion = previousVersion_;
    tLoading = previousLoading_;
}

bool isDesignLoading()
{
    return tLoading;
}
} // namespace ks
