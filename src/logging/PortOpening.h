#pragma once

#include "logging/BusThread.h"

#include <cstdint>
#include <string>

class QWidget;

// Opens the port numbered `comPort` on the bus thread, then sets the line
// speed whatever the result (the thread applies it once the port is open).
// A speed the port cannot take is refused before the port is touched.
// Returns 0 when the port was opened, -1 otherwise; `reason` then tells the
// user why, when that is known (no such port, missing rights, port in use).
int OpenSettingsPort(IBusThread& bus, const TBusOptions& options, std::int32_t comPort,
                     std::int32_t baudRate, std::string& reason);

// The port error box; a known reason is a second line of the text.
void ShowPortOpenError(QWidget* parent, const std::string& reason);
