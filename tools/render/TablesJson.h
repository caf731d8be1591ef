// The engine's constant tables as a JSON text at full precision, shaped like the page
// script's own tables (material rows keyed by key in table order).
#pragma once

#include <string>

std::string tablesJson();
