// Whether a job asks for the bottom-face code window beside the top face's.
#pragma once

namespace sparvik {

class CDeviceInfo;
class CEntityData;

// A special-shape cut, a taper cut in the ISO dialects 3 and 4, or a 3B
// taper job whose track A carries a bottom profile (device null: the
// defaults).
bool SecondCodeWindowWanted(const CDeviceInfo* device, const CEntityData& trackA);

}  // namespace sparvik
