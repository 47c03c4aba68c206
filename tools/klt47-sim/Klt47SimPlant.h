#pragma once

#include "Klt47SimHistory.h"

#include <cstdint>

namespace klt47sim {

// What a recorder's history looks like: the test history (every kind of
// content, at random) or a plant's (the demo's).
enum class HistoryShape { Test, Plant };

// A plant's history, one record every kPlantStep seconds on every channel:
//   k1 boiler supply temperature [°C, 0.1]: a daily cycle (morning and evening
//      peaks), colder months run hotter, a dip of about 9 °C at weekends;
//   k2 boiler return temperature [°C, 0.1]: the supply less the heat drawn;
//   k3 network pressure [MPa, 0.001]: about 0.45 with slow drifts over days;
//   k4 flow [m³/h, 0.1]: steps with the shifts (6-14, 14-22, the night),
//      low all weekend;
//   k5 tank level [mA, 0.01]: 4-20 mA, filled at night, drawn by day;
//   k6 second boiler supply [°C, 0.1]; k7 outdoor temperature [°C, 0.1];
//   k8 steam pressure [MPa, 0.01].
// Out-of-range episodes, marked by the recorder's alarm word as a recorder
// with alarm thresholds marks them: the supply above 95 °C ("-HI-") for 3 h at
// about 18 % and for 4 h at about 77 % of the records, the pressure below
// 0.30 MPa ("-LO-") for 2 h at about 41 %. One pause of two days (the
// recorder was off) at about 55 % of the records, in histories of more than
// 800 records. Deterministic for a seed.
SimHistory GeneratePlantHistory(std::uint32_t seed, int channels, int records,
                                std::uint32_t startTime);

inline constexpr std::uint32_t kPlantStep = 900;     // 15 minutes
inline constexpr std::uint32_t kPlantPause = 172800; // the two-day pause
inline constexpr double kPlantSupplyAlarm = 95.0;    // °C, above: "-HI-"
inline constexpr double kPlantPressureAlarm = 0.30;  // MPa, below: "-LO-"

// Records of a plant history that fill `span` seconds (the pause included).
int PlantRecordsFor(std::int64_t span);

// The history of a shape.
SimHistory GenerateHistoryOfShape(HistoryShape shape, std::uint32_t seed, int channels, int records,
                                  std::uint32_t startTime);

} // namespace klt47sim
