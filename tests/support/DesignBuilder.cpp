/*
 * Holds a design as a graph of plain nodes and writes it as an object archive in the layout of a
 * chosen version. The factory methods only fill in nodes, which the builder owns, so a caller may
 * still change them until a write starts. Writing hands a node's proxy to the archive, which calls
 * back into writeRecord for its fields; references met there write further records nested inside.
 * A node met again becomes a back-reference, which is how shared descriptions and cycles such as
 * plug, line and plug come out right.
 */
#include "support/DesignBuilder.h"

#include "document/ClassRegistrations.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"

#include <stdexcept>

namespace ks::test
{
namespace
{
// Stands in the archive for one model node: the writer takes its class from it and calls it to
// write the record, and its address is the node's identity for back-references.
class NodeProxy : public CObject
{
public:
    NodeProxy(const CRuntimeClass* cls, std::function<void(CArchive&)> write)
        : cls_(cls), write_(std::move(write))
    {
    }
    const CRuntimeClass* GetRuntimeClass() const override { return cls_; }
    void Serialize(CArchive& ar) override { write_(ar); }
    void setClass(const CRuntimeClass* cls) { cls_ = cls; }

private:
    const CRuntimeClass* cls_;
    std::function<void(CArchive&)> write_;
};
} // namespace

DesignBuilder::DesignBuilder(int32_t version) : version_(version)
{
    // Every class name a design may store can be written, built here or not.
    ks::registerDesignClasses();
}
DesignBuilder::~DesignBuilder() = default;

// Throws std::logic_error for a class that is not registered, before the node joins the list, so a
// failed call leaves the builder as it was.
DesignBuilder::Node* DesignBuilder::add(Node::Kind kind, const char* className)
{
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->cls = ks::findClass(className);
    if (!node->cls) throw std::logic_error(std::string("class not registered: ") + className);
    Node* n = node.get();
    // The callback keeps `this` and the node's address. The node stays put on the heap while the
    // list grows, but the builder itself must stay where it is until writing is done.
    node->proxy = std::make_unique<NodeProxy>(node->cls, [this, n](CArchive& ar) { writeRecord(*n, ar); });
    nodes_.push_back(std::move(node));
    return n;
}

DesignBuilder::Node* DesignBuilder::pin(const PinSpec& shape)
{
    Node* n = add(Node::Pin, "InterfaceObject");
    n->pin = shape;
    return n;
}

DesignBuilder::Node* DesignBuilder::moduleInfo(const CString& id, int32_t flags, std::vector<Node*> dspPins,
                                               std::vector<Node*> guiPins,
                                               std::vector<ParameterSpec> parameters)
{
    Node* n = add(Node::Info, "Module_Info");
    n->id = id;
    n->flags = flags;
    n->dspPins = std::move(dspPins);
    n->guiPins = std::move(guiPins);
    n->parameters = std::move(parameters);
    return n;
}

// The xmlDescription mark is what makes writeRecord append the module flags and the graphics API;
// the parameter list stays empty and is written as a count of 0.
DesignBuilder::Node* DesignBuilder::moduleInfo3(const CString& id, int32_t flags, std::vector<Node*> dspPins,
                                                std::vector<Node*> guiPins, int32_t moduleFlags,
                                                int32_t graphicsApi)
{
    Node* n = add(Node::Info, "Module_Info3");
    n->id = id;
    n->flags = flags;
    n->dspPins = std::move(dspPins);
    n->guiPins = std::move(guiPins);
    n->xmlDescription = true;
    n->moduleFlags = moduleFlags;
    n->graphicsApi = graphicsApi;
    return n;
}

// The class name decides whether `text`, `number` or neither is written; a value the class has no
// field for is dropped silently.
DesignBuilder::Node* DesignBuilder::decorator(const char* className, Node* wrapped, const CString& text,
                                              int32_t number)
{
    Node* n = add(Node::Decorator, className);
    n->wrapped = wrapped;
    n->text = text;
    n->number = number;
    return n;
}

// The id travels in `number` and the name in `text`, the fields shared with other kinds of node.
DesignBuilder::Node* DesignBuilder::selfContained(int32_t id, const CString& name, int32_t datatype,
                                                  int32_t direction, bool minimised)
{
    Node* n = add(Node::SelfContained, "PlugDescriptionSelfContained");
    n->number = id;
    n->text = name;
    n->datatype = datatype;
    n->direction = direction;
    n->minimised = minimised;
    return n;
}

DesignBuilder::Node* DesignBuilder::plug(Node* chain)
{
    Node* n = add(Node::Plug, "CPlug4");
    n->wrapped = chain;
    return n;
}

DesignBuilder::Node* DesignBuilder::ioPlug(Node* chain, int32_t direction, int32_t datatype)
{
    Node* n = add(Node::IoPlug, "CPlugIO4");
    n->wrapped = chain;
    n->direction = direction;
    n->datatype = datatype;
    return n;
}

// Both links are set together, since each plug writes its own reference to the other. Neither
// argument may be null.
void DesignBuilder::pairTwins(Node* a, Node* b)
{
    a->twin = b;
    b->twin = a;
}

DesignBuilder::Node* DesignBuilder::legacyPlug(int16_t pinId, const CString& value)
{
    Node* n = add(Node::LegacyPlug, "CPlug2");
    n->pinId = pinId;
    n->text = value;
    return n;
}

DesignBuilder::Node* DesignBuilder::module(Node* info, const CString& title, std::vector<Node*> plugs)
{
    Node* n = add(Node::Module, "CUG");
    n->info = info;
    n->text = title;
    n->plugs = std::move(plugs);
    // The new node is already counted, so the third node made gets handle 21. The list only grows,
    // so no two default handles are equal; callers may set their own afterwards.
    n->handle = int32_t(nodes_.size()) * 7;
    return n;
}

// Also enters the line in the list of each plug it joins, so the order in which lines are made is
// the order a plug writes them. Either end may be null and is then written as a null reference.
// The line still has to be put among a container's children.
DesignBuilder::Node* DesignBuilder::line(Node* from, Node* to)
{
    Node* n = add(Node::Line, "CLine2");
    n->from = from;
    n->to = to;
    n->handle = int32_t(nodes_.size()) * 7;
    if (from) from->lines.push_back(n);
    if (to) to->lines.push_back(n);
    return n;
}

DesignBuilder::Node* DesignBuilder::container(Node* info, const CString& title, std::vector<Node*> plugs,
                                              std::vector<Node*> children)
{
    Node* n = add(Node::Container, "CContainer");
    n->info = info;
    n->text = title;
    n->plugs = std::move(plugs);
    n->children = std::move(children);
    n->handle = int32_t(nodes_.size()) * 7;
    return n;
}

DesignBuilder::Node* DesignBuilder::embeddedFile(const CString& name, std::vector<uint8_t> bytes)
{
    Node* n = add(Node::EmbeddedFile, "imbedded_file");
    n->text = name;
    n->bytes = std::move(bytes);
    return n;
}

// The class must be registered, unlike with raw(), and `record` writes all of the fields.
DesignBuilder::Node* DesignBuilder::custom(const char* className, std::function<void(CArchive&)> record)
{
    Node* n = add(Node::Raw, className);
    n->record = std::move(record);
    return n;
}

void DesignBuilder::writeReference(CArchive& ar, const Node* node)
{
    writeRef(ar, node);
}

DesignBuilder::Node* DesignBuilder::raw(const char* className, uint32_t schema,
                                        std::function<void(CArchive&)> record)
{
    Node* n = add(Node::Raw, "InterfaceObject"); // any registered class; the class is forced below
    n->record = std::move(record);
    forceClass(n, className, schema);
    return n;
}

// Changes only the class the archive sees. The node's kind and `cls` stay, so a decorator with a
// forced class still writes the fields of its first class. The node owns the made-up class,
// because the proxy points to it until the write is over.
void DesignBuilder::forceClass(Node* node, const char* className, uint32_t schema)
{
    node->forcedClass =
        std::make_unique<CRuntimeClass>(CRuntimeClass{className, 0, schema, nullptr, &CObject::classCObject});
    static_cast<NodeProxy*>(node->proxy.get())->setClass(node->forcedClass.get());
}

void DesignBuilder::writeRef(CArchive& ar, const Node* node)
{
    // The proxy, not the node, is the archive's object, so one node must always go through the
    // same proxy to be recognised again.
    ar.WriteObject(node ? node->proxy.get() : nullptr);
}

// Uses the archive's own count form, which is not interchangeable with the int32 counts that other
// records write.
void DesignBuilder::writeList(CArchive& ar, const std::vector<Node*>& nodes)
{
    ar.WriteCount(uint32_t(nodes.size()));
    for (const Node* n : nodes)
        writeRef(ar, n);
}

// Versions 59 to 110000 write nothing here, so a handle reaches the file only above 110000.
void DesignBuilder::writeDocOb(const Node& node, CArchive& ar) const
{
    if (version_ > 110000)
    {
        writeRef(ar, node.info);
        ar << node.handle;
    }
    if (version_ < 59) writeRef(ar, node.formerParent);
}

// The order of the fields is the file format. A null-safe reference may write a whole other record
// in the middle of this one.
void DesignBuilder::writeRecord(const Node& n, CArchive& ar) const
{
    switch (n.kind)
    {
    case Node::Pin:
        ar << n.pin.direction << n.pin.name << n.pin.defaultValue << n.pin.metadata << n.pin.flags
           << n.pin.datatype << n.pin.id << n.pin.parameterId << n.pin.parameterField << n.pin.hostConnect;
        break;
    case Node::Info:
        ar << n.id << int32_t(0) << int32_t(0) << n.flags;
        // DSP pins come first, then GUI pins, each list with its own count even when empty.
        for (const auto* pins : {&n.dspPins, &n.guiPins})
        {
            ar << int32_t(pins->size());
            for (const Node* p : *pins)
                writeRef(ar, p);
        }
        ar << int32_t(n.parameters.size());
        for (const ParameterSpec& p : n.parameters)
            ar << p.id << p.datatype << p.flags;
        if (n.xmlDescription) ar << n.moduleFlags << n.graphicsApi;
        break;
    case Node::Decorator:
    {
        writeRef(ar, n.wrapped);
        // Goes by the class the node was made with. An sdk2 decorator writes its number from
        // version 111380 on; at 111379 only the wrapped reference goes out.
        const std::string name = n.cls->m_lpszClassName;
        if (name == "Plug_decorator_default" || name == "Plug_decorator_namable")
            ar << n.text;
        else if (name == "Plug_decorator_autoduplicate")
            ar << n.number;
        else if (name == "Plug_decorator_sdk2" && version_ >= 111380)
            ar << n.number;
        break;
    }
    case Node::SelfContained:
        ar << n.number << uint8_t(n.minimised ? 1 : 0) << n.text << n.datatype << n.direction;
        break;
    case Node::Plug:
    case Node::IoPlug:
        writeRef(ar, n.wrapped);
        writeList(ar, n.lines);
        if (n.kind == Node::IoPlug)
        {
            // Both values are cut to 16 bits, so only 0 to 65535 survive unchanged.
            ar << uint16_t(n.direction) << uint16_t(n.datatype);
            writeRef(ar, n.twin);
        }
        break;
    case Node::LegacyPlug:
        ar << n.pinId << n.text;
        // Version 36 already has the line list, though the document object part below starts only
        // at 37.
        if (version_ >= 36) writeList(ar, n.lines);
        break;
    case Node::Module:
    case Node::Container:
        if (version_ > 36) writeDocOb(n, ar);
        if (version_ > 110000)
        {
            ar << int32_t(n.plugs.size());
            for (const Node* p : n.plugs)
                writeRef(ar, p);
        }
        else
        {
            writeList(ar, n.plugs);
        }
        ar << n.text << n.excluded;
        if (version_ > 36) ar << static_cast<const RECT&>(n.rect);
        if (n.kind == Node::Container) writeContainer(n, ar);
        // A module class's own fields after the module record.
        if (n.kind == Node::Module && n.record) n.record(ar);
        break;
    case Node::Line:
        if (version_ > 36) writeDocOb(n, ar);
        writeRef(ar, n.from);
        writeRef(ar, n.to);
        break;
    case Node::EmbeddedFile:
        ar << n.text << int32_t(n.bytes.size());
        // An empty file is just its name and a size of 0; the check avoids passing a data pointer
        // that may be null.
        if (!n.bytes.empty()) ar.Write(n.bytes.data(), uint32_t(n.bytes.size()));
        break;
    case Node::Raw:
        if (n.record) n.record(ar);
        break;
    }
}

// The child list has three forms: up to version 9 a counted list at the front, from 10 to 95320 an
// int32 count and the references, from 95321 on no count but a closing null. Two children at 95320
// give null, 2, child, child; at 95321 they give null, child, child, null. The first null is the
// patch manager's place.
void DesignBuilder::writeContainer(const Node& n, CArchive& ar) const
{
    const int32_t v = version_;
    if (v <= 9) writeList(ar, n.children);
    if (v > 111340) ar << n.panelByte;
    if (v > 95269) writeRef(ar, nullptr); // no patch manager
    if (v > 9 && v < 95321) ar << int32_t(n.children.size());
    if (v > 9)
    {
        for (const Node* child : n.children)
            writeRef(ar, child);
        // Since null ends the list, a null among the children would look like its end.
        if (v >= 95321) writeRef(ar, nullptr);
    }
    if (v > 94950) ar << static_cast<const RECT&>(n.panelGroup);
    ar << static_cast<const RECT&>(n.panelWindow) << static_cast<const RECT&>(n.structureWindow);
    if (v > 27) ar << n.panelOrigin << n.structureOrigin;
    if (v > 8) ar << n.viewFlags;
    if (v > 47) ar << n.skin;
    // Only versions 50 to 95269 carry the program names and the current program here.
    if (v > 49 && v < 95270)
    {
        ar.WriteCount(uint32_t(n.legacyNames.size()));
        for (const CString& name : n.legacyNames)
            ar << name;
        ar << n.legacyProgram;
    }
    if (v > 94950) ar << n.controlsOnParent;
    if (v > 110000) ar << n.groupPosition;
}

namespace
{
// One hook per thread, so an edit set up on one thread does not touch designs written on another.
thread_local DesignBuilder::WriteHook builderWriteHook;
} // namespace

// Puts `edit` in place for every writeDesign on this thread while the scope lives. A nested scope
// replaces the outer hook rather than adding to it, and the destructor brings the outer one back,
// so scopes must end in reverse order on the thread that made them.
DesignBuilder::EditScope::EditScope(WriteHook edit) : previous_(std::move(builderWriteHook))
{
    builderWriteHook = std::move(edit);
}

DesignBuilder::EditScope::~EditScope()
{
    builderWriteHook = std::move(previous_);
}

// In order of creation, including nodes no root reaches. The list is a copy, so nodes may be added
// while a caller walks it.
std::vector<DesignBuilder::Node*> DesignBuilder::nodes() const
{
    std::vector<Node*> all;
    for (const auto& n : nodes_)
        all.push_back(n.get());
    return all;
}

std::vector<uint8_t> DesignBuilder::writeDesign(Node* root, const std::vector<Node*>& givenInfos,
                                                const DesignHeaderSpec& h,
                                                const std::vector<Node*>& embeddedFiles) const
{
    std::vector<Node*> moduleInfos = givenInfos;
    // The hook runs before the first byte is written and gets a copy of the descriptions, so the
    // caller's list stays unchanged.
    if (builderWriteHook) builderWriteHook(*this, root, moduleInfos);
    const int32_t v = version_;
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << v;
        if (v > 82) writeList(ar, embeddedFiles);
        if (v > 15 && v < 49) ar << CString(u"ignored");
        if (v > 20 && v < 48)
        {
            const uint8_t block[180] = {};
            ar.Write(block, sizeof block);
        }
        ar << h.documentText;
        if (v > 8) ar << h.optionA;
        if (v >= 111000) ar << h.optionB;
        if (v > 19 && v < 94960) ar << int32_t(0);
        if (v > 44) ar << int32_t(0);
        // The header grew in steps that are tested one by one. Version 60, for example, writes the
        // id text, option C, the about text and the panel size, but no extra text, `mono`, flags
        // or program count.
        if (v > 55)
        {
            ar << h.idText;
            if (v > 61) ar << h.firstExtraText;
            if (v > 57) ar << h.optionC << h.aboutText;
            if (v > 63) ar << h.mono;
            if (v > 56) ar << h.panelWidth << h.panelHeight;
            if (v > 68)
            {
                ar << h.flags << h.programCount;
                if (v > 70) ar << h.vendorName;
                if (v > 85) ar << h.secondExtraText;
                if (v < 94400) ar << CString(u"ignored");
                ar << h.productText;
            }
            ar << int32_t(h.skinList ? 1 : 0);
            // The callback must write the whole skin list itself, following the 1 that announces
            // it.
            if (h.skinList) h.skinList(ar);
        }
        if (v > 95272) ar << int32_t(0);
        // Writes everything reachable from the root, including the descriptions its modules refer
        // to when the version stores them.
        writeRef(ar, root);
        if (v > 10 && v < 16) ar << CString(u"ignored");
        if (v > 110000)
        {
            // Descriptions already written under the root become back-references here; only unused
            // ones get full records. There is no count, so the null ends the list.
            for (const Node* info : moduleInfos)
                writeRef(ar, info);
            writeRef(ar, nullptr);
        }
        // Closing flushes what the archive still buffers, so it has to come before Detach takes
        // the bytes.
        ar.Close();
    }
    return file.Detach();
}

// Bare object records one after another, with no version, header or closing null; the edit hook is
// not called.
std::vector<uint8_t> DesignBuilder::write(const std::vector<Node*>& roots) const
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        for (const Node* root : roots)
            writeRef(ar, root);
        ar.Close();
    }
    return file.Detach();
}

// A size at or beyond the present length changes nothing; the data is never padded.
std::vector<uint8_t> DesignBuilder::truncate(std::vector<uint8_t> bytes, size_t size)
{
    if (size < bytes.size()) bytes.resize(size);
    return bytes;
}

// Never lengthens the data: four bytes at offset 8 of a ten-byte vector change only the last two,
// and an offset past the end changes none.
std::vector<uint8_t> DesignBuilder::overwrite(std::vector<uint8_t> bytes, size_t offset,
                                              const std::vector<uint8_t>& with)
{
    for (size_t i = 0; i < with.size() && offset + i < bytes.size(); ++i)
        bytes[offset + i] = with[i];
    return bytes;
}
} // namespace ks::test
