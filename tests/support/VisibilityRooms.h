/*
 * Traces single rays through connected box rooms and records which objects they meet. The
 * constructor builds lists of openings and objects per room, and each march then walks from room
 * to room using those lists. The scene is held by reference, so it must outlive the marcher and
 * keep its rooms, openings and objects unchanged. Marching only sets flags to true, so results of
 * several rays can gather in one vector.
 */
#pragma once

#include "culling/writer/VisibilityRooms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// A reference ray caster through a scene of box rooms, for comparison with
// the visibility queries: it follows a ray from room to room through the open
// openings and notes the boxes it passes.
class VisibilityRoomsRayMarch
{
public:
    explicit VisibilityRoomsRayMarch(const VisibilityRooms& rooms) : m_Rooms(rooms) { Index(); }

    // Marks in seen the objects (in data order) that the ray from eye along
    // dir reaches through open openings; gateOpen[g] says whether gate g is open.
    void MarchRay(const double eye[3], const double dir[3], const std::vector<bool>& gateOpen,
                  std::vector<bool>& seen) const
    {
        int32_t room = m_Rooms.RoomAt(eye);
        double t0 = 0.0;
        // The step limit ends a march whose openings lead round in a circle.
        for (int32_t step = 0; room >= 0 && step < 256; ++step)
        {
            const VisibilityRoom& r = m_Rooms.rooms[size_t(room)];
            double exit = 1e30;
            int32_t exitAxis = -1;
            for (int32_t i = 0; i < 3; ++i)
            {
                if (dir[i] == 0.0)
                    continue;
                // Distances are in multiples of dir, which need not have unit length. With walls
                // at 0 and 10 and the eye at 4, a component of 2 gives (10 - 4) / 2 = 3, and -2
                // gives (0 - 4) / -2 = 2. The smallest over the axes is the wall reached first.
                const double t = ((dir[i] > 0 ? r.hi[i] : r.lo[i]) - eye[i]) / dir[i];
                if (t < exit)
                    exit = t, exitAxis = i;
            }
            for (int32_t o : m_ObjectsOf[size_t(room)])
                if (RayHitsBox(eye, dir, m_Rooms.objects[size_t(o)].lo, m_Rooms.objects[size_t(o)].hi, t0, exit))
                    seen[size_t(m_ObjectIndex[size_t(o)])] = true;
            // No axis was chosen when dir is all zero, so there is no wall to go through.
            if (exitAxis < 0)
                return;
            double q[3];
            for (int32_t i = 0; i < 3; ++i)
                q[i] = eye[i] + dir[i] * exit;
            int32_t next = -2;
            for (int32_t k : m_OpeningsOf[size_t(room)])
            {
                const VisibilityRoomOpening& p = m_Rooms.openings[size_t(k)];
                // The tolerance absorbs rounding in the computed exit point.
                if (p.axis != exitAxis || std::fabs(p.plane - q[exitAxis]) > 1e-4)
                    continue;
                bool inside = true;
                for (int32_t i = 0; i < 3; ++i)
                    if (i != exitAxis)
                        inside = inside && q[i] >= p.lo[i] && q[i] <= p.hi[i];
                // A negative gate means the opening has none and is passable. If several openings
                // match, the last one decides.
                if (inside && (p.gate < 0 || gateOpen[size_t(p.gate)]))
                    next = p.to;
            }
            if (next < 0)
                return;
            room = next;
            t0 = exit;
        }
    }

    static bool RayHitsBox(const double eye[3], const double dir[3], const float lo[3], const float hi[3],
                           double t0, double t1)
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            if (dir[i] == 0.0)
            {
                if (eye[i] < lo[i] || eye[i] > hi[i])
                    return false;
                continue;
            }
            double a = (lo[i] - eye[i]) / dir[i], b = (hi[i] - eye[i]) / dir[i];
            if (a > b)
                std::swap(a, b);
            // The interval shrinks to the overlap of all three slabs. A box from 2 to 4 seen from
            // 0 along -1 gives -4..-2, which ends before a t0 of 0 and misses.
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
        }
        return t0 <= t1;
    }

private:
    // Each room's openings and objects, and the objects' data indices.
    void Index()
    {
        m_ObjectIndex = m_Rooms.ObjectIndices();
        const auto& rooms = m_Rooms.rooms;
        const auto& openings = m_Rooms.openings;
        const auto& objects = m_Rooms.objects;
        m_OpeningsOf.assign(rooms.size(), {});
        m_ObjectsOf.assign(rooms.size(), {});
        for (size_t k = 0; k < openings.size(); ++k)
            if (openings[k].from >= 0 && size_t(openings[k].from) < rooms.size())
                m_OpeningsOf[size_t(openings[k].from)].push_back(int32_t(k));
        for (size_t o = 0; o < objects.size(); ++o)
            if (objects[o].room >= 0 && size_t(objects[o].room) < rooms.size())
                m_ObjectsOf[size_t(objects[o].room)].push_back(int32_t(o));
    }
    const VisibilityRooms& m_Rooms;
    std::vector<int32_t> m_ObjectIndex;
    std::vector<std::vector<int32_t>> m_OpeningsOf, m_ObjectsOf;
};
