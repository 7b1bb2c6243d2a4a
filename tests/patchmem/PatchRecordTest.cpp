/*
 * Feeds CPatchManager::Serialize with archive bytes built in memory and checks what it restores or
 * refuses. A record starts with the manager's own settings and program names, goes on with
 * parameters, each led by its type number, and ends its list with -1. Some parameter records are
 * written by a real parameter and others by hand, so that a single count or length can be wrong.
 * Damaged input must end in a CArchiveException, and a false length must not cause a large
 * allocation first.
 */
#include "PatchMemFixture.h"

#include "document/DocumentVersion.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "support/AllocationCounter.h"

#include <functional>
#include <optional>
#include <gtest/gtest.h>

using namespace pmtest;

namespace
{
std::vector<uint8_t> write(const std::function<void(CArchive&)>& body)
{
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        body(ar);
        // The archive buffers its output, so it must be closed before the file's bytes are taken,
        // or the end of the record could be lacking.
        ar.Close();
    }
    return f.Detach();
}

void readManager(CPatchManager& pm, const std::vector<uint8_t>& bytes)
{
    // The document version applies as long as this object lives, so it has to stay in scope until
    // Serialize returns.
    ks::DocumentVersionScope scope(ks::kCurrentDocumentVersion);
    CMemFile f(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&f, CArchive::load);
    pm.Serialize(ar);
}

void managerHead(CArchive& ar)
{
    // In reading order: the program, the MIDI channel and the voice allocation mode.
    ar << int32_t(3) << int32_t(2) << int32_t(5);
    // One program name follows, for program 1.
    ar << int32_t(1) << int32_t(1);
    ks::writeWideText(ar, u"One");
}

/// A float parameter record by hand, with the storage counts given; each value is `size` bytes long
/// and claims to be `claimed` bytes long (the size itself when -1).
void floatRecord(CArchive& ar, int32_t voices, int32_t patches, int32_t size, int32_t claimed = -1)
{
    // The type number is part of what this helper writes, whereas a parameter's own Serialize
    // leaves it to the caller.
    ar << int32_t(ks::kPersistDocFloat);
    ar << int32_t(4242) << static_cast<const CObject*>(nullptr);
    ks::writeWideText(ar, u"Gain");
    ar << uint8_t(0) << int32_t(-1);
    ks::writeWideText(ar, u"");
    ar << uint8_t(0) << uint8_t(0);
    ks::writeWideText(ar, u"");
    ar << int32_t(7) << static_cast<const CObject*>(nullptr) << int32_t(1) << uint8_t(0) << uint8_t(0);
    ar << voices << patches;
    for (int32_t i = 0; i < voices * patches; ++i)
    {
        // Only the length written here can be false; the number of bytes that follow is still the
        // real size. A size of -1 writes that length and no bytes.
        ar << (claimed == -1 ? size : claimed);
        for (int32_t b = 0; b < size; ++b)
            ar << uint8_t(0);
    }
    ar << 0.0f << 10.0f;
}
} // namespace

TEST(PatchManagerRecord, ReadsProgramNamesAndParameters)
{
    Rig source;
    PatchParameter_base* f = source.Make(1, 6);
    // Patch 9 is neither the first nor the current one, so finding 2.0 there after the read shows
    // that patches keep their places.
    f->SetFieldRaw(kFieldValue, leFloat(2.0f).data(), 4, 0, 9);
    f->SetFieldRaw(kFieldRangeMaximum, leFloat(20.0f).data(), 4, 0, -1);
    const auto bytes = write(
        [&](CArchive& ar)
        {
            managerHead(ar);
            ar << int32_t(ks::kPersistDocFloat);
            f->Serialize(ar);
            ar << int32_t(-1);
        });

    // No registry, queue or host is attached: reading must work without them and still keep the
    // stored handle.
    CPatchManager pm;
    readManager(pm, bytes);
    EXPECT_EQ(pm.GetProgram(), 3);
    EXPECT_EQ(pm.GetMidiChannel(), 2);
    EXPECT_EQ(pm.GetVoiceAllocationMode(), 5);
    EXPECT_EQ(pm.GetProgramName(1), CString(u"One"));
    ASSERT_EQ(pm.GetParameterCount(), 1);
    PatchParameter_base* read = pm.GetParameters()[0];
    EXPECT_EQ(read->GetHandle(), f->GetHandle());
    EXPECT_EQ(read->GetName(), f->GetName());
    EXPECT_EQ(read->GetManager(), &pm);
    EXPECT_EQ(read->GetPatchCount(), 128);
    EXPECT_EQ(read->GetFieldData(kFieldValue, 0, 9), leFloat(2.0f));
    EXPECT_EQ(read->GetFieldData(kFieldRangeMaximum, 0, -1), leFloat(20.0f));
}

