/*
 * Walks a container's children, the whole object tree, a module's plugs and the far ends of wires.
 * The flat iterators keep a position or index that First sets and Next advances, while the
 * recursive and wire walks only hand callbacks to base templates that do the stepping.
 */
#include "document/DocIterators.h"

#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/CPlug2.h"
#include "document/CPlug4.h"

it_doc_ob::it_doc_ob(CContainer* container) : container_(container) {}

void it_doc_ob::First()
{
    // A null container gives a null position, so the walk is done at once and the other methods
    // never dereference it.
    position_ = container_ ? container_->GetChildren().GetHeadPosition() : nullptr;
}

void it_doc_ob::Next()
{
    // GetNext moves position_ forward by reference; the child it returns is dropped because
    // CurrentItem reads it with GetAt.
    if (position_) container_->GetChildren().GetNext(position_);
}

CDocOb* it_doc_ob::CurrentItem()
{
    return position_ ? container_->GetChildren().GetAt(position_) : nullptr;
}

it_doc_ob_recursive::it_doc_ob_recursive(CContainer* root)
    : ks::RecursiveIterator<CDocOb>(root,
                                    [](CDocOb* item) -> GenericIterator<CDocOb>*
                                    {
                                        auto* container = dynamic_cast<CContainer*>(item);
                                        // Null marks a leaf, so only containers are descended
                                        // into.
                                        return container ? new it_doc_ob(container) : nullptr;
                                    })
{
}

void it_parameter_cug_plugs::First()
{
    index_ = 0;
    skip();
}

void it_parameter_cug_plugs::Next()
{
    if (!IsDone()) ++index_;
    skip();
}

bool it_parameter_cug_plugs::IsDone()
{
    return !module_ || index_ >= module_->GetPlugCount();
}

generic_parameter* it_parameter_cug_plugs::CurrentItem()
{
    return IsDone() ? nullptr : dynamic_cast<generic_parameter*>(module_->GetPlug(index_));
}

void it_parameter_cug_plugs::skip()
{
    // Leaves index_ on an accepted plug or at the end. With directions 1 (not auto-renaming), 0,
    // First stops at index 1.
    while (!IsDone())
    {
        IPlug* plug = module_->GetPlug(index_);
        if (plug->GetDirection() == 0 || (plug->GetDirection() == 1 && plug->IsAutoRename())) return;
        ++index_;
    }
}

it_plug_destinations::it_plug_destinations(IPlug* start)
    : ks::DestinationWalk<IPlug>(
          start,
          [](IPlug* plug)
          {
              std::vector<IPlug*> ends;
              CLineList& lines = plug->GetLines();
              for (POSITION pos = lines.GetHeadPosition(); pos;)
                  if (CLine2* line = lines.GetNext(pos)) ends.push_back(line->GetOtherEnd(plug));
              return ends;
          },
          [](IPlug* plug) { return dynamic_cast<CPlugIO4*>(plug) != nullptr; },
          [](IPlug* plug) -> IPlug*
          {
              // The twin continues the walk on the boundary's other side.
              auto* io = dynamic_cast<CPlugIO4*>(plug);
              return io ? io->GetTwin() : nullptr;
          })
{
}
