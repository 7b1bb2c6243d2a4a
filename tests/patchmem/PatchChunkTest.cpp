/*
 * Checks how the patch manager saves its programs to a chunk and loads them from its own chunks,
 * from hand-laid chunks of several versions and from damaged ones. The save and load helpers put
 * an archive over a memory file, so a chunk is a plain byte vector that tests can compare, cut or
 * splice. A load answers Applied, AppliedInPart, Ignored or Refused, and the tests hold that
 * answer against the message shown and the values, names and controllers left behind. A refused
 * chunk must change nothing, which is why the damage tests compare the whole state before and
 * after. ChunkRig provides parameters that the older versions can find, ShiftRig a full set of
 * programs whose displaced bytes show.
 */
#include "PatchMemFixture.h"

#include "engine/Helpers.h"
#include "patch/PatchParameterHost.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string_view>

using namespace pmtest;

namespace
{
// The bytes of a wide text in an archive: a three-byte mark, the length in characters, then the
// UTF-16 text. The length has a single byte, so this helper is for short texts. An empty one gives
// ff fe ff 00.
std::vector<uint8_t> archText(std::u16string_view s)
{
    return cat({{0xff, 0xfe, 0xff, uint8_t(s.size())}, utf16(s)});
}

std::vector<uint8_t> save(CPatchManager& pm, bool oneProgram)
{
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        pm.SaveChunk(ar, oneProgram);
        // The archive buffers what it is given. It must be closed, and leave its scope, before the
        // file's bytes are detached, or the end of the chunk could be missing.
        ar.Close();
    }
    return f.Detach();
}

// The file is declared before the archive that reads it, so the archive is destroyed first.
ChunkLoad load(CPatchManager& pm, const std::vector<uint8_t>& bytes, bool oneProgram)
{
    CMemFile f(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&f, CArchive::load);
    return pm.LoadChunk(ar, oneProgram);
}

// Reads voice 0 of the patch given, whichever program is current.
float floatAt(PatchParameter_base* p, int32_t patch)
{
    return asFloat(p->GetFieldData(kFieldValue, 0, patch));
}

/// Three parameters as older chunks find them: by stored id, by legacy-text name, by handle.
struct ChunkRig : Rig
{
    PatchParameter_base* f;      // float, stored id 501
    PatchParameter_base* legacy; // float "Cutoff", legacy text, stored id 502
    PatchParameter_base* e;      // enumeration, stored id 503
    ChunkRig()
    {
        f = Make(1, 6);
        // Versions 852170 to 852172 name their entries by stored id, so the rows below write 501
        // to 503. Later versions use the handle, which a row has to ask the parameter for.
        f->SetStoredId(501);
        legacy = Make(2, 6);
        legacy->SetName(u"Cutoff");
        // This flag lets the text entries of old chunks find the parameter. The rows reach the
        // same one by position 0, by stored id 502 and by the name "Cutoff".
        legacy->SetLegacyText(true);
        legacy->SetStoredId(502);
        e = Make(3, 0, false, nullptr, "a,b,c");
        e->SetStoredId(503);
    }
};
} // namespace

// Pins the saved bytes of the 852174 layout. A change in the order or width of anything written
// would make chunks saved earlier unreadable, and shows here first.
TEST(PatchChunkWriter, OneProgramBytesMatchTheLayout)
{
    Rig rig;
    PatchParameter_base* f = rig.Make(1, 6);
    PatchParameter_base* b = rig.Make(2, 4, true);
    // A host control has no value in the chunk: its entry is the datatype -1 alone, with no count,
    // controller or text after it.
    PatchParameter_base* program = rig.manager.GetHostControlParameter(u"Program", true);
    program->SetPersistent(true); // as one read from a design
    // Not made persistent, so it must not appear: the chunk lists 3 handles, not 4.
    rig.manager.GetHostControlParameter(u"ProgramName", true);
    // Programs count from 0 and default names from 1, so program 2 is saved under "Patch   3", its
    // number padded to four places.
    rig.manager.SetProgram(2);
    f->SetFieldRaw(kFieldValue, leFloat(1.5f).data(), 4, 0, -1);
    const uint8_t yes = 1;
    b->SetFieldRaw(kFieldValue, &yes, 1, 0, -1);

    // Version, handle count and handles come first, then the name count and names, then one entry
    // per handle in the same order. An entry is datatype, value count, values, controller code (-1
    // for none) and a text, empty here. The float is datatype 6 with one 4-byte value, the bool
    // datatype 4 with a single byte.
    const std::vector<uint8_t> expected = cat({
        le32(852174),
        le32(3),
        le32(f->GetHandle()),
        le32(b->GetHandle()),
        le32(program->GetHandle()),
        le32(1),
        archText(u"Patch   3"),
        le32(6),
        le32(1),
        leFloat(1.5f),
        le32(-1),
        archText(u""),
        le32(4),
        le32(1),
        {1},
        le32(-1),
        archText(u""),
        le32(-1),
    });
    EXPECT_EQ(save(rig.manager, true), expected);

    // The size is checked against a lower bound only: the float's values alone take 128 * 4 = 512
    // bytes.
    const auto bank = save(rig.manager, false);
    // version, count, 3 handles, 128 names, then the float entry holds 128 values.
    EXPECT_GT(bank.size(), size_t(128 * 4));
}

