// Free JSON values (task metadata, schema defaults) as the human views show
// them: the plain text form, without JSON quoting, so a metadata text reads
// as typed and numbers read as people write them.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "api/json_value.h"

namespace cmd {

// Text as is; true or false; a number in the shortest form that reads back
// to the same double, in exponent form ("1e+06", "1.5e-05") when its decimal
// exponent is below -4 or at least 6; null as "<nil>"; a list as "[a b]"; an
// object as "map[k:v ...]" with its keys in byte order. Every number is taken
// as a double first, as the service's JSON numbers are, so 1000000 shows as
// 1e+06 whether it was written as an integer or not.
std::string formatPlainValue(const nlohmann::ordered_json& value);
std::string formatPlainValue(const api::JsonValue& value);

// A double in that shortest form.
std::string formatPlainNumber(double value);

}  // namespace cmd
