#pragma once
// The header of a design archive: the version, the embedded files and the document-wide texts and
// flags that precede the root container.
//
// Fields the document keeps only when a design is opened for editing are read and dropped when the
// design is the plug-in's embedded one. GUI side only (the archive allocates and throws).

#include "platform/afx/CString.h"

#include <cstdint>
#include <functional>
#include <vector>

class CArchive;
class CObject;

namespace ks
{
/// Designs from this version on are refused unread.
inline constexpr int32_t kFirstNewerDocumentVersion = 112701;

struct DocumentHeader
{
    int32_t version = 112700;
    CString documentText;
    bool optionA = false;
    bool optionB = false;
    CString idText;
    CString firstExtraText;
    bool optionC = false;
    bool mono = false;
    CString aboutText;
    int32_t panelWidth = 0;
    int32_t panelHeight = 0;
    uint32_t flags = 0; // bit 0 instrument, bit 1 stereo output pairs, bit 3 sends time information
    int32_t programCount = 64;
    CString vendorName;
    CString secondExtraText;
    CString productText;
    int32_t skinBlockPresent = 0;
};

/// Reads the skin list of a header (the skin manager's own format).
using SkinListReader = std::function<void(CArchive&)>;

/// Reads the header items after the version (`header.version`, already read and below
/// kFirstNewerDocumentVersion) up to the root container. The embedded files are appended to
/// `embeddedFiles` (objects of the archive; the load owns them). A header that announces a skin list
/// needs `skins`; without one the archive is refused ("generic"), since the list cannot be skipped.
void readDocumentHeader(CArchive& ar, DocumentHeader& header, bool embedded, const SkinListReader& skins,
                        std::vector<CObject*>& embeddedFiles);

/// "Load Cancelled.  File created by a newer version of Kestrune (V<v/100>). See Kestrune web site for
/// latest version."
CString newerVersionMessage(int32_t version);
} // namespace ks