TEST(PatchChunkReader, BankRoundTripRestoresNamesAndValues)
{
    Rig rig;
    PatchParameter_base* f = rig.Make(1, 6);
    PatchParameter_base* t = rig.Make(2, 1);
    // Each program gets its own number as its value, so a value loaded into the wrong program
    // shows.
    for (int32_t p = 0; p < 128; ++p)
        f->SetFieldRaw(kFieldValue, leFloat(float(p)).data(), 4, 0, p);
    const auto hello = utf16(u"hello");
    t->SetFieldRaw(kFieldValue, hello.data(), int32_t(hello.size()), 0, 7);
    rig.manager.SetProgramName(9, u"Nine");
    f->SetFieldRaw(kFieldAutomation, le32(0x02000001).data(), 4, 0, -1);
    const auto bank = save(rig.manager, false);

    // Overwrites what was saved, with -1 as a value no program had, so the checks after the load
    // cannot pass on leftovers.
    for (int32_t p = 0; p < 128; ++p)
        f->SetFieldRaw(kFieldValue, leFloat(-1.0f).data(), 4, 0, p);
    // Size 0 empties the text; no bytes are read, so the pointer may be null.
    t->SetFieldRaw(kFieldValue, nullptr, 0, 0, 7);
    f->SetAutomation(-1);
    rig.manager.SetProgramName(9, u"Other");
    rig.Clear();

    ASSERT_EQ(load(rig.manager, bank, false), ChunkLoad::Applied);
    for (int32_t p = 0; p < 128; ++p)
        EXPECT_FLOAT_EQ(floatAt(f, p), float(p)) << p;
    EXPECT_EQ(t->GetFieldData(kFieldValue, 0, 7), hello);
    EXPECT_EQ(rig.manager.GetProgramName(9), CString(u"Nine"));
    // Program 10 was not renamed, so its default name comes back, with the number counted from 1.
    EXPECT_EQ(rig.manager.GetProgramName(10), CString(u"Patch  11"));
    EXPECT_EQ(f->GetAutomation(), 0x02000001);
    // One notice for the whole bank, not one for each of the 128 values: listeners follow the
    // current program.
    EXPECT_EQ(rig.listener.Count(f->GetHandle(), kFieldValue), 1);
    EXPECT_EQ(rig.listener.Count(f->GetHandle(), kFieldAutomation), 1);
    ASSERT_FALSE(rig.host.calls.empty());
    EXPECT_EQ(rig.host.calls.back().opcode, 42);
    // Every value went to the DSP side in one storage, each with the stamp it holds on this side,
    // and the oldest of them ahead of it; none by itself.
    const auto sent = rig.dsp.Drain();
    // Other messages may be in the queue as well, so the loop picks out the float's bank and
    // counts it. The count after the loop also fails when no bank was sent.
    int banks = 0;
    for (const Message& m : sent)
    {
        EXPECT_FALSE(m.id == ks::fourCharId("ppc") && m.handle == f->GetHandle());
        if (m.id != ks::kMsgBankHandedOver || m.handle != f->GetHandle()) continue;
        ++banks;
        ASSERT_EQ(m.bank.size(), 128u);
        // Starts at the largest stamp there is, so the first one compared replaces it.
        ks::ChangeStamp oldest = UINT64_MAX;
        for (int32_t p = 0; p < 128; ++p)
        {
            EXPECT_FLOAT_EQ(asFloat(m.bank[size_t(p)].bytes), float(p)) << p;
            EXPECT_EQ(m.bank[size_t(p)].stamp, f->GetValueStamp(0, p)) << p;
            oldest = std::min(oldest, m.bank[size_t(p)].stamp);
        }
        // The oldest stamp is the first 8 bytes of the body. The values themselves travel beside
        // the body, in the message's bank.
        ks::MemoryInputStream body(m.body.data(), 8);
        EXPECT_EQ(body.ReadUInt64(), oldest);
    }
    EXPECT_EQ(banks, 1);
    // Each entry's controller is given to the twin as the controller dialog's is: the code the chunk
    // gives, none included, each as a change made after the values before it.
    EXPECT_EQ(f->GetGivenController().code.load(), 0x02000001);
    EXPECT_EQ(t->GetGivenController().code.load(), -1);
    // The text's entry follows the float's, so its controller takes the later stamp and is the
    // last one given, even though its code is -1 for none.
    EXPECT_GT(t->GetGivenController().stamp.load(), f->GetGivenController().stamp.load());
    EXPECT_GT(f->GetGivenController().stamp.load(), f->GetValueStamp(0, 127));
    EXPECT_EQ(rig.manager.Order().LatestControllerGiven(), t->GetGivenController().stamp.load());
}

