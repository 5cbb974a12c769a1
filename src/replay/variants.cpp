/*
 * Looks up the functions that initialise, start and tick a replay variant by its index in a
 * constant table.
 */
#include "replay/variants.h"

namespace pellidor {
namespace {

constexpr ReplayVariant kVariants[kVariantCount] = {
    {InitVersion0, StartSubsongVersion2, TickVersion0, "version 0", true},
    {InitVersion2, StartSubsongVersion2, TickVersion1, "version 1", true},
    {InitVersion2, StartSubsongVersion2, TickVersion2, "version 2", true},
    {InitVersion3, StartSubsongVersion34, TickVersion3, "version 3", true},
    {InitVersion4, StartSubsongVersion34, TickVersion4, "version 4", true},
    {InitD01, StartSubsongD01, TickD01, "D01", true},
};

}  // namespace

// An index outside 0 to 5 falls back to entry 0, so the reference is always valid.
const ReplayVariant& Variant(int index) { return kVariants[index < 0 || index >= kVariantCount ? 0 : index]; }

}  // namespace pellidor
