#pragma once

// A fixture that makes the file read service, which starts its worker.
inline void SetUpReadServiceFixture()
{
    CreateFileReadService();
}
