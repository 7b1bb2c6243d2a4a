// The archive record of a pin description.
#include "document/InterfaceObject.h"
#include "platform/afx/CArchive.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
/// Reads one typed InterfaceObject reference from `bytes`; the test owns what it returns.
std::unique_ptr<InterfaceObject> readDescription(const std::vector<uint8_t>& bytes)
{
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    InterfaceObject* description = nullptr;
    try
    {
        // On success this makes a new object that the archive does not delete, so ownership passes
        // to the unique_ptr below.
        ar >> description;
    }
    catch (...)
    {
        // The archive owns nothing: a failed read frees what it made.
        for (CObject* made : ar.GetLoadedObjects())
            delete made;
        // Rethrown after the cleanup so that the test can check the cause.
        throw;
    }
    return std::unique_ptr<InterfaceObject>(description);
}

// Builds the bytes that a typed reference read expects: the class header first, then the record.
// The two parts are written by hand because operator<< refuses a description, as the last test
// shows.
std::vector<uint8_t> writeDescription(const InterfaceObject& description)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar.WriteClass(RUNTIME_CLASS(InterfaceObject));
        description.StoreRecord(ar);
        // Closing flushes what the archive still buffers into the file; detaching before that
        // could return too few bytes.
        ar.Close();
    }
    return file.Detach();
}
} // namespace

TEST(PinDescriptionArchive, HandWrittenRecordReadsEveryField)
{
    // Numbers are little-endian and strings carry their length in front: "00 04 21 00" reads as
    // 0x210400, "03 4f 75 74" as the three letters of "Out", and four ff bytes as -1. The bars
    // only separate the fields.
    const auto bytes =
        ks::test::bytesFromHex("ff ff 01 00 0f 00 49 6e 74 65 72 66 61 63 65 4f 62 6a 65 63 74" // class
                               "| 01 00 00 00"                                                  // direction
                               "| 03 4f 75 74"                                                  // "Out"
                               "| 01 35"                                                        // "5"
                               "| 00"                                                           // metadata
                               "| 00 04 21 00"                                                  // flags
                               "| 06 00 00 00"                                                  // datatype
                               "| 02 00 00 00"                                                  // id
                               "| ff ff ff ff"         // parameter id
                               "| 07 00 00 00"         // field
                               "| 05 54 65 6d 70 6f"); // "Tempo"
    auto description = readDescription(bytes);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->GetDirection(), 1);
    EXPECT_EQ(description->GetName(), u"Out");
    EXPECT_EQ(description->GetDefault(), u"5");
    EXPECT_TRUE(description->GetMetadata().IsEmpty());
    EXPECT_EQ(description->GetFlags(), 0x210400u);
    EXPECT_EQ(description->GetDatatype(), 6);
    EXPECT_EQ(description->GetId(), 2);
    EXPECT_EQ(description->GetParameterId(), -1);
    EXPECT_EQ(description->GetParameterField(), 7);
    EXPECT_EQ(description->GetHostConnect(), u"Tempo");
    // The record ends with the host connect text, so a description that was read has no variable
    // and no hint.
    EXPECT_EQ(description->GetVariable(), nullptr);
    EXPECT_TRUE(description->GetHint().IsEmpty());
}

TEST(PinDescriptionArchive, StoredRecordReadsBackAndNeverTheModuleMembers)
{
    float member = 0;
    // The accented letter checks that text outside ASCII survives the round trip. The address of
    // member and the hint are set so that their absence from the copy proves something.
    InterfaceObject original(&member, typeid(member), u"Pitch \u00e9", 0, 5, u"0", u"range 0,10", 0x200,
                             u"hint", &member);
    original.SetId(4);
    original.SetParameterId(3);
    original.SetParameterField(1);
    auto copy = readDescription(writeDescription(original));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), original.GetName());
    EXPECT_EQ(copy->GetMetadata(), u"range 0,10");
    EXPECT_EQ(copy->GetFlags(), 0x200u);
    EXPECT_EQ(copy->GetDatatype(), 5);
    EXPECT_EQ(copy->GetId(), 4);
    EXPECT_EQ(copy->GetParameterId(), 3);
    EXPECT_EQ(copy->GetParameterField(), 1);
    // An address is valid only inside the running process, so the copy must come back unbound.
    EXPECT_EQ(copy->GetVariable(), nullptr);
    EXPECT_EQ(copy->GetDataPointer(), nullptr);
    EXPECT_TRUE(copy->GetHint().IsEmpty());
}

TEST(PinDescriptionArchive, ShortRecordIsEndOfFileAndStoringIsRefused)
{
    auto bytes = writeDescription(InterfaceObject(PinDescriptorRecord{u"In", 0, 6}, 0));
    // One missing byte is enough, since the last field can then no longer be read in full.
    bytes.pop_back();
    try
    {
        readDescription(bytes);
        // Reached only if nothing was thrown; FAIL then leaves the test at once.
        FAIL() << "a short record was read";
    }
    catch (const CArchiveException& e)
    {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }

    InterfaceObject description;
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    try
    {
        // Here the ordinary CObject store path is used, not StoreRecord, and it must throw
        // writeOnly.
        ar << static_cast<const CObject*>(&description);
        FAIL() << "a description was stored";
    }
    catch (const CArchiveException& e)
    {
        EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
    }
    // Abort closes the archive without throwing, which suits one whose store has just failed.
    ar.Abort();
}
