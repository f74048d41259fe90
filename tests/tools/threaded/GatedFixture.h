#pragma once

// A fixture whose thread starts only when a test asks for it.
struct GatedFixture
{
    // Threads start only through: StartFixtureWorkers
    void StartFixtureWorkers()
    {
        worker = std::thread([] {});
    }
};
