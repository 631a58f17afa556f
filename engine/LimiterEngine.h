#pragma once

#include "EngineRecords.h"

namespace ozl
{

class LimiterEngine
{
public:
    // Lowest ceiling the engine accepts; lower ceilings read as this one.
    static constexpr double kMinimumCeilingDb = -12.0;
};

} // namespace ozl
