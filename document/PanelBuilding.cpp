/*
 * Keeps one process-wide builder pointer, null at first; installing a builder returns the previous
 * one so callers can restore it.
 */
#include "document/PanelBuilding.h"

namespace
{
ks::IPanelBuilder*& installed()
{
    static ks::IPanelBuilder* builder = nullptr;
    return builder;
}
} // namespace

ks::IPanelBuilder* ks::setPanelBuilder(IPanelBuilder* builder)
{
    IPanelBuilder* previous = installed();
    installed() = builder;
    return previous;
}

ks::IPanelBuilder* ks::panelBuilder()
{
    return installed();
}
