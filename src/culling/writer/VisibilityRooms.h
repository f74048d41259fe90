/*
 * Turns a hand-described set of box rooms into a VisibilityDataDescription with a single tile.
 * Describe drives the work: it numbers the objects room by room, fills one cell record per room
 * with its object runs, clusters, quantised box and portals, and has BuildCellTree flatten the
 * tree that Split makes by recursion. A room's position in rooms is its cell number, and openings,
 * objects and leaf codes all refer to rooms by it. RoomAt answers from the room boxes directly,
 * without the tree.
 */
#pragma once

#include "culling/writer/VisibilityDataBuilder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A scene of box rooms filling one tile, joined by rectangular openings in
// their walls, some of them doors with a gate, with boxes in the rooms: laid
// out as visibility data with one cell per room.
struct VisibilityRoom
{
    // Neither corner has a default, so the caller has to fill both.
    float lo[3], hi[3];
    int32_t cluster = -1;
    // Further clusters reported through the cluster-run stream.
    std::vector<uint32_t> moreClusters;
};

struct VisibilityRoomOpening
{
    // The opening becomes a portal of this room only; a passage to be seen through both ways needs
    // a second entry with from and to swapped.
    int32_t from = 0;
    // -1: out of the data.
    int32_t to = 0;
    int32_t axis = 0;
    float plane = 0.0f;
    // The opening on the two other axes (the axis's own values are ignored).
    float lo[3] = {}, hi[3] = {};
    // Gate index, or -1 for an opening without a door.
    int32_t gate = -1;
};

struct VisibilityRoomObject
{
    float lo[3], hi[3];
    int32_t room = 0;
};

struct VisibilityRooms
{
    float tileLo[3] = {-10, -10, -10};
    float tileHi[3] = {10, 10, 10};
    float dataLo[3] = {-10, -10, -10};
    float dataHi[3] = {10, 10, 10};
    float margin = 0.0f;
    std::vector<VisibilityRoom> rooms;
    std::vector<VisibilityRoomOpening> openings;
    std::vector<VisibilityRoomObject> objects;
    int32_t gateCount = 0;
    int32_t clusterCount = 0;

    // Objects are numbered room by room in the order given; the index each
    // object of objects has in the data.
    std::vector<int32_t> ObjectIndices() const
    {
        // Objects in rooms 1, 0, 1 get the indices 1, 0, 2. An object whose room is not in rooms
        // keeps -1, which Describe cannot index with, so room numbers must be valid before
        // Describe runs.
        std::vector<int32_t> index(objects.size(), -1);
        int32_t next = 0;
        for (size_t r = 0; r < rooms.size(); ++r)
            for (size_t o = 0; o < objects.size(); ++o)
                if (objects[o].room == int32_t(r))
                    index[o] = next++;
        return index;
    }

