#pragma once

#include <cstdint>

class TmainDBoper;

// The settings the program uses, loaded from the Params table.
class TParams {
public:
    explicit TParams(TmainDBoper* db) : DB(db) {}

    TmainDBoper* DB = nullptr;
    std::int32_t COMPort = 0; // -1: no port chosen yet
    std::int32_t MesureTime = 0;
    bool WasInstall = false; // true only for the stored value 1
    std::int32_t ChartPoints = 0;
    std::int32_t CheckData = 0;
    std::int32_t BaudRate = 0;

    // Reads the whole Params table. Keys are compared exactly; a key missing
    // from the table leaves its field unchanged (CheckData is reset to 0
    // first); when a key occurs twice the later row wins.
    void Load();
};