TEST(PatchManagerRecord, CorruptStorageCountsRaiseTheArchiveError)
{
    const struct
    {
        const char* name;
        int32_t voices, patches, size;
        bool ok;
    } rows[] = {
        {"one voice, 128 patches", 1, 128, 4, true}, {"more voices than allocated", 2, 1, 4, false},
        {"more than 128 patches", 1, 129, 4, false}, {"negative patch count", 1, -1, 4, false},
        {"negative size", 1, 1, -1, false},
    };
    // The first row proves that the handmade record is valid, so the failures in the other rows
    // come from the one count or size that differs.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto bytes = write(
            [&](CArchive& ar)
            {
                managerHead(ar);
                floatRecord(ar, row.voices, row.patches, row.size);
                ar << int32_t(-1);
            });
        CPatchManager pm;
        if (row.ok)
        {
            EXPECT_NO_THROW(readManager(pm, bytes));
            EXPECT_EQ(pm.GetParameterCount(), 1);
        }
        else
            EXPECT_THROW(readManager(pm, bytes), CArchiveException);
    }
}

TEST(PatchManagerRecord, AValueLongerThanTheRestOfTheArchiveIsRefusedBeforeItsRoomIsMade)
{
    // A corrupt design claims a 2 GB value: the reader must not set aside the room first.
    const auto bytes = write(
        [&](CArchive& ar)
        {
            managerHead(ar);
            floatRecord(ar, 1, 1, 4, 0x7FFFFFF0);
            ar << int32_t(-1);
        });
    CPatchManager pm;
    // Counting starts after the record is built, so only the reader's allocations are measured.
    // Where counting is not available, the exception alone is checked.
    std::optional<ks::test::AllocationScope> scope;
    if (ks::test::AllocationScope::countingAvailable()) scope.emplace();
    try
    {
        readManager(pm, bytes);
        ADD_FAILURE() << "the record was read";
    }
    catch (const CArchiveException& e)
    {
        // The claimed length exceeds what is left in the archive, so the cause must be the end of
        // the file.
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    if (scope)
    {
        // The limit is 1 MiB, far below the claimed 0x7FFFFFF0 bytes, yet roomy enough for the
        // reader's ordinary allocations.
        EXPECT_LT(scope->bytes(), 1u << 20) << "bytes allocated while reading";
    }
}

TEST(PatchManagerRecord, UnknownTypeAndStoringAreArchiveErrors)
{
    const auto bytes = write(
        [&](CArchive& ar)
        {
            managerHead(ar);
            // Nothing follows the type number: the reader must stop at the number itself.
            ar << int32_t(22); // a DSP twin's type has no place in a design
        });
    CPatchManager pm;
    EXPECT_THROW(readManager(pm, bytes), CArchiveException);

    CMemFile f;
    CArchive ar(&f, CArchive::store);
    CPatchManager other;
    // The manager's Serialize only loads; a storing archive is refused with the same exception
    // type.
    EXPECT_THROW(other.Serialize(ar), CArchiveException);
}
