/*
 * Wires database, settings, devices and groups together; Units is built before Groups, which takes
 * a pointer to it.
 */
#include "config/MainDBParams.h"

TMainDBParamsV4::TMainDBParamsV4(const TTypeListV4* typeList)
    : TypeList(typeList), DB(std::make_unique<TmainDBoper>()),
      Params(std::make_unique<TParams>(DB.get())),
      Units(std::make_unique<TUnitListV4>(DB.get(), typeList)),
      Groups(std::make_unique<TGroups>(DB.get(), Units.get())) {
    BasesDir = kBasesDir;
}
