/*
 * Starts the gated fixture's thread through the one method its header names.
 */
#include "GatedFixture.h"

void Run(GatedFixture& fixture)
{
    fixture.StartFixtureWorkers();
}
