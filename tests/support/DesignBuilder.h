#pragma once
// DesignBuilder: test designs written through the production archive writer.
//
// A plain model of pin descriptions, catalogue records, decorators, plugs, modules and wires, linked
// freely (cycles included: a plug lists its wires, a wire names its plugs) and written as the design
// archive stores them: every object is written with its class the first time it is referred to and as a
// back-reference afterwards, so shared objects (a pin description, a wire, a record) are written once.
// The writer gates every field on the builder's document version exactly as the readers do, so any
// version gate can be chosen. Malformed files: force a node's class name or schema, write raw bytes as
// a node's record, truncate or overwrite the result.
//
// Whole designs: writeDesign writes the header (version, embedded files, texts and flags), the root
// container and the block of module descriptions. Containers hold children (modules, containers,
// wires) in the order they were read; IO plugs pair across a container boundary with pairTwins.
// Classes without a builder of their own (sequencers, other module classes) are written through
// `custom`: a node of any registered class name whose record a hook writes (the hook may write
// references to other nodes with writeReference).

#include "platform/afx/CObject.h"
#include "platform/afx/CRect.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CArchive;

namespace ks::test
{
struct PinSpec
{
    PinSpec(int32_t direction_ = 0, int32_t datatype_ = 6, const CString& name_ = {},
            const CString& default_ = {}, const CString& metadata_ = {}, uint32_t flags_ = 0, int32_t id_ = 0)
        : direction(direction_), datatype(datatype_), name(name_), defaultValue(default_),
          metadata(metadata_), flags(flags_), id(id_)
    {
    }
    int32_t direction = 0;
    int32_t datatype = 6;
    CString name;
    CString defaultValue;
    CString metadata;
    uint32_t flags = 0;
    int32_t id = 0;
    int32_t parameterId = -1;
    int32_t parameterField = 0;
    CString hostConnect;
};

/// The header of a whole design.
struct DesignHeaderSpec
{
    CString documentText;
    int32_t optionA = 0;
    int32_t optionB = 1;
    CString idText{u"Ks01"};
    CString firstExtraText;
    int32_t optionC = 0;
    CString aboutText{u"about"};
    int32_t mono = 1;
    int32_t panelWidth = 640;
    int32_t panelHeight = 480;
    uint32_t flags = 1;
    int32_t programCount = 64;
    CString vendorName{u"vendor"};
    CString secondExtraText;
    CString productText{u"product"};
    /// Writes the skin list (support/SkinBuilder.h: skinListWriter); none when empty.
    std::function<void(CArchive&)> skinList;
};

struct ParameterSpec
{
    int32_t id = 0;
    int32_t datatype = 0;
    int32_t flags = 0x1000000;
};

class DesignBuilder
{
public:
    struct Node;

    explicit DesignBuilder(int32_t version = 112700);
    ~DesignBuilder();
    DesignBuilder(const DesignBuilder&) = delete;
    DesignBuilder& operator=(const DesignBuilder&) = delete;

    int32_t version() const { return version_; }

    /// An "InterfaceObject".
    Node* pin(const PinSpec& shape);
    /// A "Module_Info" record with its pins and parameter records.
    Node* moduleInfo(const CString& id, int32_t flags, std::vector<Node*> dspPins,
                     std::vector<Node*> guiPins = {}, std::vector<ParameterSpec> parameters = {});
    /// A "Module_Info3" record (a module described by module XML): the "Module_Info" record, then the
    /// module flags and the graphics interface.
    Node* moduleInfo3(const CString& id, int32_t flags, std::vector<Node*> dspPins,
                      std::vector<Node*> guiPins, int32_t moduleFlags, int32_t graphicsApi);
    /// A decorator of class `className` ("Plug_decorator_default", "_namable", "_autoduplicate",
    /// "_sdk2", or "PlugDescriptionDecorator") wrapping `wrapped`: the text is the value or name, the
    /// number the id or parameter id.
    Node* decorator(const char* className, Node* wrapped, const CString& text = {}, int32_t number = -1);
    /// A "PlugDescriptionSelfContained".
    Node* selfContained(int32_t id, const CString& name, int32_t datatype, int32_t direction, bool minimised);
    /// A "CPlug4" whose chain starts at `chain`.
    Node* plug(Node* chain);
    /// A "CPlugIO4" with its stored direction and datatype; pair twins with `pairTwins`.
    Node* ioPlug(Node* chain, int32_t direction, int32_t datatype);
    void pairTwins(Node* a, Node* b);
    /// A "CPlug2".
    Node* legacyPlug(int16_t pinId, const CString& value);
    /// A "CUG" with its plugs (in the order given).
    Node* module(Node* info, const CString& title, std::vector<Node*> plugs);
    /// A "CLine2" from `from` to `to`, entered into both plugs' wire lists.
    Node* line(Node* from, Node* to);
    /// A "CContainer" with its plugs and children (children in reading order).
    Node* container(Node* info, const CString& title, std::vector<Node*> plugs, std::vector<Node*> children);
    /// An "imbedded_file" (name, size, bytes).
    Node* embeddedFile(const CString& name, std::vector<uint8_t> bytes);
    /// A node of the registered class `className` whose record `record` writes (hooks for the classes
    /// other builders add: sequencers, small module classes).
    Node* custom(const char* className, std::function<void(CArchive&)> record);
    /// For hooks: writes a reference to `node` (null allowed) as the design writer does.
    static void writeReference(CArchive& ar, const Node* node);
    /// Any class name and schema with raw record bytes.
    Node* raw(const char* className, uint32_t schema, std::function<void(CArchive&)> record);

