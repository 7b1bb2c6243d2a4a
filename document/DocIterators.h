#pragma once
// The iterators that walk the document: a container's children, every object of a design, the
// parameter plugs of a module, and the plugs a wire finally reaches through container boundaries.
// Made with new and deleted by their user; none owns what it walks, which must not change during a
// walk. GUI side only.

#include "document/Iterators.h"

class CContainer;
class CDocOb;
class CUG;
class IPlug;
class generic_parameter;

/// A container's direct children in list order (modules, wires, containers).
class it_doc_ob : public GenericIterator<CDocOb>
{
public:
    explicit it_doc_ob(CContainer* container);
    void First() override;
    void Next() override;
    bool IsDone() override { return position_ == nullptr; }
    CDocOb* CurrentItem() override;

private:
    CContainer* container_;
    POSITION position_ = nullptr;
};

/// Every object inside a root container at any depth, depth first, each container before its children.
class it_doc_ob_recursive : public ks::RecursiveIterator<CDocOb>
{
public:
    explicit it_doc_ob_recursive(CContainer* root);
};

/// A module's plugs, in plug order, that are inputs or auto-renaming outputs, seen as parameters (null
/// for a plug that is not one).
class it_parameter_cug_plugs : public GenericIterator<generic_parameter>
{
public:
    explicit it_parameter_cug_plugs(CUG* module) : module_(module) {}
    void First() override;
    void Next() override;
    bool IsDone() override;
    generic_parameter* CurrentItem() override;

private:
    void skip();
    CUG* module_;
    int index_ = 0;
};

/// The destination plugs of a start plug's wires, followed through container IO plugs to the plugs
/// their twins are wired to. A boundary plug without a twin leads nowhere; a loop is followed once.
class it_plug_destinations : public ks::DestinationWalk<IPlug>
{
public:
    explicit it_plug_destinations(IPlug* start);
};
