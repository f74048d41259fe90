#pragma once

#include <cstdint>

class SceneObject;

// The object model's side of releasing objects: by default the object model's
// own lock, unregister, delete and live look-up; tests install fakes.
struct ObjectReleaseOperations
{
    void (*lockRegistry)();
    void (*unlockRegistry)();
    // First half of destruction: the object can no longer be found; its memory stays valid.
    void (*unregisterObject)(SceneObject* object);
    // Second half: destructor and free, on the release thread.
    void (*deleteObject)(SceneObject* object);
    // The live object of an instance id, or null.
    SceneObject* (*findObject)(int32_t instanceId);
};

void SetObjectReleaseOperations(const ObjectReleaseOperations& operations);
const ObjectReleaseOperations& GetObjectReleaseOperations();

// Objects leave the main thread in batches of at most this many slots.
constexpr uint32_t kReleaseBatchSlots = 256;
constexpr uint32_t kDeferredReleaseRingSize = 0x80000;

// The batch being filled: its slot count, the slots used, and the slots in the ring.
struct ReleaseBatch
{
    uint32_t capacity;
    uint32_t count;
    SceneObject** slots;
};

// The thread that deletes unregistered objects off the main thread, fed
// through a byte ring: batches of a count word and that many object pointers
// (null allowed); a count of 0 ends the thread.
void StartDeferredReleaseThread();
// Returns once every object posted before it has been deleted.
void StopDeferredReleaseThread();
bool IsDeferredReleaseThreadRunning();
// The ring's size in bytes; 0 while the thread is not running.
uint32_t GetDeferredReleaseRingSize();

// Opens a batch of min(n, 256) slots (at least one); nothing is visible to the thread yet.
void BeginReleaseBatch(ReleaseBatch& batch, uint32_t n);
// Unregisters the batch's objects under the registry lock, nulls its unused
// slots and hands it to the thread.
void CommitReleaseBatch(ReleaseBatch& batch);
// Adds one object, committing a full batch and opening one of 256 slots first.
void AddToReleaseBatch(ReleaseBatch& batch, SceneObject* object);
// Unregisters and posts the objects of the ids; ids without an object are skipped.
void ReleaseObjectsById(const int32_t* ids, uint32_t n);
