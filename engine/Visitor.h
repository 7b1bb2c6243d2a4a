#pragma once
// The visitor pair through which the application walks its objects (for example the document's
// file-update walk). A `Node` hands itself to the visitor; a `NodeVisitor` overrides the visit
// operations it needs, the others do nothing. Nodes and visitors are owned by their creators.

class NodeVisitor;

class Node
{
public:
    virtual ~Node() = default;
    /// Hands this node to the visitor's matching visit operation.
    virtual void Accept(NodeVisitor* visitor) = 0;
};

class NodeVisitor
{
public:
    virtual ~NodeVisitor() = default;
    /// Before a node's children are visited.
    virtual void VisitBegin(Node* node) {}
    /// After a node's children were visited.
    virtual void VisitEnd(Node* node) {}
    /// Each node once.
    virtual void Visit(Node* node) {}
};
