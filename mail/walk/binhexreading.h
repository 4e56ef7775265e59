// A file in BinHex 4.0 (a Macintosh encoding that the peer scanner decodes in mail): the data fork of
// the file whose encoded text a part's body starts with, as one more reading of the part (readings.h)
// for a report.
#pragma once

#include <string_view>
#include <vector>

#include "mail/walk/readings.h"

// The data fork of the BinHex file that data starts with (after white space, its "(This file must be
// converted with BinHex" line first); false when data starts otherwise or holds no such file.
bool BinHexFileReading(std::string_view data, std::vector<EntityReading>& out);