TEST(PatchChunkReader, OneProgramLoadsIntoTheCurrentProgram)
{
    Rig rig;
    PatchParameter_base* f = rig.Make(1, 6);
    rig.manager.SetProgram(2);
    // Program -1 names the current program, here 2.
    rig.manager.SetProgramName(-1, u"Two");
    f->SetFieldRaw(kFieldValue, leFloat(1.5f).data(), 4, 0, -1);
    const auto one = save(rig.manager, true);

    // Saved from program 2 and loaded while 5 is current: a one-program chunk does not remember
    // where it came from.
    rig.manager.SetProgram(5);
    ASSERT_EQ(load(rig.manager, one, true), ChunkLoad::Applied);
    EXPECT_FLOAT_EQ(floatAt(f, 5), 1.5f);
    EXPECT_EQ(rig.manager.GetProgramName(5), CString(u"Two"));
    // The programs on either side keep the default 0, so the load wrote to the current program
    // alone.
    EXPECT_FLOAT_EQ(floatAt(f, 4), 0.0f);
    EXPECT_FLOAT_EQ(floatAt(f, 6), 0.0f);
}

namespace
{
using Writer = std::function<void(CArchive&, ChunkRig&)>;
using Check = std::function<void(ChunkRig&)>;

// One hand-laid chunk with the answer, message and state it must lead to.
struct VersionRow
{
    const char* name;
    // Gets the rig as well as the archive, because handles are known only once the rig has made
    // its parameters.
    Writer write;
    ChunkLoad result;
    const char16_t* message; // null: no message
    Check check;
};

// Names for two programs, with their count in front. The old text entries that follow hold one
// text for each of these names.
void twoNames(CArchive& ar)
{
    ar << int32_t(2) << CString(u"A") << CString(u"B");
}
/// A bank's 128 names, "Old 0" to "Old 127".
void oldNames(CArchive& ar)
{
    ar << int32_t(128);
    for (int32_t i = 0; i < 128; ++i)
        ar << CString(u"Old " + IntToText(i));
}
// Looks at the first and last name, so a list cut short or shifted by one would show.
void expectOldNames(ChunkRig& r)
{
    EXPECT_EQ(r.manager.GetProgramName(0), CString(u"Old 0"));
    EXPECT_EQ(r.manager.GetProgramName(127), CString(u"Old 127"));
}
// Looks through every call and not just the last, so that other calls to the host may follow the
// refresh.
bool displayRefreshed(ChunkRig& r)
{
    return std::any_of(r.host.calls.begin(), r.host.calls.end(),
                       [](const auto& c) { return c.opcode == 42; });
}
// One value with its count in front. The datatype is left to the caller because version 852171 has
// none, and the controller code with its text is added only for version 852174.
void floatEntry(CArchive& ar, float v, bool withController)
{
    ar << int32_t(1) << v;
    if (withController) ar << int32_t(0x02000007) << CString(u"");
}
// Values written as text, without a count: one for program 0 and one for program 1.
void legacyTexts(CArchive& ar)
{
    ar << CString(u"1.5") << CString(u"2.5");
}
void expectLegacyLoaded(ChunkRig& r)
{
    EXPECT_FLOAT_EQ(floatAt(r.legacy, 0), 1.5f);
    EXPECT_FLOAT_EQ(floatAt(r.legacy, 1), 2.5f);
    EXPECT_EQ(r.manager.GetProgramName(1), CString(u"B"));
}
// A single stored value fills every program, so samples from the start, middle and end must agree.
// With 0 as the value this checks that nothing was loaded.
void expectFloatEverywhere(PatchParameter_base* p, float v)
{
    for (int32_t patch : {0, 1, 64, 127})
        EXPECT_FLOAT_EQ(floatAt(p, patch), v) << patch;
}
} // namespace

TEST(PatchChunkReader, ABlobLongerThanTheRestOfTheChunkIsRefusedBeforeItsRoomIsMade)
{
    Rig rig;
    PatchParameter_base* blob = rig.Make(1, 10, true);
    const uint8_t bytes[] = {1, 2, 3, 4};
    blob->SetFieldRaw(kFieldValue, bytes, 4, 0, -1);
    std::vector<uint8_t> chunk = save(rig.manager, true);
    // The blob's size and its 4 bytes; the size then claims 2 GB.
    const std::vector<uint8_t> stored = cat({le32(4), {1, 2, 3, 4}});
    // Searches for the size together with the bytes, since a lone 4 could also match elsewhere in
    // the chunk. The position found is where the size begins.
    const auto at = std::search(chunk.begin(), chunk.end(), stored.begin(), stored.end());
    ASSERT_NE(at, chunk.end());
    // Still positive as a signed 32-bit number, so a test for negative sizes would let it through.
    // The reader has to compare it with the bytes that are left.
    const std::vector<uint8_t> claim = le32(0x7FFFFFF0);
    std::copy(claim.begin(), claim.end(), at);

    // Begins after the chunk is built, so that the test's own vectors are not counted. Where
    // counting is not available the scope stays empty, and the result and value alone are checked.
    std::optional<ks::test::AllocationScope> scope;
    if (ks::test::AllocationScope::countingAvailable()) scope.emplace();
    EXPECT_EQ(load(rig.manager, chunk, true), ChunkLoad::Refused);
    if (scope)
    {
        // 1 MiB leaves room for what the reader itself needs and is far below the 2 GB claimed.
        EXPECT_LT(scope->bytes(), 1u << 20) << "bytes allocated while reading";
    }
    EXPECT_EQ(blob->GetFieldData(kFieldValue, 0, -1), std::vector<uint8_t>(bytes, bytes + 4));
}

