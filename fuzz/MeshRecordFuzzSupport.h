#pragma once

// Shared by the targets that read the stored records of meshes: each record is
// read from one input by the binary reader, the byte-swapped reader and the
// layout-tree reader over the record's current layout, and handed to a check.

#include "../tests/gfx/mesh/RecordTransferSupport.h"

#include <vector>

// Record is default-constructible; transfer (pass, record&) runs its body; check
// (record&) decodes or applies it.
template <class Record, class Transfer, class Check>
void ReadRecordEveryWay(const std::vector<uint8_t>& bytes, Transfer&& transfer, Check&& check)
{
    {
        Record record;
        ReadWith(bytes, [&](auto& r) { transfer(r, record); });
        check(record);
    }
    {
        Record record;
        ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { transfer(r, record); }, kTransferSwapBytes);
        check(record);
    }
    {
        static LayoutTree* tree = [&transfer]
        {
            Record model;
            return BuildRecordLayout([&](auto& l) { transfer(l, model); }).release();
        }();
        Record record;
        ReadByLayout(*tree, bytes, [&](auto& r) { transfer(r, record); });
        check(record);
    }
}
