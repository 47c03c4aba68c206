/*
 * Copies the rows of the Params table into the fields one at a time, passing over names it does
 * not know.
 */
#include "config/Params.h"

#include "storage/MainDB.h"

#include <string>

void TParams::Load() {
    CheckData = 0;
    if (!DB)
        return;
    std::string name;
    std::int32_t value = 0;
    TmainDBoper::TQuery query = DB->SelectParams();
    // Any code other than 0 ends the loop; fields already set keep their values.
    for (int rc = DB->FirstParam(query, name, value); rc == 0;
         rc = DB->NextParam(query, name, value)) {
        if (name == "WasInstall")
            WasInstall = value == 1;
        else if (name == "COMPort")
            COMPort = value;
        else if (name == "ChartPoints")
            ChartPoints = value;
        else if (name == "MesureTime")
            MesureTime = value;
        else if (name == "CheckData")
            CheckData = value;
        else if (name == "BaudRate")
            BaudRate = value;
    }
}
