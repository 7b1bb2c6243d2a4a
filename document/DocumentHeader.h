#pragma once
// The header of a design archive: the version, the embedded files and the document-wide texts and
// flags that precede the root container.
//
// Fields the document keeps only when a design is opened for editing are read and dropped when the
// design is the plug-in's embedded one. GUI side only (the archive allocates and throws).

#include "platform/afx/CString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CArchive;
class CObject;

namespace ks
{
/// Designs from this version on are refused unread.
inline constexpr int32_t kFirstNewerDocumentVersion = 112701;
/// The largest version a design of a newer editor may plausibly carry (V9999.99): a file whose first
/// four bytes say more, or a negative version, is not a design at all.
inline constexpr int32_t kLastPlausibleDocumentVersion = 999999;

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

/// The reader of a header's skin list for one design load (the skin manager's own format; the GUI
/// side provides it, so the document side stays free of the GUI). What it reads stays pending: the
/// objects the archive made for it belong to the load until the load commits, and the skins join
/// their registry only once the design is in place.
class SkinListLoad
{
public:
    /// Before Adopt: drops what was read without touching the archive's objects (the load frees
    /// them). After Adopt and before Publish: frees what was read.
    virtual ~SkinListLoad() = default;
    /// Reads the list; raises the archive's exceptions.
    virtual void Read(CArchive& ar) = 0;
    /// The archive's objects the pending skins keep, each once (the load keeps them when it commits).
    virtual std::vector<CObject*> KeptObjects() const = 0;
    /// The load committed: the pending skins own their objects from now on.
    virtual void Adopt() = 0;
    /// The design is in place: the pending skins join their registry.
    virtual void Publish() = 0;
};
/// Makes the skin-list reader of one load.
using SkinListReader = std::function<std::unique_ptr<SkinListLoad>()>;

/// Reads the header items after the version (`header.version`, already read and below
/// kFirstNewerDocumentVersion) up to the root container. The embedded files are appended to
/// `embeddedFiles` (objects of the archive; the load owns them). A header that announces a skin list
/// needs `skins`; without one the archive is refused ("generic"), since the list cannot be skipped.
void readDocumentHeader(CArchive& ar, DocumentHeader& header, bool embedded, SkinListLoad* skins,
                        std::vector<CObject*>& embeddedFiles);

/// "Load Cancelled.  File created by a newer version of Kestrune (V<v/100>). See Kestrune web site
/// for latest version."
CString newerVersionMessage(int32_t version);
} // namespace ks
