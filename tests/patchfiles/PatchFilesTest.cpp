// Bank and program files of modules with programs: the bytes written, which files are taken, what a
// short or foreign file does, and the state coming back whole from a file.
#include "PatchFilesKit.h"

#include "platform/afx/CFile.h"
#include "platform/afx/FileDialogService.h"
#include "platform/sys/FxFile.h"
#include "support/ProgramsDesign.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pftest;
using ks::test::readBytes;
using ks::test::writeBytes;

namespace
{
// Copies the chunk out at once, since GetChunk hands back just a pointer and a size. With
// ChunkModule an empty state gives null and 0, which makes an empty vector here.
std::vector<uint8_t> chunkOf(CUG_with_patches& module, bool program)
{
    const uint8_t* data = nullptr;
    const int32_t n = module.GetChunk(&data, program);
    return std::vector<uint8_t>(data, data + n);
}

/// A program file of the chunk module, with the given id, magics and name field.
std::vector<uint8_t> programFile(const std::string& id, const std::vector<uint8_t>& chunk,
                                 const std::vector<uint8_t>& nameField, const std::string& fileMagic = "FPCh",
                                 const std::string& chunkMagic = "CcnK")
{
    // Seven four-byte fields take bytes 0 to 27, the name field 28 to 55, the chunk size 56 to 59,
    // and the chunk follows from 60. The name field is not padded here, so the caller must pass
    // exactly 28 bytes or the size and chunk land at the wrong offsets.
    return join({text(chunkMagic), be32(0), text(fileMagic), be32(1), text(id), be32(0), be32(1), nameField,
                 be32(uint32_t(chunk.size())), chunk});
}
} // namespace

// Takes the chunk straight from the container first and then expects the saved file to hold the
// same bytes behind the header, so the header is checked against literal values and the chunk
// against the module itself.
TEST(PatchFileBytes, AContainersProgramFileIsTheHeaderTheCutNameAndTheChunk)
{
    ScratchFolder scratch;
    auto design = ks::test::loadProgramsDesign(u"Ks01");
    ASSERT_TRUE(design);
    CContainer* root = design->root();
    // The program is chosen first because the name goes to the current one, and both are set
    // before the chunk is read, so that chunk and file describe the same state.
    root->SetProgram(2);
    root->SetCurrentProgramName(u"A name longer than twenty");
    const std::vector<uint8_t> chunk = chunkOf(*root, true);
    ASSERT_FALSE(chunk.empty());

    ks::MessageCapture messages;
    root->SavePatchFile(true, scratch.path("one.fxp"));
    EXPECT_TRUE(shown(messages).empty());
    const std::vector<uint8_t> expected = join({
        text("CcnK"), be32(0), text("FPCh"), be32(1), text("Ks01"), be32(0), be32(1),
        text("A name longer than t"), zeros(8), // cut to 20, the rest of the 28 bytes zero
        be32(uint32_t(chunk.size())),           // at 56
        chunk,                                  // from 60
    });
    EXPECT_EQ(readBytes(scratch.file("one.fxp")), expected);
}

// The seven header fields take 28 bytes and the reserved block 128, which puts the size at 28 +
// 128 = 156. The 3 and the 16 are what the module's GetVersion and GetProgramCount return.
TEST(PatchFileBytes, ABankStoresItsProgramCountAndTheChunkSizeAt156)
{
    ScratchFolder scratch;
    ChunkModule module;
    module.SavePatchFile(false, scratch.path("bank")); // the extension is added
    const std::vector<uint8_t> expected = join({
        text("CcnK"), be32(0), text("FBCh"), be32(1), text("Fake"), be32(3), be32(16),
        zeros(128),   // reserved
        be32(7),      // at 156
        module.state, // from 160
    });
    EXPECT_EQ(readBytes(scratch.file("bank.fxb")), expected);
}

