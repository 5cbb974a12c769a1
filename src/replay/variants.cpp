#include "replay/variants.h"

namespace pellidor {
namespace {

constexpr ReplayVariant kVariants[kVariantCount] = {
    {nullptr, nullptr, nullptr, "version 0", false},
    {nullptr, nullptr, nullptr, "version 1", false},
    {nullptr, nullptr, nullptr, "version 2", false},
    {nullptr, nullptr, nullptr, "version 3", false},
    {InitVersion4, StartSubsongVersion34, TickVersion4, "version 4", true},
    {nullptr, nullptr, nullptr, "D01", false},
};

}  // namespace

const ReplayVariant& Variant(int index) { return kVariants[index < 0 || index >= kVariantCount ? 0 : index]; }

}  // namespace pellidor
