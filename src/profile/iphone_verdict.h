// In plain words, for --info: whether an iPhone plays a probed file as it is, stream by stream,
// and what the HD quality would do with it. Main thread.
#pragma once

#include <string>

namespace trelvix::decoder {
class TCustomDecoder;
}

namespace trelvix::profile {

// Lines such as
//   iPhone: does not play this file as it is
//     video (stream #0): VP9 is not played
//     audio (stream #1): Opus is not played
//   HD: re-encodes the video (stream #0) and the sound (stream #1)
// each ended by a line feed. `allow_copy` false: as --no-copy asks.
std::string IPhoneVerdictText(decoder::TCustomDecoder& probe, bool allow_copy = true);

}  // namespace trelvix::profile