// Saves names and compares the raw name field, then loads the file into a second module; after
// that it loads hand-made files whose name field the saving code would not write.
TEST(PatchFileBytes, ProgramNamesAreUtf8CutOnACharacterAndReadBackAsUtf8OrWindows1252)
{
    ScratchFolder scratch;
    struct Row
    {
        const char* what;
        CString name;         // the program's name when saved
        std::string field;    // the bytes of the name field written
        std::string readBack; // the name as loaded again (UTF-8)
    };
    // The limit is 20 bytes, not 20 letters. Eleven two-byte letters are 22 bytes and keep ten;
    // nineteen letters and a three-byte one are also 22, and the last goes whole, leaving 19 bytes
    // and not 20.
    const Row rows[] = {
        {"short", u"Piano", "Piano", "Piano"},
        {"twenty exactly", u"abcdefghijklmnopqrst", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
        {"two-byte letters", u"\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4",
         "\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4",
         "\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4"},
        {"a three-byte letter is not split", u"abcdefghijklmnopqrs\u20ac", "abcdefghijklmnopqrs",
         "abcdefghijklmnopqrs"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ChunkModule module;
        module.SetCurrentProgramName(row.name);
        module.SavePatchFile(true, scratch.path("name.fxp"));
        const std::vector<uint8_t> file = readBytes(scratch.file("name.fxp"));
        // Guards the iterator arithmetic below, which would run past the end of a shorter file.
        ASSERT_GE(file.size(), 60u);
        std::vector<uint8_t> field = text(row.field);
        // Padding the expected text to the full 28 bytes checks that the rest of the field is zero
        // as well, not just that the name is there.
        field.resize(28, 0);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 28, file.begin() + 56), field);
        // A fresh module has no names, so the name compared below must have come from the file.
        ChunkModule reader;
        reader.LoadPatchFile(true, scratch.path("name.fxp"));
        EXPECT_EQ(reader.GetCurrentProgramName().ToUtf8(), row.readBack);
    }

    // Files made elsewhere: 8-bit names and a field without its zero byte.
    struct Foreign
    {
        const char* what;
        std::vector<uint8_t> field;
        std::string name;
    };
    // Each field is 28 bytes, as programFile needs: 4 + 24, 5 + 23, and 28 digits. A lone E9 byte
    // before a zero is not valid UTF-8, so that name has to be read as Windows-1252. The last row
    // shows that reading stops at the end of the field and that the 20-byte limit is one for
    // writing.
    const Foreign foreign[] = {
        {"Windows-1252", join({text("Caf\xe9"), zeros(24)}), "Caf\u00e9"},
        {"UTF-8", join({text("Caf\u00e9"), zeros(23)}), "Caf\u00e9"},
        {"no terminator", text("0123456789012345678901234567"), "0123456789012345678901234567"},
    };
    for (const Foreign& f : foreign)
    {
        SCOPED_TRACE(f.what);
        ASSERT_TRUE(writeBytes(scratch.file("foreign.fxp"), programFile("Fake", {9, 9}, f.field)));
        ChunkModule reader;
        reader.LoadPatchFile(true, scratch.path("foreign.fxp"));
        EXPECT_EQ(reader.GetCurrentProgramName().ToUtf8(), f.name);
        EXPECT_EQ(reader.loaded, (std::vector<uint8_t>{9, 9}));
    }
}

