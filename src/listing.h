// The listing file of -listing=FILE, made from what pass 2 collected (util/listing.h)
// and the symbol tables.
#pragma once
#include <string>

std::string Format_Listing();