// The third row has two counts that each fit, but 0x40000000 + 0x40000000 is 0x80000000, one more
// than a signed 32-bit number can hold. A reader that added them in 32 bits would get a negative
// sum.
TEST(PatchChunkReader, CountsPastWhatTheChunkHoldsAreRefused)
{
    const struct
    {
        const char* name;
        int32_t texts, binaries;
    } rows[] = {
        {"texts", 0x7FFFFFF0, 0},
        {"binaries", 0, 0x7FFFFFF0},
        {"together past the largest count", 0x40000000, 0x40000000},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ChunkRig rig;
        rig.f->SetFieldRaw(kFieldValue, leFloat(1.5f).data(), 4, 0, -1);
        // Version 852171 has a count of texts and a count of binary entries. Just three numbers
        // follow, 12 bytes, so none of the claimed counts can be met.
        const std::vector<uint8_t> chunk =
            cat({le32(852171), le32(row.texts), le32(row.binaries), le32(501), le32(502), le32(0)});
        EXPECT_EQ(load(rig.manager, chunk, false), ChunkLoad::Refused);
        EXPECT_EQ(floatAt(rig.f, 0), 1.5f);
    }
}

TEST(PatchChunkReader, OneRowPerAcceptedVersion)
{
    const VersionRow rows[] = {
        {"852154 texts by position",
         [](CArchive& ar, ChunkRig&)
         {
             // The 0 is a position. It finds the legacy parameter although that one was made
             // second, so parameters without legacy text are not counted.
             ar << int32_t(852154) << int32_t(1) << int32_t(0);
             twoNames(ar);
             legacyTexts(ar);
         },
         ChunkLoad::Applied, nullptr, expectLegacyLoaded},
        {"852170 texts by stored id",
         [](CArchive& ar, ChunkRig&)
         {
             ar << int32_t(852170) << int32_t(1) << int32_t(502);
             twoNames(ar);
             legacyTexts(ar);
         },
         ChunkLoad::Applied, nullptr, expectLegacyLoaded},
        {"852171 binary without datatype",
         [](CArchive& ar, ChunkRig&)
         {
             // Two counts, then the ids of the texts before those of the binary entries. The data
             // keeps that order: both texts first, then the float, whose type is known only from
             // the parameter its id finds.
             ar << int32_t(852171) << int32_t(1) << int32_t(1) << int32_t(502) << int32_t(501);
             twoNames(ar);
             legacyTexts(ar);
             floatEntry(ar, 3.0f, false);
         },
         ChunkLoad::Applied, nullptr,
         [](ChunkRig& r)
         {
             expectLegacyLoaded(r);
             expectFloatEverywhere(r.f, 3.0f);
         }},
        {"852172 datatype and int16 enumeration",
         [](CArchive& ar, ChunkRig&)
         {
             // From here on a binary entry starts with its datatype: 6 for the float, 0 for the
             // enumeration.
             ar << int32_t(852172) << int32_t(0) << int32_t(2) << int32_t(501) << int32_t(503);
             twoNames(ar);
             ar << int32_t(6);
             floatEntry(ar, 3.0f, false);
             // Two values, one for each program, as 16-bit numbers. Read as 32-bit ones they would
             // join into a single wrong index.
             ar << int32_t(0) << int32_t(2) << int16_t(1) << int16_t(2);
         },
         ChunkLoad::Applied, nullptr,
         [](ChunkRig& r)
         {
             expectFloatEverywhere(r.f, 3.0f);
             EXPECT_EQ(asInt(r.e->GetFieldData(kFieldValue, 0, 0)), 1);
             EXPECT_EQ(asInt(r.e->GetFieldData(kFieldValue, 0, 1)), 2);
         }},
        {"852173 by handle",
         [](CArchive& ar, ChunkRig& r)
         {
             // One count again, and handles in place of stored ids.
             ar << int32_t(852173) << int32_t(1) << int32_t(r.f->GetHandle());
             twoNames(ar);
             ar << int32_t(6);
             floatEntry(ar, 3.0f, false);
         },
         ChunkLoad::Applied, nullptr,
         [](ChunkRig& r)
         {
             expectFloatEverywhere(r.f, 3.0f);
             // This version stores no controller, so the parameter is left without one.
             EXPECT_EQ(r.f->GetAutomation(), -1);
         }},
        {"852174 with controller",
         [](CArchive& ar, ChunkRig& r)
         {
             ar << int32_t(852174) << int32_t(1) << int32_t(r.f->GetHandle());
             twoNames(ar);
             ar << int32_t(6);
             floatEntry(ar, 3.0f, true);
         },
         ChunkLoad::Applied, nullptr,
         [](ChunkRig& r)
         {
             expectFloatEverywhere(r.f, 3.0f);
             EXPECT_EQ(r.f->GetAutomation(), 0x02000007);
         }},
        {"852218 texts by name",
         [](CArchive& ar, ChunkRig&)
         {
             // The name itself stands where other versions have a number.
             ar << int32_t(852218) << int32_t(1) << CString(u"Cutoff");
             twoNames(ar);
             legacyTexts(ar);
         },
         ChunkLoad::Applied, nullptr, expectLegacyLoaded},
        {"unknown version ignored", [](CArchive& ar, ChunkRig&) { ar << int32_t(852175) << int32_t(1); },
         ChunkLoad::Ignored, nullptr,
         [](ChunkRig& r) { EXPECT_EQ(r.manager.GetProgramName(0), CString(u"Patch   1")); }},
        {"852174 stale handle",
         [](CArchive& ar, ChunkRig& r)
         {
             // No parameter has the handle 12345. Its entry gives datatype 6, which tells the
             // reader how many bytes to pass over, so the enumeration behind it still loads.
             ar << int32_t(852174) << int32_t(3) << int32_t(r.f->GetHandle()) << int32_t(12345)
                << int32_t(r.e->GetHandle());
             twoNames(ar);
             ar << int32_t(6);
             floatEntry(ar, 3.0f, true);
             ar << int32_t(6);
             floatEntry(ar, 9.0f, true);
             // Version 852174 stores an enumeration as 32-bit values, unlike 852172. The single
             // value 2 goes to every program, hence the check at program 5.
             ar << int32_t(0) << int32_t(1) << int32_t(2) << int32_t(-1) << CString(u"");
         },
         ChunkLoad::AppliedInPart, u"Some parameters could not be loaded. (1 of 3)",
         [](ChunkRig& r)
         {
             expectFloatEverywhere(r.f, 3.0f);
             EXPECT_EQ(asInt(r.e->GetFieldData(kFieldValue, 0, 5)), 2);
         }},
        {"852174 host-control entry whose handle is gone is skipped",
         [](CArchive& ar, ChunkRig& r)
         {
             // Nothing follows the datatype -1, so the reader must go straight on to the 6 of the
             // next entry. Looking for a count here would put it out of step.
             ar << int32_t(852174) << int32_t(2) << int32_t(12345) << int32_t(r.f->GetHandle());
             twoNames(ar);
             ar << int32_t(-1) << int32_t(6);
             floatEntry(ar, 3.0f, true);
         },
         ChunkLoad::AppliedInPart, u"Some parameters could not be loaded. (1 of 2)",
         [](ChunkRig& r) { expectFloatEverywhere(r.f, 3.0f); }},
        {"852174 DSP datatype stops reading",
         [](CArchive& ar, ChunkRig& r)
         {
             // The reader does not know the size of datatype 22 and cannot find where the entry
             // ends. The float behind it is lost too, though its handle is good, so the message
             // counts 2 of 2.
             ar << int32_t(852174) << int32_t(2) << int32_t(12345) << int32_t(r.f->GetHandle());
             twoNames(ar);
             ar << int32_t(22);
             floatEntry(ar, 9.0f, true);
             ar << int32_t(6);
             floatEntry(ar, 3.0f, true);
         },
         ChunkLoad::AppliedInPart, u"Some parameters could not be loaded. (2 of 2)",
         [](ChunkRig& r)
         {
             expectFloatEverywhere(r.f, 0.0f);
             // The names stand before the entries and were already read, so they are kept.
             EXPECT_EQ(r.manager.GetProgramName(1), CString(u"B"));
         }},
        {"852171 unmatched entry without datatype",
         [](CArchive& ar, ChunkRig&)
         {
             // With neither a parameter nor a datatype there is nothing to tell the entry's
             // length, so the reading cannot go on. The message for this case gives no count.
             ar << int32_t(852171) << int32_t(0) << int32_t(1) << int32_t(999);
             twoNames(ar);
             floatEntry(ar, 3.0f, false);
         },
         ChunkLoad::AppliedInPart, u"Parameters could not be loaded (old file version)",
         [](ChunkRig& r) { EXPECT_EQ(r.manager.GetProgramName(1), CString(u"B")); }},
        {"852171 a value, then an entry whose stored id is gone: the reading ends there",
         [](CArchive& ar, ChunkRig&)
         {
             ar << int32_t(852171) << int32_t(0) << int32_t(2) << int32_t(501) << int32_t(999);
             oldNames(ar);
             floatEntry(ar, 3.0f, false);
             floatEntry(ar, 9.0f, false);
         },
         ChunkLoad::AppliedInPart, u"Parameters could not be loaded (old file version)",
         [](ChunkRig& r)
         {
             expectOldNames(r);
             // The entry before the unknown one was read whole and stays applied.
             expectFloatEverywhere(r.f, 3.0f);
             // Unlike the 852174 rows with a missing handle, a reading that ended early does not
             // ask the host for a refresh.
             EXPECT_FALSE(displayRefreshed(r));
         }},
        {"852174 only a handle that is gone: the names alone",
         [](CArchive& ar, ChunkRig&)
         {
             ar << int32_t(852174) << int32_t(1) << int32_t(12345);
             oldNames(ar);
             ar << int32_t(6);
             floatEntry(ar, 9.0f, true);
         },
         ChunkLoad::AppliedInPart, u"Some parameters could not be loaded. (1 of 1)",
         [](ChunkRig& r)
         {
             expectOldNames(r);
             expectFloatEverywhere(r.f, 0.0f);
             // The entry could be passed over and the chunk was read to its end, so the host is
             // told even though only names changed.
             EXPECT_TRUE(displayRefreshed(r));
         }},
        {"852174 a value and a handle that is gone",
         [](CArchive& ar, ChunkRig& r)
         {
             ar << int32_t(852174) << int32_t(2) << int32_t(r.f->GetHandle()) << int32_t(12345);
             oldNames(ar);
             ar << int32_t(6);
             floatEntry(ar, 4.0f, true);
             ar << int32_t(6);
             floatEntry(ar, 9.0f, true);
         },
         ChunkLoad::AppliedInPart, u"Some parameters could not be loaded. (1 of 2)",
         [](ChunkRig& r)
         {
             expectOldNames(r);
             expectFloatEverywhere(r.f, 4.0f);
             EXPECT_TRUE(displayRefreshed(r));
         }},
        {"truncated chunk is refused whole",
         [](CArchive& ar, ChunkRig& r)
         {
             // The float's entry is complete and comes first; the enumeration then claims 128
             // values and has one. The chunk is refused whole, so values and names must not be
             // applied while the rest is still being read.
             ar << int32_t(852174) << int32_t(2) << int32_t(r.f->GetHandle()) << int32_t(r.e->GetHandle());
             oldNames(ar);
             ar << int32_t(6);
             floatEntry(ar, 3.0f, true);
             ar << int32_t(0) << int32_t(128) << int32_t(2); // 127 values missing
         },
         ChunkLoad::Refused,
         u"The chunk could not be loaded: it is damaged or cut short. Nothing was changed.",
         [](ChunkRig& r)
         {
             expectFloatEverywhere(r.f, 0.0f);
             EXPECT_EQ(r.manager.GetProgramName(0), CString(u"Patch   1"));
             // 2 is the one enumeration value the chunk did hold; it must not have reached program
             // 0.
             EXPECT_NE(asInt(r.e->GetFieldData(kFieldValue, 0, 0)), 2);
             EXPECT_FALSE(displayRefreshed(r));
         }},
    };
    for (const VersionRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new rig for each row, so that no value, name or already shown message carries over.
        ChunkRig rig;
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            row.write(ar, rig);
            ar.Close();
        }
        const auto bytes = file.Detach();
        // Begins after the chunk is written, so it holds the messages of the load alone.
        ks::MessageCapture capture;
        EXPECT_EQ(load(rig.manager, bytes, false), row.result);
        const auto shown = capture.messages();
        if (row.message)
        {
            // Asserts the count first, as the next line reads the first message.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, CString(row.message));
        }
        else
            EXPECT_TRUE(shown.empty());
        row.check(rig);
    }
}