// Writes a file for each row, loads it as a program and checks either that chunk and name arrived
// or that one message was shown and the module stayed as it was.
TEST(PatchFileLoading, TakesTheModulesOwnIdBlanksOrKSrnAndRefusesAnyOtherFile)
{
    ScratchFolder scratch;
    const std::vector<uint8_t> chunk{4, 5, 6};
    const std::vector<uint8_t> name = join({text("Loaded"), zeros(22)});
    struct Row
    {
        const char* what;
        std::string moduleId;
        std::vector<uint8_t> file;
        const char* message; // null: taken
    };
    // A file is taken when its magics fit and its id is the module's, four blanks or KSrn, or when
    // the module's own id is KSrn. The message quotes the id in the file whatever the cause, so a
    // wrong magic still reports Fake.
    const Row rows[] = {
        {"its own id", "Fake", programFile("Fake", chunk, name), nullptr},
        {"four blanks", "Fake", programFile("    ", chunk, name), nullptr},
        {"KSrn in the file", "Fake", programFile("KSrn", chunk, name), nullptr},
        {"KSrn as the module's id", "KSrn", programFile("Othr", chunk, name), nullptr},
        {"another id", "Fake", programFile("Othr", chunk, name), "This file not compatible - Othr"},
        {"a bank asked as a program", "Fake", programFile("Fake", chunk, name, "FBCh"),
         "This file not compatible - Fake"},
        {"not a chunk file", "Fake", programFile("Fake", chunk, name, "FPCh", "RIFF"),
         "This file not compatible - Fake"},
        {"a parameter record", "Fake", programFile("Fake", chunk, name, "FxCk"),
         "This file not compatible - Fake"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(writeBytes(scratch.file("p.fxp"), row.file));
        ChunkModule module;
        module.id = MakeFourCharCode(row.moduleId);
        // A name unlike the one in the file lets the checks below tell a load from a refusal.
        module.SetCurrentProgramName(u"Before");
        ks::MessageCapture messages;
        module.LoadPatchFile(true, scratch.path("p.fxp"));
        if (!row.message)
        {
            EXPECT_TRUE(shown(messages).empty());
            EXPECT_EQ(module.loaded, chunk);
            EXPECT_TRUE(module.loadedAsProgram);
            EXPECT_EQ(module.GetCurrentProgramName(), u"Loaded");
        }
        else
        {
            EXPECT_EQ(shown(messages), std::vector<std::string>{row.message});
            // SetChunk counts its calls, so zero means the module was never handed any data, not
            // merely that the data had no effect.
            EXPECT_EQ(module.loads, 0);
            EXPECT_EQ(module.GetCurrentProgramName(), u"Before");
        }
    }
}

// Saves a real program and a real bank, then offers every shorter prefix of each from memory, and
// at last two damaged files from disk. The snapshot taken beforehand shows whether a refused load
// touched any value.
TEST(PatchFileLoading, AFileCutAtAnyPointIsRefusedByNameAndChangesNothing)
{
    ScratchFolder scratch;
    auto design = ks::test::loadProgramsDesign();
    ASSERT_TRUE(design);
    CContainer* root = design->root();
    root->SetProgram(4);
    for (bool program : {true, false})
    {
        SCOPED_TRACE(program ? "program" : "bank");
        const std::string name = program ? "cut.fxp" : "cut.fxb";
        root->SavePatchFile(program, scratch.path(name));
        const std::vector<uint8_t> whole = readBytes(scratch.file(name));
        // The chunk starts here, and the four bytes before it hold its size.
        const size_t header = program ? 60 : 160;
        ASSERT_GT(whole.size(), header);
        // Scrambling after the save makes the live values differ from those in the file, so that a
        // load that got partly through would show against the snapshot.
        design->scramble(0, 127);
        const auto before = design->snapshot();
        // Which reason is given depends on where the cut falls. For a program, 59 bytes lack part
        // of the header, while 60 bytes hold all of it and lack the chunk.
        auto expected = [&](size_t cut)
        {
            return "Couldn't read file: " + scratch.file(name) +
                   (cut < header ? " (the file is shorter than its header)"
                                 : " (the file is shorter than the chunk it announces)");
        };
        // Stops one short of the whole size, because the complete file would load.
        for (size_t cut = 0; cut < whole.size(); ++cut)
        {
            // A new capture for each cut, so that exactly one message is expected each time.
            ks::MessageCapture messages;
            EXPECT_FALSE(root->LoadPatchBytes(program, whole.data(), cut, scratch.path(name)));
            ASSERT_EQ(shown(messages), std::vector<std::string>{expected(cut)}) << "cut at " << cut;
            ASSERT_EQ(design->snapshot(), before) << "cut at " << cut;
        }
        // The same through the file, and a negative chunk size, which counts as too long.
        std::vector<uint8_t> negative = whole;
        // The size is big-endian, so its first byte carries the sign: at 56 in a program file and
        // at 156 in a bank.
        negative[header - 4] = 0xFF;
        for (const std::vector<uint8_t>& bytes :
             {std::vector<uint8_t>(whole.begin(), whole.end() - 1), negative})
        {
            ASSERT_TRUE(writeBytes(scratch.file(name), bytes));
            ks::MessageCapture messages;
            root->LoadPatchFile(program, scratch.path(name));
            // Both files have a complete header, so passing the header's length picks the message
            // about the chunk.
            EXPECT_EQ(shown(messages), std::vector<std::string>{expected(header)});
            EXPECT_EQ(design->snapshot(), before);
        }
    }
}

// Saves, scrambles and loads, comparing snapshots, first for one program and then for the bank.
TEST(PatchFileRoundTrip, ProgramAndBankBringBackEveryValueAndName)
{
    ScratchFolder scratch;
    auto design = ks::test::loadProgramsDesign();
    ASSERT_TRUE(design);
    CContainer* root = design->root();
    root->SetProgram(5);
    root->SetCurrentProgramName(u"Warm Pad");
    const auto saved = design->snapshot();
    ks::MessageCapture messages;

    root->SavePatchFile(true, scratch.path("five.fxp"));
    design->scramble(5, 5);
    // Without a real change here, the equality after loading would prove nothing.
    ASSERT_NE(design->snapshot(), saved);
    root->LoadPatchFile(true, scratch.path("five.fxp"));
    EXPECT_EQ(design->snapshot(), saved);
    EXPECT_EQ(root->GetCurrentProgramName(), u"Warm Pad");

    root->SavePatchFile(false, scratch.path("all.fxb"));
    design->scramble(0, 127);
    root->LoadPatchFile(false, scratch.path("all.fxb"));
    EXPECT_EQ(design->snapshot(), saved);
    EXPECT_TRUE(shown(messages).empty());

    // A program file loaded into another program becomes that program.
    root->SetProgram(9);
    // The file was saved from program 5 but goes into the current program, 9. Program 5 was
    // restored by the bank above and serves as the reference.
    root->LoadPatchFile(true, scratch.path("five.fxp"));
    for (PatchParameter_base* p : design->parameters())
        EXPECT_EQ(p->GetFieldData(kFieldValue, 0, 9), p->GetFieldData(kFieldValue, 0, 5));
    EXPECT_EQ(root->GetProgramName(9), u"Warm Pad");
}

TEST(PatchFileSaving, NothingIsWrittenWithoutAChunkOrWhenTheNameIsRefused)
{
    ScratchFolder scratch;
    ChunkModule module;
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    ASSERT_TRUE(writeBytes(scratch.file("keep.fxb"), old));

    {
        // A module that gives no chunk: the old file stays whole, and nobody is asked for a file.
        module.state.clear();
        ks::FileDialogAnswers chooser;
        ks::MessageCapture messages;
        module.SavePatchFile(false, scratch.path("keep.fxb"));
        // The second save names no file. Its refusal has to come before any dialog, which the
        // empty request list shows.
        module.SavePatchFile(false, CString());
        EXPECT_EQ(shown(messages),
                  (std::vector<std::string>{"Save Disabled by plugin", "Save Disabled by plugin"}));
        EXPECT_TRUE(chooser.requests().empty());
        EXPECT_EQ(readBytes(scratch.file("keep.fxb")), old);
    }

    module.state = {1, 2, 3};
    ASSERT_EQ(::mkdir(scratch.file("sub").c_str(), 0700), 0);
    // The link's target need not exist, since the name is refused for being a link.
    ASSERT_EQ(::symlink("/tmp/elsewhere.fxb", scratch.file("link.fxb").c_str()), 0);
    struct Row
    {
        const char* name;
        const char* message; // null: written into the scratch folder as `written`
        const char* written;
    };
    // These names are passed as they stand, not through scratch.path, so they are resolved in the
    // write folder. SUB finds the existing sub, and a drive path keeps its last part. The messages
    // quote the name as given, with the extension added.
    const Row rows[] = {
        {"plain", nullptr, "plain.fxb"},
        {"sub/inner", nullptr, "sub/inner.fxb"},
        {"SUB/upper", nullptr, "sub/upper.fxb"},
        {"C:\\Banks\\drive", nullptr, "drive.fxb"},
        {"../up", "Couldn't open file: ../up.fxb: a name with \"..\"", nullptr},
        {"sub/../x", "Couldn't open file: sub/../x.fxb: a name with \"..\"", nullptr},
        {"link", "Couldn't open file: link.fxb: a symbolic link", nullptr},
        {"sub", "Couldn't open file: sub.fxb: not a regular file", nullptr},
        {"none/x", "Couldn't open file: none/x.fxb: a folder that does not exist", nullptr},
        {"tab\there", "Couldn't open file: tab\there.fxb: a name with control characters", nullptr},
    };
    ASSERT_EQ(::mkdir(scratch.file("sub.fxb").c_str(), 0700), 0); // a folder where the file would go
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ks::MessageCapture messages;
        module.SavePatchFile(false, CString::FromUtf8(row.name));
        if (row.written)
        {
            EXPECT_TRUE(shown(messages).empty());
            // 160 bytes of header and the three bytes of the chunk.
            EXPECT_EQ(readBytes(scratch.file(row.written)).size(), 163u);
        }
        else
        {
            EXPECT_EQ(shown(messages), std::vector<std::string>{row.message});
        }
    }
    // Nothing is left beside the files: the temporary files went into place or away.
    const auto left = ks::test::runTool("ls -A " + ks::test::quoted(scratch.folder.path()) + " " +
                                        ks::test::quoted(scratch.file("sub")));
    // The -A option lists names that begin with a dot too, and sub is listed because two of the
    // saves went there.
    EXPECT_EQ(left.output.find(".tmp"), std::string::npos) << left.output;
}

// Uses full paths, where the reason is the system's text; the relative none/x in the test above
// gets a message of its own. The extension is added before opening, so missing is reported as
// missing.fxp.
TEST(PatchFileOpening, AFileThatCannotBeOpenedIsNamedWithTheSystemsReason)
{
    ScratchFolder scratch;
    ChunkModule module;
    ks::MessageCapture messages;
    module.LoadPatchFile(true, scratch.path("missing"));
    module.SavePatchFile(true, scratch.path("none/x.fxp"));
    EXPECT_EQ(shown(messages),
              (std::vector<std::string>{
                  "Couldn't open file: " + scratch.file("missing.fxp") + ": No such file or directory",
                  "Couldn't open file: " + scratch.file("none/x.fxp") + ": No such file or directory",
              }));
    EXPECT_EQ(module.loads, 0);
}
