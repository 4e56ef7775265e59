// What a lenient decoder makes of a part besides what readers make of it: an encoding named close to
// a real one ("base 64", "x-base64", "bas64", "quotedprintable"), one of several named
// ("quoted-printable, base64") or unknown, a body encoded in base64
// that no declared encoding names, files uuencoded or yEnc-encoded and parts written into a text where
// the tree sees none. Each is one more reading of the part (readings.h), scanned for a report: the
// part is still scanned as it stands.
#pragma once

#include <string_view>
#include <vector>

#include "mail/walk/readings.h"

class DwEntity;

// The readings of entity with its body decoded by an encoding its Content-Transfer-Encoding names
// loosely, or by base64 where its body is base64 that no decoder is declared for. cte: the code the
// tree reads (TransferEncodingOf).
void LenientEncodingReadings(DwEntity& entity, const EntityType& read, int cte,
                             std::vector<EntityReading>& out);

// The files uuencoded (when uuencoded is set) or yEnc-encoded in data, and (when parts is set: a text)
// the parts written into it from a "Content-Type:" line on (a bounced message, say), where the tree
// gives no decoder for them: a part's body as scanned, a preamble or an epilogue. Each reads from
// inside the entity. False when there is none.
bool EncodedBlockReadings(std::string_view data, bool uuencoded, bool parts, std::vector<EntityReading>& out);