    // Needs at least one room, because Split reads the first element of the set it is given.
    VisibilityDataDescription Describe() const
    {
        VisibilityDataDescription d;
        std::copy(dataLo, dataLo + 3, d.boundsMin);
        std::copy(dataHi, dataHi + 3, d.boundsMax);
        d.nodeTypes = {3};
        d.tileOf = {0};
        d.tileCount = 1;
        d.pathLength = 1;
        d.clusterCount = clusterCount;
        d.gateUserIds.assign(size_t(gateCount), 0);
        for (int32_t g = 0; g < gateCount; ++g)
            d.gateUserIds[size_t(g)] = 1000 + g;
        TileDescription t;
        std::copy(tileLo, tileLo + 3, t.boundsMin);
        std::copy(tileHi, tileHi + 3, t.boundsMax);
        t.margin = margin;
        t.cellCount = int32_t(rooms.size());
        t.cellsNameClusters = clusterCount > 0;
        BuildCellTree(t);

        // Objects room by room, one run per room.
        const std::vector<int32_t> index = ObjectIndices();
        d.objectCount = int32_t(objects.size());
        d.objectBoxes.resize(objects.size());
        for (size_t o = 0; o < objects.size(); ++o)
        {
            std::array<float, 6> box;
            std::copy(objects[o].lo, objects[o].lo + 3, box.begin());
            std::copy(objects[o].hi, objects[o].hi + 3, box.begin() + 3);
            d.objectBoxes[size_t(index[o])] = box;
        }
        t.cellRecords.resize(rooms.size());
        // Data index of the current room's first object. Adding up the counts in room order gives
        // the same numbering as ObjectIndices, so the two have to change together.
        uint32_t first = 0;
        for (size_t r = 0; r < rooms.size(); ++r)
        {
            CellRecordDescription& c = t.cellRecords[r];
            uint32_t count = 0;
            for (const VisibilityRoomObject& o : objects)
                count += o.room == int32_t(r);
            c.firstObjectRun = uint32_t(d.objectRuns.size());
            c.objectCount = count;
            // Runs no longer than their field holds.
            const uint32_t longest = (1u << d.objectRunWidth) - 1;
            // With a width of 4 the longest run is 15, so 40 objects become runs of 15, 15 and 10.
            // An empty room adds no run. The width must be at least 1, or done would not advance.
            for (uint32_t done = 0; done < count; done += longest)
                d.objectRuns.push_back({first + done, std::min(longest, count - done)});
            first += count;
            c.cluster = rooms[r].cluster;
            if (!rooms[r].moreClusters.empty())
            {
                // With further clusters the field holds a position in clusterRuns instead of a
                // cluster. Cluster 4 with further clusters 7 and 9 appends three runs of one and
                // sets clusterCount to 3.
                c.cluster = int32_t(d.clusterRuns.size());
                c.clusterCount = uint32_t(rooms[r].moreClusters.size()) + 1;
                d.clusterRuns.push_back({uint32_t(rooms[r].cluster), 1});
                for (uint32_t more : rooms[r].moreClusters)
                    d.clusterRuns.push_back({more, 1});
            }
            t.QuantiseBox(rooms[r].lo, rooms[r].hi, c.box);
            // The room's openings, in order.
            c.firstPortal = int32_t(t.portals.size());
            for (const VisibilityRoomOpening& p : openings)
            {
                if (p.from != int32_t(r))
                    continue;
                // In a room from 0 to 10 on axis 1, an opening at 0 lies below the middle, 5, and
                // gets face 2; one at 10 gets face 3.
                const float middle = 0.5f * (rooms[r].lo[p.axis] + rooms[r].hi[p.axis]);
                // Towards the lower side the eye sees it from above: side 0.
                const uint32_t face = uint32_t(2 * p.axis + (p.plane < middle ? 0 : 1));
                if (p.gate >= 0)
                {
                    // Counts corners of three floats, not boxes: the first door gets 0, the second
                    // 2.
                    const uint32_t box = uint32_t(d.boxTable.size() / 3);
                    float lo[3], hi[3];
                    for (int32_t i = 0; i < 3; ++i)
                    {
                        // The flat opening is thickened to a slab along its axis: a plane at 2
                        // gives 1.95 to 2.05.
                        lo[i] = i == p.axis ? p.plane - 0.05f : p.lo[i];
                        hi[i] = i == p.axis ? p.plane + 0.05f : p.hi[i];
                    }
                    d.boxTable.insert(d.boxTable.end(), lo, lo + 3);
                    d.boxTable.insert(d.boxTable.end(), hi, hi + 3);
                    const uint32_t firstGate = uint32_t(d.gateIndices.size());
                    d.gateIndices.push_back(p.gate);
                    auto record =
                        TileDescription::GatePortal(face, uint32_t(std::max(p.to, 0)), 0, box, 1, firstGate,
                                                    QuantiseInTile(p.plane, tileLo[p.axis], tileHi[p.axis]));
                    // The target was clamped to 0 to fit an unsigned field, so only this bit tells
                    // a door out of the data from a door to room 0.
                    if (p.to < 0)
                        record[0] |= 1u << 28;
                    t.portals.push_back(record);
                }
                else
                    t.portals.push_back(
                        t.Portal(face, p.plane, p.lo, p.hi, uint32_t(std::max(p.to, 0)), 0, p.to < 0));
            }
            c.portalCount = int32_t(t.portals.size()) - c.firstPortal;
        }
        d.tiles = {t};
        return d;
    }

