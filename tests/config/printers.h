#pragma once
// Readable failure output for the settings records (their value form).
#include <ostream>

#include "core/config/config.h"

namespace quorin {

void PrintTo(const Config& c, std::ostream* os);
void PrintTo(const Profile& p, std::ostream* os);
void PrintTo(const Area& a, std::ostream* os);
void PrintTo(const Style& s, std::ostream* os);
void PrintTo(const AreaFx& f, std::ostream* os);
void PrintTo(const Timing& t, std::ostream* os);
void PrintTo(const Crop& c, std::ostream* os);

}  // namespace quorin
