// Names in wire form, shared by the readers of queries and answers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "filter/bytereader.h"
#include "resolver/dnswire.h"

namespace qv {

// The question at offset at of the message (data, n): its labels, which
// must not be compressed, lowered into q->name. False when damaged.
bool ReadQuestion(const uint8_t* data, size_t n, size_t at, WireQuestion* q);

// Moves r past a name, which may end in a compression pointer (not
// followed: only the name's extent is wanted). False when damaged.
bool SkipName(ByteReader* r);

}  // namespace qv