    // The room holding p, -1 for none.
    int32_t RoomAt(const double p[3]) const
    {
        // Bounds are inclusive and the first match wins: with rooms 0 to 10 and 10 to 20 on one
        // axis, a point at 10 belongs to whichever is listed first.
        for (size_t r = 0; r < rooms.size(); ++r)
        {
            bool inside = true;
            for (int32_t i = 0; i < 3; ++i)
                inside = inside && p[i] >= rooms[r].lo[i] && p[i] <= rooms[r].hi[i];
            if (inside)
                return int32_t(r);
        }
        return -1;
    }

private:
    struct Node
    {
        // 0 to 2 for an inner node, 3 for a leaf; only a leaf's room is meaningful.
        int32_t axis = 3;
        float split = 0.0f;
        int32_t room = -1;
        std::unique_ptr<Node> low, high;
    };

    // Splits the rooms where one plane parts them cleanly, down to one room a leaf.
    std::unique_ptr<Node> Split(const std::vector<int32_t>& set) const
    {
        auto node = std::make_unique<Node>();
        if (set.size() == 1)
        {
            node->room = set[0];
            return node;
        }
        for (int32_t axis = 0; axis < 3; ++axis)
            for (int32_t candidate : set)
            {
                // Trying upper faces is enough: a plane that parts the rooms can be moved down to
                // the highest upper face below it and still part them.
                const float split = rooms[size_t(candidate)].hi[axis];
                std::vector<int32_t> below, above;
                bool clean = true;
                for (int32_t r : set)
                {
                    if (rooms[size_t(r)].hi[axis] <= split)
                        below.push_back(r);
                    else if (rooms[size_t(r)].lo[axis] >= split)
                        above.push_back(r);
                    else
                        clean = false;
                }
                // Both sides must hold a room, so each recursive call gets a smaller set and the
                // recursion ends.
                if (!clean || below.empty() || above.empty())
                    continue;
                node->axis = axis;
                node->split = split;
                node->low = Split(below);
                node->high = Split(above);
                return node;
            }
        // No plane parts this set, as with overlapping rooms or four laid out like a pinwheel. The
        // leaf then names the first room alone, so a layout needs clean planes all the way down
        // for every room to have a leaf.
        node->room = set[0];
        return node;
    }

    void BuildCellTree(TileDescription& t) const
    {
        std::vector<int32_t> all;
        for (size_t r = 0; r < rooms.size(); ++r)
            all.push_back(int32_t(r));
        const std::unique_ptr<Node> root = Split(all);
        // Breadth first: the children of the k-th inner node are nodes 2k - 1 and 2k.
        std::vector<const Node*> order = {root.get()};
        // The list grows while it is walked, so it is indexed rather than iterated. The pointers
        // stay valid because root owns the nodes until the end of the method.
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i]->axis < 3)
            {
                order.push_back(order[i]->low.get());
                order.push_back(order[i]->high.get());
            }
        std::vector<uint32_t> codes;
        for (const Node* n : order)
        {
            // Three rooms in a row, split at 10 and 20 on axis 0, give the tree 0, 3, 0, 3, 3, the
            // splits 10, 0, 20, 0, 0 and the codes 0, 1, 2. Codes exist for leaves only, in the
            // order the leaves appear here.
            t.cellTree.push_back(uint8_t(n->axis));
            t.cellSplits.push_back(n->axis < 3 ? n->split : 0.0f);
            if (n->axis == 3)
                codes.push_back(uint32_t(n->room));
        }
        uint32_t width = 1;
        // Stops once the room count is below 2^(width - 1), so each code leaves its top bit clear:
        // 3 rooms give width 3, 4 rooms give width 4.
        while ((1u << (width - 1)) <= uint32_t(rooms.size()))
            ++width;
        t.leafWidth = width;
        t.leafCodes = codes;
    }
};
