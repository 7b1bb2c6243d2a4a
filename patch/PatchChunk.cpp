// The host's chunk: the program names and the values of every persistent patch parameter, written
// in the current layout and read in every layout older versions of the system wrote.
#include "patch/CPatchManager.h"

#include "engine/Handle.h"
#include "engine/Helpers.h"
#include "patch/PatchParameter.h"
#include "patch/Persist.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/UserGesture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace
{
constexpr int32_t kV852154 = 852154;
constexpr int32_t kV852170 = 852170;
constexpr int32_t kV852171 = 852171;
constexpr int32_t kV852172 = 852172;
constexpr int32_t kV852173 = 852173;
constexpr int32_t kV852174 = 852174;
constexpr int32_t kV852218 = 852218;

bool acceptedVersion(int32_t v)
{
    return v == kV852154 || (v >= kV852170 && v <= kV852174) || v == kV852218;
}

/// Only the document-side value types can be made to read past an entry nobody claims.
bool skippableDatatype(int32_t d)
{
    return d == 0 || d == 1 || d == 4 || d == 6 || d == 8 || d == 10;
}

/// Reads one entry's values of `datatype` without keeping them; false for a type nothing can read.
bool readChunkEntry(CArchive& ar, int32_t datatype, int32_t version)
{
    std::unique_ptr<PatchParameter_base> scratch;
    if (skippableDatatype(datatype))
        scratch = GetPersistanceRegistry().CreateAs<PatchParameter_base>(datatype);
    if (!scratch) return false;
    scratch->AllocatePatchStorage(false, CPatchManager::kPatchCount);
    scratch->SerializeChunkValues(ar, 0, version, false);
    return true;
}

[[noreturn]] void corrupt(CArchive& ar)
{
    AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
}

/// A count of entries that each take at least one byte: negative, or more than the bytes left, it
/// cannot be.
int32_t readCount(CArchive& ar)
{
    int32_t n;
    ar >> n;
    if (n < 0 || uint64_t(n) > ar.GetBytesLeft()) corrupt(ar);
    return n;
}

std::vector<uint8_t> le32(int32_t v)
{
    const auto u = uint32_t(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

/// A legacy text entry converted to the bytes of the parameter's value.
std::vector<uint8_t> bytesFromLegacyText(const CString& text, int32_t datatype)
{
    switch (datatype)
    {
    case 0:
    case 8:
    {
        int32_t v = 0;
        TextToInt(text.c_str(), v);
        return le32(v);
    }
    case 1:
    {
        std::vector<uint8_t> out;
        for (char16_t c : text.view())
        {
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
        }
        return out;
    }
    case 3:
    case 6:
    {
        float f = 0;
        TextToFloat(text.c_str(), f);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return le32(int32_t(bits));
    }
    default:
        return {};
    }
}

/// The candidate order of legacy text entries: host-echo flag (false first), then name.
bool legacyLess(PatchParameter_base* a, PatchParameter_base* b)
{
    const bool ea = a->DoesReportHostEchoes();
    const bool eb = b->DoesReportHostEchoes();
    if (ea != eb) return !ea;
    return a->GetName().str() < b->GetName().str();
}
} // namespace

void CPatchManager::SaveChunk(CArchive& ar, bool oneProgram)
{
    if (ar.IsLoading()) AfxThrowArchiveException(CArchiveException::readOnly, ar.m_strFileName);
    std::vector<PatchParameter_base*> persistent;
    for (PatchParameter_base* p : GetParameters())
        if (p->IsPersistent()) persistent.push_back(p);

    ar << kChunkVersion << int32_t(persistent.size());
    for (PatchParameter_base* p : persistent)
        ar << int32_t(p->GetHandle());
    const int32_t current = ProgramInOrder();
    if (oneProgram)
    {
        ar << int32_t(1);
        ks::writeWideText(ar, GetProgramName(current));
    }
    else
    {
        ar << int32_t(kPatchCount);
        for (int32_t i = 0; i < kPatchCount; ++i)
            ks::writeWideText(ar, GetProgramName(i));
    }
    for (PatchParameter_base* p : persistent)
    {
        ar << p->GetDatatype();
        p->SerializeChunkValues(ar, oneProgram ? current : -1, kChunkVersion, false);
    }
}

ChunkLoad CPatchManager::LoadChunk(CArchive& ar, bool oneProgram)
{
    if (ar.IsStoring()) AfxThrowArchiveException(CArchiveException::writeOnly, ar.m_strFileName);
    // What programs loaded change is no edit of the user's, also when the user loaded them.
    const ks::UserGesture::Aside programsLoaded;
    // The chunk is read through once without applying anything: one cut short or damaged (where the
    // reading would stop half way) leaves every program name and value as it was.
    std::vector<uint8_t> bytes;
    ChunkPass check;
    check.apply = false;
    try
    {
        bytes.resize(size_t(std::min<uint64_t>(ar.GetBytesLeft(), 0x7FFFFFFF)));
        if (!bytes.empty()) ar.ReadExactly(bytes.data(), uint32_t(bytes.size()));
        CMemFile file(bytes.data(), uint32_t(bytes.size()));
        CArchive dry(&file, CArchive::load);
        const bool known = loadChunk(dry, oneProgram, check);
        dry.Close();
        file.Detach();
        if (!known && !check.oldLayout) return ChunkLoad::Ignored; // a version of no known layout
    }
    catch (const CException&)
    {
        reportChunk(bytes,
                    u"The chunk could not be loaded: it is damaged or cut short. Nothing was changed.");
        return ChunkLoad::Refused;
    }

    ChunkPass pass;
    // Every value of every program goes to the engine: as one batch, which reaches it whole at its
    // next block however many values a bank holds and however many chunks come within a tick.
    const Batch batch(*this);
    try
    {
        CMemFile file(bytes.data(), uint32_t(bytes.size()));
        CArchive in(&file, CArchive::load);
        loadChunk(in, oneProgram, pass);
        in.Close();
        file.Detach();
    }
    catch (const CException&)
    {
        // Only an entry the check could not read ahead of time gets here: what was read stays.
        updateHostDisplay();
        reportedChunks_.clear();
        AfxMessageBox(u"The chunk was loaded in part: it is damaged or cut short.", MB_OK);
        return ChunkLoad::AppliedInPart;
    }
    reportedChunks_.clear();
    return pass.oldLayout || pass.failures > 0 ? ChunkLoad::AppliedInPart : ChunkLoad::Applied;
}

void CPatchManager::reportChunk(const std::vector<uint8_t>& bytes, const CString& text)
{
    // A host that sets the same chunks again and again is told once of each (until one is applied).
    const size_t key = std::hash<std::string_view>()(
                           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) ^
                       std::hash<std::u16string_view>()(text.view());
    if (std::find(reportedChunks_.begin(), reportedChunks_.end(), key) != reportedChunks_.end()) return;
    if (reportedChunks_.size() >= kReportedChunks) reportedChunks_.erase(reportedChunks_.begin());
    reportedChunks_.push_back(key);
    AfxMessageBox(text, MB_OK);
}

bool CPatchManager::loadChunk(CArchive& ar, bool oneProgram, ChunkPass& pass)
{
    const bool apply = pass.apply;
    int32_t& failures = pass.failures;
    int32_t& total = pass.total;
    int32_t version;
    ar >> version;
    if (!acceptedVersion(version)) return false;

    const bool hasTexts = version == kV852154 || version == kV852170 || version == kV852171 ||
                          version == kV852172 || version == kV852218;
    const bool hasBinaries = version >= kV852171 && version <= kV852174;
    const int32_t textCount = hasTexts ? readCount(ar) : 0;
    const int32_t binaryCount = hasBinaries ? readCount(ar) : 0;
    // Together too: their sum would not fit in 32 bits.
    if (int64_t(textCount) + binaryCount > int64_t(ar.GetBytesLeft())) corrupt(ar);
    total = textCount + binaryCount;

    std::vector<CString> textNames;
    std::vector<int32_t> identities;
    if (version == kV852218)
    {
        for (int32_t i = 0; i < textCount; ++i)
        {
            CString name;
            ks::readChunkText(ar, name);
            textNames.push_back(name);
        }
    }
    else
    {
        for (int32_t i = 0; i < total; ++i)
        {
            int32_t id;
            ar >> id;
            identities.push_back(id);
        }
    }

    int32_t first = 0;
    int32_t last = 0;
    int32_t names;
    ar >> names;
    if (oneProgram)
    {
        // The program current when the chunk is read, whichever side made it current: the whole
        // chunk goes there.
        CString name;
        ks::readChunkText(ar, name);
        first = last = ProgramInOrder();
        if (apply) SetProgramName(first, name);
    }
    else
    {
        if (names < 0 || uint64_t(names) > ar.GetBytesLeft()) corrupt(ar);
        for (int32_t i = 0; i < names; ++i)
        {
            CString name;
            ks::readChunkText(ar, name);
            if (apply && i < kPatchCount) SetProgramName(i, name);
        }
        first = 0;
        last = names - 1;
    }

    // Text entries of the oldest layouts, matched among the parameters flagged as such.
    if (textCount > 0)
    {
        std::vector<PatchParameter_base*> candidates;
        for (PatchParameter_base* p : GetParameters())
        {
            if (!p->IsLegacyText()) continue;
            auto at = std::find_if(candidates.begin(), candidates.end(),
                                   [&](PatchParameter_base* c) { return !legacyLess(c, p); });
            candidates.insert(at, p);
        }
        size_t cursor = 0;
        for (int32_t k = 0; k < textCount; ++k)
        {
            auto matches = [&](PatchParameter_base* c)
            {
                if (version == kV852154) return true;
                if (version == kV852218) return c->GetName() == textNames[size_t(k)];
                return c->GetStoredId() == identities[size_t(k)];
            };
            PatchParameter_base* match = nullptr;
            if (!candidates.empty())
            {
                if (matches(candidates[cursor]))
                    match = candidates[cursor];
                else
                    for (PatchParameter_base* c : candidates)
                        if (matches(c))
                        {
                            match = c;
                            break;
                        }
            }
            if (match)
                cursor = (cursor + 1) % candidates.size();
            else
                ++failures;
            for (int32_t program = first; program <= last; ++program)
            {
                CString text;
                ks::readChunkText(ar, text);
                if (!apply || !match || program >= kPatchCount || program >= match->GetPatchCount()) continue;
                int32_t datatype = 0;
                match->GetFieldDatatype(kFieldValue, datatype);
                const std::vector<uint8_t> bytes = bytesFromLegacyText(text, datatype);
                match->SetFieldRaw(kFieldValue, bytes.data(), int32_t(bytes.size()), 0, program);
            }
        }
    }

    bool readWhole = true;
    for (int32_t k = 0; k < binaryCount; ++k)
    {
        const int32_t identity = identities[size_t(textCount + k)];
        PatchParameter_base* p = nullptr;
        if (version >= kV852173)
        {
            if (registry_)
            {
                auto* found = dynamic_cast<PatchParameter_base*>(registry_->FindObject(identity));
                if (found && found->GetManager() == this) p = found;
            }
        }
        else
            p = FindParameterByStoredId(identity, false);
        int32_t datatype = -1;
        if (version >= kV852172)
        {
            ar >> datatype;
            // Every datatype a chunk was ever written with is a parameter type; any other number
            // is a chunk read out of step.
            if (datatype != -1 && !GetPersistanceRegistry().IsRegistered(datatype)) corrupt(ar);
        }

        if (p && (datatype == -1 || p->GetDatatype() == datatype))
        {
            if (version >= kV852173 || p->GetDatatype() != 0)
            {
                if (apply)
                    p->SerializeChunkValues(ar, oneProgram ? first : -1, version, true);
                else if (p->GetDatatype() != -1 && !readChunkEntry(ar, p->GetDatatype(), version))
                {
                    // The check reads the entry into a parameter of the same type made for it; of
                    // a type it cannot make, the rest is read as it is applied.
                    pass.unchecked = true;
                    return true;
                }
            }
            else
            {
                const int32_t n = readCount(ar);
                for (int32_t i = 0; i < n; ++i)
                {
                    int16_t v;
                    ar >> v;
                    if (apply && first + i < p->GetPatchCount())
                        p->SetFieldRaw(kFieldValue, le32(int32_t(v)).data(), 4, 0, first + i);
                }
            }
            continue;
        }

        ++failures;
        if (datatype == -1)
        {
            // A host-control entry (no body) of the newer layouts can be passed over; an entry of
            // the older layouts without a datatype cannot.
            if (version >= kV852172) continue;
            // The rest of the chunk cannot be found: the reading ends here, keeping what was read,
            // with this message alone (the host's display is not refreshed).
            pass.oldLayout = true;
            if (apply) AfxMessageBox(u"Parameters could not be loaded (old file version)");
            return false;
        }
        if (version < kV852173 && datatype == 0)
        {
            const int32_t n = readCount(ar);
            for (int32_t i = 0; i < n; ++i)
            {
                int16_t v;
                ar >> v;
            }
            continue;
        }
        std::unique_ptr<PatchParameter_base> skip;
        if (skippableDatatype(datatype))
            skip = GetPersistanceRegistry().CreateAs<PatchParameter_base>(datatype);
        if (!skip)
        {
            // Nothing knows how long this entry is: the entries after it cannot be found, and what
            // is left of the chunk is not read.
            failures += binaryCount - k - 1;
            readWhole = false;
            break;
        }
        skip->AllocatePatchStorage(false, kPatchCount);
        skip->SerializeChunkValues(ar, 0, version, false);
    }

    // A chunk read to its last entry ends there: bytes after it are a chunk read out of step (an
    // entry shorter than it says, or one that is not where the counts put it).
    if (readWhole && ar.GetBytesLeft() > 0) corrupt(ar);
    if (!apply) return true;
    if (failures > 0)
        AfxMessageBox(u"Some parameters could not be loaded. (" + IntToText(failures) + u" of " +
                          IntToText(total) + u")",
                      MB_OK);
    updateHostDisplay();
    return true;
}
