// The events handed to a plug-in (and by the plug-in object to its host): fixed room, messages in
// the interface's layout, split system exclusive joined, and what does not fit dropped whole.

#include "platform/vst2/VstEventList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
const VstEvent* eventAt(ks::VstEventList& list, int i)
{
    const auto* slots = reinterpret_cast<VstEvent* const*>(reinterpret_cast<std::byte*>(list.Block()) +
                                                           offsetof(VstEvents, events));
    return slots[i];
}

TEST(VstEventList, MessagesInTheInterfacesLayout)
{
    ks::VstEventList list(4, 16);
    const uint8_t note[] = {0x90, 60, 100};
    const uint8_t clock[] = {0xF8};
    const uint8_t first[] = {0xF0, 1, 2, 3, 4}, second[] = {5, 6, 0xF7};
    EXPECT_TRUE(list.AddMessage(3, note, 3));
    EXPECT_TRUE(list.AddMessage(4, clock, 1));
    EXPECT_TRUE(list.AddMessage(5, first, 5, second, 3));
    ASSERT_EQ(list.Block()->numEvents, 3);

    const auto* n = reinterpret_cast<const VstMidiEvent*>(eventAt(list, 0));
    EXPECT_EQ(n->type, kVstMidiType);
    EXPECT_EQ(n->byteSize, 24);
    EXPECT_EQ(n->deltaFrames, 3);
    EXPECT_EQ(std::memcmp(n->midiData, "\x90\x3C\x64\x00", 4), 0);
    const auto* c = reinterpret_cast<const VstMidiEvent*>(eventAt(list, 1));
    EXPECT_EQ(std::memcmp(c->midiData, "\xF8\xFF\xFF\x00", 4), 0);
    const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(eventAt(list, 2));
    EXPECT_EQ(s->type, kVstSysExType);
    EXPECT_EQ(s->deltaFrames, 5);
    ASSERT_EQ(s->dumpBytes, 8);
    EXPECT_EQ(std::memcmp(s->sysexDump, "\xF0\x01\x02\x03\x04\x05\x06\xF7", 8), 0);
}

TEST(VstEventList, WhatDoesNotFitIsDroppedWholeAndCounted)
{
    ks::VstEventList list(3, 10);
    const uint8_t note[] = {0x90, 60, 100};
    const uint8_t sysex[] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7, 0xF7};
    EXPECT_FALSE(list.AddMessage(0, sysex, 11)); // larger than the byte store
    EXPECT_TRUE(list.AddMessage(0, sysex, 10));
    EXPECT_TRUE(list.AddMessage(0, note, 3));
    EXPECT_TRUE(list.AddMessage(0, note, 3));
    EXPECT_FALSE(list.AddMessage(0, note, 3)); // the list is full
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Dropped(), 2u);
    list.Clear();
    EXPECT_EQ(list.Block()->numEvents, 0);
    EXPECT_TRUE(list.AddMessage(0, sysex, 10)); // the room is reused
}
} // namespace