// A host may offer the same damaged chunk again and again, so its refusal is shown once. That
// lasts until a chunk is applied, in whole or in part.
TEST(PatchChunkReader, ARefusedChunkIsSaidOnceAChunkAppliedInPartEveryTime)
{
    ChunkRig rig;
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << int32_t(852174) << int32_t(2) << int32_t(rig.f->GetHandle()) << int32_t(12345);
        twoNames(ar);
        ar << int32_t(6);
        floatEntry(ar, 4.0f, true);
        ar << int32_t(6);
        floatEntry(ar, 9.0f, true);
        ar.Close();
    }
    const std::vector<uint8_t> partial = file.Detach();
    // The last entry ends with a 4-byte controller code and the 4 bytes of an empty text. Taking 6
    // removes the text and half the code. The cut lies in the entry of the missing handle, yet the
    // whole chunk is refused.
    const std::vector<uint8_t> cut(partial.begin(), partial.end() - 6);
    const CString cutText(u"The chunk could not be loaded: it is damaged or cut short. Nothing was changed.");
    const CString partialText(u"Some parameters could not be loaded. (1 of 2)");

    ks::MessageCapture capture;
    // Counts from the start of the capture, so the numbers expected below add up over the loads.
    auto said = [&](const CString& text)
    {
        const auto shown = capture.messages();
        return std::count_if(shown.begin(), shown.end(),
                             [&](const ks::ShownMessage& m) { return m.text == text; });
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(load(rig.manager, cut, false), ChunkLoad::Refused);
    EXPECT_EQ(said(cutText), 1);
    // Each load applied in part shows its message, with no limit to the first time.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(load(rig.manager, partial, false), ChunkLoad::AppliedInPart);
    EXPECT_EQ(said(partialText), 2);
    // A chunk applied clears what was said: the refusal is said again.
    EXPECT_EQ(load(rig.manager, cut, false), ChunkLoad::Refused);
    EXPECT_EQ(said(cutText), 2);
    // One refusal, two partial loads and one more refusal, and no message of another kind.
    EXPECT_EQ(capture.count(), 4u);
}

