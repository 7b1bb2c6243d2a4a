/*
 * Builds a tree of chunks, lists and raw runs, then renders it to bytes on demand. The builder
 * calls add nodes to the innermost open list, which is the back of open_, while last_ remembers
 * the node that claimSize will mark. Nothing is laid out until bytes or dataOffsets walks the tree
 * through write, so both describe the same image and a claimed size can be set at any time before
 * that.
 */
#include "RiffBuilder.h"

#include "platform/sys/ByteOrder.h"

namespace ks::test
{
struct RiffBuilder::Node
{
    enum class Kind
    {
        chunk,
        list,
        raw,
    };
    Kind kind = Kind::chunk;
    std::vector<uint8_t> id;   ///< chunk id, or "LIST"/"RIFF"
    std::vector<uint8_t> type; ///< list or form type
    std::vector<uint8_t> data; ///< a chunk's bytes or raw bytes
    std::vector<std::unique_ptr<Node>> children;
    // Replaces the computed size in the size field; when empty, the real size is written.
    std::optional<uint32_t> claimed;
};

namespace
{
void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendLe32(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t b[4];
    ks::writeLe32(b, value);
    out.insert(out.end(), b, b + 4);
}

} // namespace

// Appends the node to `out` and recurses into its children. Raw nodes go out with no id, size or
// pad byte. `offsets` grows only for plain chunks, in file order.
void RiffBuilder::write(const Node& node, std::vector<uint8_t>& out, std::vector<uint64_t>& offsets)
{
    if (node.kind == Node::Kind::raw)
    {
        append(out, node.data);
        return;
    }
    append(out, node.id);
    // The size of a list is known only after its children are written, so a zero holds the place
    // and is overwritten at the end.
    const size_t sizeAt = out.size();
    appendLe32(out, 0);
    uint32_t size = 0;
    if (node.kind == Node::Kind::chunk)
    {
        offsets.push_back(out.size());
        append(out, node.data);
        size = uint32_t(node.data.size());
    }
    else
    {
        append(out, node.type);
        for (const auto& child : node.children)
            write(*child, out, offsets);
        // Counts everything after the size field: the type, the children and their pad bytes. A
        // form holding one 3-byte chunk gets 4 + 8 + 3 + 1 = 16.
        size = uint32_t(out.size() - sizeAt - 4);
    }
    ks::writeLe32(out.data() + sizeAt, node.claimed.value_or(size));
    // The pad follows the real size, not the claimed one, and is not counted in this node's own
    // size, only in that of the list around it.
    if (size & 1) out.push_back(0);
}

std::vector<uint8_t> riffId(std::string_view id)
{
    // Ids longer than four characters are cut, shorter ones keep zero bytes at the end.
    std::vector<uint8_t> out(4, 0);
    for (size_t i = 0; i < 4 && i < id.size(); ++i)
        out[i] = uint8_t(id[i]);
    return out;
}

RiffBuilder::RiffBuilder(std::string_view formType, std::string_view id) : root_(std::make_unique<Node>())
{
    root_->kind = Node::Kind::list;
    root_->id = riffId(id);
    root_->type = riffId(formType);
    open_.push_back(root_.get());
}

RiffBuilder::~RiffBuilder() = default;

RiffBuilder::Node& RiffBuilder::current()
{
    return *open_.back();
}

RiffBuilder& RiffBuilder::chunk(std::string_view id, std::span<const uint8_t> data)
{
    auto node = std::make_unique<Node>();
    node->id = riffId(id);
    node->data.assign(data.begin(), data.end());
    last_ = node.get();
    current().children.push_back(std::move(node));
    return *this;
}

RiffBuilder& RiffBuilder::chunk(std::string_view id, std::initializer_list<uint8_t> data)
{
    return chunk(id, std::span<const uint8_t>(data.begin(), data.size()));
}

RiffBuilder& RiffBuilder::beginList(std::string_view listType)
{
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::list;
    node->id = riffId("LIST");
    node->type = riffId(listType);
    last_ = node.get();
    Node* list = node.get();
    current().children.push_back(std::move(node));
    open_.push_back(list);
    return *this;
}

RiffBuilder& RiffBuilder::endList()
{
    // The root is never popped, so current() has a node to return even after surplus endList
    // calls.
    if (open_.size() > 1)
    {
        last_ = open_.back();
        open_.pop_back();
    }
    return *this;
}

RiffBuilder& RiffBuilder::raw(std::span<const uint8_t> bytes)
{
    // last_ is left alone here, since raw bytes have no size field; a claimSize after raw still
    // marks the chunk or list before it.
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::raw;
    node->data.assign(bytes.begin(), bytes.end());
    current().children.push_back(std::move(node));
    return *this;
}

RiffBuilder& RiffBuilder::claimSize(uint32_t size)
{
    // Without a chunk or list added so far this does nothing; the form itself is reached through
    // claimFormSize.
    if (last_) last_->claimed = size;
    return *this;
}

RiffBuilder& RiffBuilder::claimFormSize(uint32_t size)
{
    root_->claimed = size;
    return *this;
}

std::vector<uint8_t> RiffBuilder::bytes() const
{
    std::vector<uint8_t> out;
    std::vector<uint64_t> offsets;
    write(*root_, out, offsets);
    return out;
}

std::vector<uint64_t> RiffBuilder::dataOffsets() const
{
    std::vector<uint8_t> out;
    std::vector<uint64_t> offsets;
    write(*root_, out, offsets);
    return offsets;
}
} // namespace ks::test
