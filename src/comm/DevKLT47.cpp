#include "comm/DevKLT47.h"

Tklt47::Tklt47() = default;
Tklt47::~Tklt47() = default;