namespace
{
/// A text parameter holding about a hundred characters in every program (one of 300, stored with
/// the long length), a float parameter, and a name for every program.
struct ShiftRig : Rig
{
    PatchParameter_base* text;
    PatchParameter_base* level;
    ShiftRig()
    {
        // No DSP side: the long text would be handed over as a block only a twin frees.
        manager.SetDspQueue(nullptr, -1);
        text = Make(1, 1);
        level = Make(2, 6);
        for (int32_t p = 0; p < 128; ++p)
        {
            std::u16string t;
            // 300 characters for program 50 and 90 to 109 for the others. The letters start one
            // further on in each program, so neighbours differ and text moved by a few bytes does
            // not look the same.
            for (size_t i = 0, n = p == 50 ? 300 : 90 + size_t(p) % 20; i < n; ++i)
                t += char16_t(u'a' + (i + size_t(p)) % 26);
            Set(p, t, float(p) * 0.5f, u"Program " + IntToText(p));
        }
        // The program that a one-program chunk is saved from and loaded into.
        manager.SetProgram(3);
    }
    void Set(int32_t program, std::u16string_view t, float volts, const CString& name)
    {
        const auto bytes = utf16(t);
        text->SetFieldRaw(kFieldValue, bytes.data(), int32_t(bytes.size()), 0, program);
        level->SetFieldRaw(kFieldValue, leFloat(volts).data(), 4, 0, program);
        manager.SetProgramName(program, name);
    }
    /// Every value, controller and program name.
    std::vector<std::vector<uint8_t>> State()
    {
        // Program p has its text at 3 * p, its level at 3 * p + 1 and its name at 3 * p + 2; the
        // two controllers follow at 384 and 385. shiftRigReadAsLaid fills the same places by
        // number, so a change of order here has to be made there too.
        std::vector<std::vector<uint8_t>> state;
        for (int32_t p = 0; p < 128; ++p)
        {
            state.push_back(text->GetFieldData(kFieldValue, 0, p));
            state.push_back(level->GetFieldData(kFieldValue, 0, p));
            state.push_back(utf16(manager.GetProgramName(p).view()));
        }
        state.push_back(le32(text->GetAutomation()));
        state.push_back(le32(level->GetAutomation()));
        return state;
    }
};

/// The state `bytes` gives over `state` when read as ShiftRig's writer lays a chunk out (each count
/// as written, every text wide or 8-bit), a controller code below -2 read as none (`codeBelowLearn`
/// then says so); nothing when it does not read whole that way.
std::optional<std::vector<std::vector<uint8_t>>>
shiftRigReadAsLaid(ShiftRig& rig, const std::vector<uint8_t>& bytes, bool oneProgram,
                   std::vector<std::vector<uint8_t>> state, bool& codeBelowLearn)
{
    // Reset on entry, so that a call does not keep the answer of the one before.
    codeBelowLearn = false;
    CMemFile f(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&f, CArchive::load);
    // Reads the next text from the archive and moves it on. The order of the calls is therefore
    // the order of the texts in the chunk.
    auto text = [&]
    {
        CString t;
        ks::readChunkText(ar, t);
        return utf16(t.view());
    };
    try
    {
        int32_t version = 0, count = 0, names = 0;
        ar >> version >> count;
        if (version != 852174 || count != 2) return std::nullopt;
        std::vector<int32_t> handles(2);
        ar >> handles[0] >> handles[1];
        ar >> names;
        // A one-program chunk goes into the current program, so just its places in the state are
        // replaced and the others keep what the caller passed in. The count of names is compared
        // for a bank only.
        const int32_t first = oneProgram ? rig.manager.GetProgram() : 0, programs = oneProgram ? 1 : 128;
        if (!oneProgram && names != 128) return std::nullopt;
        for (int32_t p = first; p < first + programs; ++p)
            state[size_t(3 * p + 2)] = text();
        // Entries come in the order of the handles read above, which damage may have altered, so
        // each entry's type is taken from its handle.
        for (const int32_t handle : handles)
        {
            const bool isText = handle == rig.text->GetHandle();
            if (!isText && handle != rig.level->GetHandle()) return std::nullopt;
            int32_t datatype = 0, values = 0;
            ar >> datatype >> values;
            // Datatype and value count must be what the rig would have written; anything else
            // means the bytes no longer follow this layout.
            if (datatype != (isText ? 1 : 6) || values != programs) return std::nullopt;
            for (int32_t p = first; p < first + programs; ++p)
            {
                if (isText)
                    state[size_t(3 * p)] = text();
                else
                {
                    float v = 0.0f;
                    ar >> v;
                    state[size_t(3 * p + 1)] = leFloat(v);
                }
            }
            int32_t code = 0;
            ar >> code;
            codeBelowLearn = codeBelowLearn || code < ks::kAutomationLearn;
            // A code below -2 is stored as none, which is how the reader under test is expected to
            // take it. 3 * 128 = 384 is the text's place and 385 the level's.
            state[size_t(3 * 128 + (isText ? 0 : 1))] =
                le32(code < ks::kAutomationLearn ? ks::kAutomationNone : code);
            // Read only to reach the next entry: the state holds no such text.
            text();
        }
        // Bytes left after the last entry mean the chunk was not laid out this way, even if each
        // part could be read.
        if (ar.GetBytesLeft() != 0) return std::nullopt;
    }
    catch (...)
    {
        // Reading past the end throws, which here just means that the bytes do not read whole.
        return std::nullopt;
    }
    return state;
}
} // namespace

