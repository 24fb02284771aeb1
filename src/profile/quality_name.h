// The quality levels by name, as the command line takes them and the settings keep them:
// "hi", "lo", "hd". Any thread.
#pragma once

#include <string>

#include "profile/iphone_profile.h"

namespace trelvix::profile {

// False (quality unchanged) for anything but the three names, in any letter case.
bool ParseQuality(const std::string& text, TQuality& quality);
const char* QualityName(TQuality quality);

}  // namespace trelvix::profile
