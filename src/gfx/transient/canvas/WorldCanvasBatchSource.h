#pragma once

// Told when a batch source's geometry goes away, so that whatever draws it
// drops its reference before the data is freed.
class WorldCanvasBatchObserver
{
public:
    virtual ~WorldCanvasBatchObserver() = default;
    virtual void OnBatchDataReleased(class WorldCanvasBatchSource& source) = 0;
};

struct WorldCanvasBatchObserverNode
{
    WorldCanvasBatchObserverNode* previous = nullptr;
    WorldCanvasBatchObserverNode* next = nullptr;
    WorldCanvasBatchObserver* observer = nullptr;

    bool IsLinked() const { return previous != nullptr; }
    void Unlink();
};

// A UI object whose geometry a transient batch renderable draws in the world.
class WorldCanvasBatchSource
{
public:
    WorldCanvasBatchSource();
    ~WorldCanvasBatchSource();
    WorldCanvasBatchSource(const WorldCanvasBatchSource&) = delete;
    WorldCanvasBatchSource& operator=(const WorldCanvasBatchSource&) = delete;

    // Links the node at the end of the list (moved when it was in another).
    void AddObserver(WorldCanvasBatchObserverNode& node);
    // Calls every observer's data-released hook, in the order they were added;
    // an observer may unlink itself meanwhile. The list is emptied.
    void ReleaseData();

private:
    WorldCanvasBatchObserverNode m_Observers;
};