// Damages a good chunk at many places, in three ways and four lengths, and loads each result. One
// of two things must follow: a refusal that leaves the whole state alone, or a load whose state
// can be accounted for.
TEST(PatchChunkReader, BytesLostOrAddedAnywhereInsideAreRefusedAndChangeNothingOrReadAsTheSameChunk)
{
    for (const bool oneProgram : {false, true})
    {
        SCOPED_TRACE(oneProgram ? "one program" : "bank");
        ShiftRig rig;
        const std::vector<uint8_t> chunk = save(rig.manager, oneProgram);
        // Another state to load into: a refused chunk must leave all of it.
        for (int32_t p = 0; p < 128; ++p)
            rig.Set(p, u"other", -1.0f, u"Other");
        // Loading this chunk is how the loop gets back to the state before, each time a damaged
        // chunk was applied.
        const std::vector<uint8_t> other = save(rig.manager, oneProgram);
        const auto before = rig.State();
        ASSERT_EQ(load(rig.manager, chunk, oneProgram), ChunkLoad::Applied);
        const auto loaded = rig.State();
        // Proves that the way back works. Without it, a later difference could come from `other`
        // and not from the damaged chunk.
        ASSERT_EQ(load(rig.manager, other, oneProgram), ChunkLoad::Applied);
        ASSERT_TRUE(rig.State() == before);

        ks::MessageCapture capture;
        size_t refused = 0, readAsNone = 0;
        std::set<size_t> refusedBefore; // the chunks' hashes, since a chunk was last applied
        // A bank holds 128 programs and is sampled more thinly. Both steps are odd, so the places
        // visited fall on every alignment of a 4-byte number.
        const size_t step = oneProgram ? 9 : 263;
        // Starts behind the 4 bytes of the version: damage there would make it a chunk of another
        // version, which is a different case.
        for (size_t at = 4; at < chunk.size(); at += step)
            for (const size_t length : {1, 2, 3, 63})
                for (const int kind : {0, 1, 2})
                {
                    // Lost, zeros added, or the bytes before added again.
                    std::vector<uint8_t> damaged = chunk;
                    // A loss that would run past the end, or a repeat with too few bytes before
                    // it, falls through to the last branch and is left out.
                    if (kind == 0 && at + length <= chunk.size())
                        damaged.erase(damaged.begin() + ptrdiff_t(at),
                                      damaged.begin() + ptrdiff_t(at + length));
                    else if (kind == 1)
                        damaged.insert(damaged.begin() + ptrdiff_t(at), length, uint8_t(0));
                    else if (kind == 2 && at >= length)
                        damaged.insert(damaged.begin() + ptrdiff_t(at),
                                       chunk.begin() + ptrdiff_t(at - length), chunk.begin() + ptrdiff_t(at));
                    else
                        continue;
                    // The capture covers the whole run, so what one load adds is measured from
                    // here.
                    const size_t said = capture.count();
                    const ChunkLoad result = load(rig.manager, damaged, oneProgram);
                    if (result == ChunkLoad::Refused)
                    {
                        ++refused;
                        // Compared after every refusal. Since the state must still be `before`,
                        // nothing needs to be loaded back before the next round.
                        ASSERT_TRUE(rig.State() == before) << at << " " << length << " " << kind;
                        // Said once; the same bytes again (lost at the next byte of a run of equal
                        // ones, say) are refused quietly.
                        const size_t key = std::hash<std::string_view>()(
                            std::string_view(reinterpret_cast<const char*>(damaged.data()), damaged.size()));
                        // insert tells whether the hash is new. For bytes refused before, one
                        // message is allowed but not required.
                        if (refusedBefore.insert(key).second)
                            ASSERT_EQ(capture.count(), said + 1) << at << " " << length << " " << kind;
                        else
                            ASSERT_LE(capture.count(), said + 1) << at << " " << length << " " << kind;
                        continue;
                    }
                    // What still reads whole as the layout says holds what the chunk held (an empty
                    // sysex text stored as 8-bit characters where its wide mark was lost), unless it
                    // reads whole only where a controller code below -2 is read as none: then it
                    // holds what the layout reads (values moved by the bytes lost or added).
                    ASSERT_EQ(result, ChunkLoad::Applied) << at << " " << length << " " << kind;
                    if (!(rig.State() == loaded))
                    {
                        bool codeBelowLearn = false;
                        const auto laid =
                            shiftRigReadAsLaid(rig, damaged, oneProgram, before, codeBelowLearn);
                        // A difference is accepted only if the chunk reads whole by the layout and
                        // a code below -2 was in it. Any other difference means that shifted
                        // values were applied.
                        ASSERT_TRUE(laid && codeBelowLearn) << at << " " << length << " " << kind;
                        ASSERT_TRUE(rig.State() == *laid) << at << " " << length << " " << kind;
                        ++readAsNone;
                    }
                    // Puts the state back for the next round. An applied chunk also makes the
                    // manager forget which refusals it has shown, so the test's own record has to
                    // be emptied with it.
                    ASSERT_EQ(load(rig.manager, other, oneProgram), ChunkLoad::Applied);
                    refusedBefore.clear();
                }
        // Guards the test itself: a loop that never met a refusal would prove nothing, and chunks
        // accepted through a code read as none must stay fewer than those refused.
        EXPECT_GT(refused, 0u);
        EXPECT_LT(readAsNone, refused);
    }
}
