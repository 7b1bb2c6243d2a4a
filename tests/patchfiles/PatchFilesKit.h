#pragma once
// What the tests of bank and program files share: a module with programs whose chunk and id the
// test sets, a scratch folder the application's services read from and write to, big-endian bytes
// for hand-written files, and a listener that records notification codes.

#include "document/ApplicationServices.h"
#include "document/CUG_with_patches.h"
#include "engine/Helpers.h"
#include "engine/Notifier.h"
#include "platform/afx/MessageService.h"
#include "support/ToolRun.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace pftest
{
/// A module with `programs` programs whose chunk is `state` (empty: it gives none); SetChunk keeps
/// what it is given in `loaded`.
class ChunkModule : public CUG_with_patches
{
public:
    int32_t id = MakeFourCharCode("Fake");
    int32_t programs = 16;
    int32_t current = 0;
    std::vector<CString> names;
    std::vector<uint8_t> state{1, 2, 3, 4, 5, 6, 7};
    std::vector<uint8_t> loaded;
    int loads = 0;
    bool loadedAsProgram = false;

    int32_t GetUniqueId() override { return id; }
    int32_t GetVersion() override { return 3; }
    int32_t GetProgramCount() override { return programs; }
    int32_t GetCurrentProgram() override { return current; }
    void SetProgram(int32_t program) override { current = program; }
    CString GetProgramName(int32_t n) override
    {
        return n >= 0 && size_t(n) < names.size() ? names[size_t(n)] : CString();
    }
    CString GetCurrentProgramName() override { return GetProgramName(current); }
    void SetCurrentProgramName(const CString& name) override
    {
        if (names.size() <= size_t(current)) names.resize(size_t(current) + 1);
        names[size_t(current)] = name;
    }
    int32_t GetChunk(const uint8_t** out, bool) override
    {
        chunk_ = state;
        *out = chunk_.empty() ? nullptr : chunk_.data();
        return int32_t(chunk_.size());
    }
    int32_t SetChunk(const uint8_t* data, int32_t size, bool oneProgram) override
    {
        loaded.assign(data, data + size);
        loadedAsProgram = oneProgram;
        ++loads;
        return 0;
    }
};

/// A scratch folder that relative names are read from and written to while the object lives.
struct ScratchFolder
{
    ks::test::TempFolder folder;
    ks::ScopedApplicationServices services{[this]
                                           {
                                               ks::ApplicationServices in;
                                               in.readFolder = [this]
                                               { return CString::FromUtf8(folder.path()); };
                                               in.writeFolder = [this] { return folder.path(); };
                                               return in;
                                           }()};

    std::string file(const std::string& name) const { return folder.file(name); }
    CString path(const std::string& name) const { return CString::FromUtf8(folder.file(name)); }
};

/// Bytes joined; a four-character text counts as its four bytes.
inline std::vector<uint8_t> be32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline std::vector<uint8_t> text(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}
inline std::vector<uint8_t> zeros(size_t n)
{
    return std::vector<uint8_t>(n, 0);
}
inline std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

/// Records every notification code it hears.
class Codes : public Notifiable
{
public:
    explicit Codes(Notifier& n) { n.Attach(this); }
    std::vector<int32_t> heard;
    void OnNotify(Notifier* n, int32_t code, intptr_t) override
    {
        if (code == Notifier::kDestroying)
            n->Detach(this);
        else
            heard.push_back(code);
    }
};

/// The texts of the messages shown.
inline std::vector<std::string> shown(const ks::MessageCapture& capture)
{
    std::vector<std::string> texts;
    for (const ks::ShownMessage& m : capture.messages())
        texts.push_back(m.text.ToUtf8());
    return texts;
}
} // namespace pftest
