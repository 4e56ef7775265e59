// What a scanner that reads the margins of a part sees: a body that starts with empty lines read from
// its first line that is not empty (as fields where they stand there), and a multipart's epilogue taken as a
// file. Mail programs show neither, but the peer scanner scans both, and a file put there is found by it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/walk/readings.h"

// The reading of a part whose fields are block, where its body starts with empty lines or with a
// "Content-" field: the same part with its body from the first line that is not empty or, where such
// a field stands there, with the fields from there on joining its own. False otherwise, and for a
// text without such a field: many texts start with an empty line, and a reading of each would soon
// reach a message's bound (the walk scans such a text from its first line that is not empty as an
// object of its own). Made for parts not in base64 (its decoder skips empty lines itself).
bool BodyAfterEmptyLinesReading(std::string_view block, std::string_view body, bool text,
                                std::vector<EntityReading>& out);

// The epilogue of a multipart as a file of its own, from its first line that is not empty; false when
// it holds nothing but white space.
bool EpilogueFileReading(std::string_view epilogue, std::vector<EntityReading>& out);