    /// Writes the node under another class name and schema (its record unchanged).
    void forceClass(Node* node, const char* className, uint32_t schema);

    /// One object reference per root, in order.
    std::vector<uint8_t> write(const std::vector<Node*>& roots) const;

    /// A whole design: header, root container, then the module descriptions (from 110001) ended by a
    /// null reference.
    std::vector<uint8_t> writeDesign(Node* root, const std::vector<Node*>& moduleInfos,
                                     const DesignHeaderSpec& header = {},
                                     const std::vector<Node*>& embeddedFiles = {}) const;

    /// Every node made so far, in the order made.
    std::vector<Node*> nodes() const;
    /// Design generators: while a scope lives, `edit` is called on this thread by every
    /// writeDesign before it writes, with the builder, the root and the module descriptions
    /// (designs built elsewhere are changed field by field).
    using WriteHook = std::function<void(const DesignBuilder&, Node*& root, std::vector<Node*>& infos)>;
    class EditScope
    {
    public:
        explicit EditScope(WriteHook edit);
        ~EditScope();
        EditScope(const EditScope&) = delete;
        EditScope& operator=(const EditScope&) = delete;

    private:
        WriteHook previous_;
    };

    static std::vector<uint8_t> truncate(std::vector<uint8_t> bytes, size_t size);
    static std::vector<uint8_t> overwrite(std::vector<uint8_t> bytes, size_t offset,
                                          const std::vector<uint8_t>& with);

    // The node fields tests may change before writing.
    struct Node
    {
        enum Kind
        {
            Pin,
            Info,
            Decorator,
            SelfContained,
            Plug,
            IoPlug,
            LegacyPlug,
            Module,
            Line,
            Container,
            EmbeddedFile,
            Raw
        } kind;
        const CRuntimeClass* cls = nullptr;
        PinSpec pin;
        CString id;
        int32_t flags = 0;
        std::vector<Node*> dspPins, guiPins;
        std::vector<ParameterSpec> parameters;
        bool xmlDescription = false; // a "Module_Info3" record
        int32_t moduleFlags = 0;
        int32_t graphicsApi = 0;
        Node* wrapped = nullptr; // decorators; a plug's chain
        CString text;            // decorator value/name, module title, legacy value, self-contained name
        int32_t number = -1;     // decorator id or parameter id, self-contained id
        int32_t datatype = 6, direction = 0;
        bool minimised = false;
        Node* info = nullptr;
        int32_t handle = 1;
        Node* formerParent = nullptr; // before version 59
        std::vector<Node*> plugs;
        int16_t excluded = 0;
        CRect rect{1, 2, 3, 4};
        std::vector<Node*> lines;
        Node* from = nullptr;
        Node* to = nullptr;
        Node* twin = nullptr;
        int16_t pinId = 0;
        std::function<void(CArchive&)> record; // raw records; a module's fields after its record
        // Containers.
        std::vector<Node*> children;
        uint8_t panelByte = 0;
        CRect panelGroup{5, 6, 7, 8};
        CRect panelWindow{30, 30, 530, 330};
        CRect structureWindow{0, 0, 500, 400};
        POINT panelOrigin{11, 12};
        POINT structureOrigin{13, 14};
        int32_t viewFlags = 0x80;
        CString skin{u"default"};
        std::vector<CString> legacyNames; // before 95270
        int32_t legacyProgram = 0;
        uint8_t controlsOnParent = 0;
        POINT groupPosition{-99999, -99999};
        std::vector<uint8_t> bytes; // embedded file
        std::unique_ptr<CObject> proxy;
        std::unique_ptr<CRuntimeClass> forcedClass;
    };

private:
    Node* add(Node::Kind kind, const char* className);
    void writeRecord(const Node& node, CArchive& ar) const;
    void writeDocOb(const Node& node, CArchive& ar) const;
    void writeContainer(const Node& node, CArchive& ar) const;
    static void writeRef(CArchive& ar, const Node* node);
    static void writeList(CArchive& ar, const std::vector<Node*>& nodes);

    int32_t version_;
    std::vector<std::unique_ptr<Node>> nodes_;
};
} // namespace ks::test
