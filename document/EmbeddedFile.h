#pragma once
// imbedded_file: a file carried inside a design (a module library, or a sample, MIDI or SoundFont
// file that a module plays): its name as the design stores it and its bytes, owned.
//
// A design's module libraries are written out before they are loaded. Writing is kept safe: only
// the last component of the stored name is used (either separator), names that are empty, "." or
// ".." or hold control characters are refused, the file goes into a private per-user folder
// (embeddedFileFolder) through a temporary file and a rename, and a file already there is kept only
// when its bytes equal the embedded bytes (a link at the target is replaced, never followed).
// GUI side only (allocates, does file I/O). A CObject of the archive, not a document object.

#include "platform/afx/CObject.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <string>
#include <vector>

class imbedded_file : public CObject
{
    DECLARE_SERIAL(imbedded_file)

public:
    imbedded_file() = default;
    imbedded_file(const CString& name, std::vector<uint8_t> data) : name_(name), data_(std::move(data)) {}

    /// The name, an int32 size n and n bytes. A size that is negative or larger than what the
    /// archive holds raises "end of file".
    void Serialize(CArchive& ar) override;

    const CString& GetName() const { return name_; }
    int32_t GetSize() const { return int32_t(data_.size()); }
    const std::vector<uint8_t>& GetData() const { return data_; }

    /// Makes sure `folder` holds this file under the last component of its name with exactly its
    /// bytes, writing it when it is missing or differs. Returns the file's path, or an empty text
    /// when the name is refused or the file cannot be written.
    CString Extract(const CString& folder) const;
    /// The older interface: the reference time (the plug-in's last-write time) no longer decides;
    /// a copy is rewritten whenever its bytes differ, whatever its time. Same result as Extract.
    CString ExtractIfOlder(const CString& folder, int64_t referenceTime) const;

private:
    CString name_;
    std::vector<uint8_t> data_;
};

namespace ks
{
/// The last component of an embedded file's name ("\" and "/" both separate), or an empty text when
/// it is empty, ".", "..", or holds a control character.
CString safeEmbeddedFileName(const CString& name);

/// The private folder of one plug-in identity for written-out embedded files:
/// "$XDG_CACHE_HOME/kestrune/<identity>" ("~/.cache" without an absolute XDG_CACHE_HOME). It and
/// "kestrune" are made with mode 0700; an existing one is used only when it is a real folder of this
/// user that no one else can write to (its mode then narrowed to 0700). Empty when it cannot be made
/// or used, or the identity is not a safe name, with the reason in `why` ("other users can write to
/// ...").
CString embeddedFileFolder(const CString& pluginIdentity, std::string* why = nullptr);
} // namespace ks
