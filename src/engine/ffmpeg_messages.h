// Every message text of the engine's option handling and file set-up, in one place. Texts with
// printf conversions are formatted with runtime::Format.
#pragma once

namespace trelvix::engine::msg {

// Option table.
inline constexpr char kDoNothing[] = "Do nothing: option - ";
// Takes, in order, a kind word (kDuration or kDate below), the option name and the refused text;
// ParseTime in the option table throws it when the library cannot read the value.
inline constexpr char kInvalidSpec[] = "Invalid %s specification for %s: %s";
// Fills the first conversion of kInvalidSpec when the option was parsed as a span of time, as for
// "t", "ss" and "itsoffset".
inline constexpr char kDuration[] = "duration";
// Fills the same place for "timestamp", the one option in the table parsed as a point in time.
inline constexpr char kDate[] = "date";
// Thrown by ParseInt64 and ParseInt with the whole value as given, and also by the "loglevel"
// handler when the logger refuses a level.
inline constexpr char kNotInteger[] = "'%s' is not a valid integer value";
// Thrown by ParseDouble, and so for every float option, for empty text, trailing characters or a
// value that is not finite.
inline constexpr char kNotFloat[] = "'%s' is not a valid floating point value";
inline constexpr char kPgmyuvDeprecated[] = "pgmyuv format is deprecated, use image2";
// The "timelimit" handler logs this as a warning and never reads its value; nothing else happens.
inline constexpr char kTimelimit[] = "Warning: -timelimit not implemented on Windows";
inline constexpr char kIncorrectFrameRate[] = "Incorrect frame rate";
inline constexpr char kIncorrectFrameSize[] = "Incorrect frame size";
inline constexpr char kUnknownPixFmt[] = "Unknown pixel format requested: %s";
// Every pad option, padtop through padcolor, throws this whatever its value.
inline constexpr char kUsePad[] = "Please use vfilters=pad";
// Thrown by the "qscale" handler when the value is not above zero or is above 255; 255 itself
// passes.
inline constexpr char kQscaleRange[] = "qscale must be > 0.0 and <= 255";
// Thrown by the "pass" handler for any number but 1 and 2.
inline constexpr char kPassNumber[] = "pass number can be only 1 or 2";
// Formatted by SetVstats with the program's folder, which already ends in '/', and the local time
// as HHMMSS: at 14:25:30 in /opt/app/ it gives "/opt/app/vstats_142530.log".
inline constexpr char kVstatsName[] = "%svstats_%s.log";
// Thrown by AddNewStream when a new-stream option comes before any output file exists.
inline constexpr char kNeedOutputFile[] = "At least one output file must be specified";
inline constexpr char kNeedInputFile[] = "At least one input file must be specified";
// Thrown by SetStreamId when the value has no ':', starts with it or ends with it; the value comes
// first, then the option name.
inline constexpr char kStreamIdSyntax[] =
    "Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"";
// Takes the index, the option name and the highest allowed index, which SetStreamId passes as
// kMaxStreams - 1.
inline constexpr char kStreamIdIndex[] = "Invalid stream index %d for option \"%s\" (0..%d)";
// Logged by SetBitRate, after the value was already set, when the bit rate read back is under
// 1000.
inline constexpr char kBitrateTooLow[] =
    "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
inline constexpr char kIncorrectAspect[] = "Incorrect aspect ratio specification.";
// clang-format off
inline constexpr char kVerticalCrop[] = "Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.";
inline constexpr char kHorizontalCrop[] = "Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.";
// clang-format on
inline constexpr char kCropDeprecated[] = "CropXXX is deprecated in favor of the crop avfilter";
// Takes the whole matrix text and the index of the last coefficient read: SetMatrix given "8,16"
// stops after two values and reports coeff 1.
inline constexpr char kMatrixSyntax[] = "Syntax error in matrix \"%s\" at coeff %d";
// Takes the filter text with control characters trimmed; AddBitstreamFilter throws it when either
// the name alone or the whole chain text is refused.
inline constexpr char kUnknownBsf[] = "Unknown bitstream filter %s";
// Thrown by the "metadata" handler when the value holds no '='.
inline constexpr char kMissingEquals[] = "Missing =";
// Thrown by SetInputTsScale for a stream index below 0 or at or above kMaxStreams; the limit fills
// the conversion.
inline constexpr char kStreamIndexOver[] = "stream index over MAX_STREAMS(%d)";
// AddStreamMap checks the count before adding, so the map that would go past kMaxStreamMaps is the
// one refused.
inline constexpr char kTooManyStreamMaps[] = "Too many stream maps (at most %d)";
// AddMetaDataMap uses kMaxFiles as its limit, and that number fills the conversion.
inline constexpr char kTooManyMetaDataMaps[] = "Too many metadata maps (at most %d)";
// Logged at verbose level by SetDefaultOptionFor for each part of a translated legacy option that
// is dropped, with the option name and then that part.
inline constexpr char kLegacyDropped[] =
    "Option %s=%s has no equivalent in this library generation and is ignored";
// Takes, in order, the option name, its value and the encoder name.
inline constexpr char kEncoderOptionDropped[] =
    "Option %s=%s is not an option of encoder %s and is ignored";
// Logged as a warning by KeepEncoderOption with the encoder name, the option name and the value;
// the option is then not kept and false is returned.
inline constexpr char kEncoderOptionRefused[] = "Encoder %s refused option %s=%s";
// Thrown by SetThreads for anything but "auto" or a whole number from 0 to 1024.
inline constexpr char kThreadsSyntax[] =
    "Invalid value \"%s\" for option \"threads\": a thread count or \"auto\" is expected";

// Presets.
inline constexpr char kPresetNotFound[] = "Preset \"%s\" not found";
inline constexpr char kPresetSyntax[] = "%s: Invalid syntax: \"%s\"";
inline constexpr char kPresetOption[] =
    "%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"";

// Targets.
inline constexpr char kFrameRateInvalid[] = "frame_rate is invalid.";
inline constexpr char kAssumingNorm[] = "Assuming %s for target.";
inline constexpr char kAssuming43[] = "Assuming 4:3 for aspect ratio";
inline constexpr char kAssuming169[] = "Assuming 16:9 for aspect ratio";
inline constexpr char kUnknownTarget[] = "Unknown target type";

// Input files.
inline constexpr char kUnknownInputFormat[] = "Unknown input format: \"%s\"";
inline constexpr char kAllocContextFailed[] = "avformat_alloc_context failed";
inline constexpr char kAllocCodecContextFailed[] = "avcodec_alloc_context failed";
inline constexpr char kInvalidCodecType[] = "invalid codec_type";
inline constexpr char kProgramNotFound[] = "Specified program id not found";
inline constexpr char kNoCodecParameters[] = "%s: could not find codec parameters";
inline constexpr char kCannotSeek[] = "%s: could not seek to position %0.3f";
// clang-format off
inline constexpr char kFrameRateDiffers[] = "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)";
// clang-format on

// Codec-name checks.
inline constexpr char kEncoder[] = "encoder";
inline constexpr char kDecoder[] = "decoder";
inline constexpr char kUnknownCodec[] = "Unknown %s '%s'";
inline constexpr char kInvalidCodecKind[] = "Invalid %s type '%s'";
// The "\r\n" breaks the text so the advice on '-strict experimental' starts a line of its own.
inline constexpr char kExperimental[] =
    "%s '%s' is experimental and might produce bad results.\r\nAdd '-strict experimental' if you "
    "want to use it.";
inline constexpr char kNonExperimental[] = "Or use the non experimental %s '%s'.";

// Output files.
inline constexpr char kCannotJoin[] = "Cannot join more than one output file.";
inline constexpr char kNotSuitableFormat[] =
    "Requested output format '%s' is not a suitable output format";
inline constexpr char kNoSuitableFormat[] = "Unable to find a suitable output format for '%s'";
inline constexpr char kCheckInputsFail[] = "check_audio_video_sub_inputs fail: %s";
inline constexpr char kInvalidInputCodecType[] = "invalid codec_type of input file";
inline constexpr char kNewVideoFail[] = "new_video_stream fail: %s";
inline constexpr char kNewAudioFail[] = "new_audio_stream fail: %s";
inline constexpr char kNewSubtitleFail[] = "new_subtitle_stream fail: %s";
inline constexpr char kInvalidParameters[] = "%s: Invalid encoding parameters";
inline constexpr char kCouldNotAllocStream[] = "Could not alloc stream";
inline constexpr char kRcOverrideError[] = "error parsing rc_override";
inline constexpr char kClosestSampleRate[] =
    "Requested sampling rate unsupported using closest supported (%d)";

// Frame-hook libraries.
inline constexpr char kAddHookFailed[] = "Failed to add video hook function: ";
// Ends in a line break of its own, like the two texts after it, unlike the other messages here.
inline constexpr char kNoProcess[] = "Failed to find Process entrypoint in %s\n";
inline constexpr char kNoConfigure[] = "Failed to find Configure entrypoint in %s\n";
inline constexpr char kConfigureFailed[] = "Failed to Configure %s\n";

// Conversion: set-up and stream mapping.
inline constexpr char kMallocFail[] = "av_mallocz fail";
inline constexpr char kReallocFail[] = "av_realloc fail";
// Followed by the session description of the RTP outputs.
inline constexpr char kSdpHeader[] = "SDP:\n";
inline constexpr char kNoStreamInOutput[] = "Output file #%d does not contain any stream";
inline constexpr char kStreamMapCount[] =
    "Number of stream maps must match number of output streams";
inline constexpr char kNoInputStream[] = "Could not find input stream #%d.%d";
inline constexpr char kNoSyncStream[] = "Could not find sync stream #%d.%d";
inline constexpr char kTypeMismatch[] =
    "Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)";
inline constexpr char kNoMatchingStream[] =
    "Could not find input stream matching output stream #%d.%d (%s)";
inline constexpr char kBitBufferFail[] = "Cannot allocate %d bytes output buffer";
inline constexpr char kEncoderNotFound[] =
    "Encoder (codec id %d) not found for output stream #%d.%d (%s)";
inline constexpr char kEncoderOpenFail[] =
    "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters such "
    "as bit_rate, rate, width or height. Please check error log message to find out more detail "
    "information.";
inline constexpr char kDecoderNotFound[] =
    "Decoder (codec id %d) not found for input stream #%d.%d (%s)";
inline constexpr char kDecoderOpenFail[] =
    "Error while opening decoder for input stream #%d.%d (%s)";
inline constexpr char kInvalidOutFileIndex[] = "Invalid output file index %d map_meta_data(%d,%d)";
inline constexpr char kInvalidInFileIndex[] = "Invalid input file index %d map_meta_data(%d,%d)";
inline constexpr char kHeaderFail[] =
    "Could not write header for output file #%d (incorrect codec parameters ?)";
inline constexpr char kStreamMapping[] = "Stream mapping:";
inline constexpr char kStreamMapLine[] = "  Stream #%d.%d -> #%d.%d (%s)";
inline constexpr char kSyncLine[] = " [sync #%d.%d (%s)]";
inline constexpr char kExtradataTooLarge[] = "icodec.extradata_size is invalid (too large)";
inline constexpr char kCopyVol[] =
    "-acodec copy and -vol are incompatible (frames are not decoded)";
inline constexpr char kCopyAudioHook[] =
    "-acodec copy and AudioHook are incompatible (frames are not decoded)";
inline constexpr char kCopyVideoHook[] =
    "-vcodec copy and VideoHook are incompatible (frames are not decoded)";
inline constexpr char kCopyVhook[] =
    "-vcodec copy and -vhook are incompatible (frames are not decoded)";
inline constexpr char kCopyPostHooks[] =
    "-vcodec copy and PostHooks are incompatible (frames are not decoded)";
inline constexpr char kInvalidOutCodecType[] = "invalid codec_type of output stream";
inline constexpr char kPixFmtUnknown[] = "Video pixel format is unknown, stream cannot be encoded";
inline constexpr char kTempPicture[] = "Cannot allocate temp picture, check pix fmt";
inline constexpr char kResampleContext[] = "Cannot get resampling context";
inline constexpr char kAudioFifoFail[] = "av_fifo_alloc fail";
inline constexpr char kPassLogWrite[] = "Cannot write log file %s for pass-1 encoding";
inline constexpr char kPassLogMemory[] =
    "Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding";
inline constexpr char kPassLogRead[] =
    "Cannot read file: Error reading log file \"%s\" for pass-2 encoding";
inline constexpr char kPassLogDefault[] = "ffmpeg2pass";

// Conversion: packet pipeline.
inline constexpr char kDecodeError[] = "Error while decoding stream #%d.%d (%s)";
// Logged by ReleaseHeld at verbosity 3 or more when a leap is judged one shared jump; both values
// are microseconds cast to int, the leap first and then the file's new offset.
inline constexpr char kDiscontinuity[] = "timestamp discontinuity %d, new offset= %d";
inline constexpr char kMultipleFrames[] = "Multiple frames in a packet from stream %d";
inline constexpr char kInvalidCodecTypeRun[] = "invalid codec_type";
inline constexpr char kVideoEncodingFailed[] = "Video encoding failed";
inline constexpr char kAudioEncodingFailed[] = "Audio encoding failed";
inline constexpr char kSubtitleEncodingFailed[] = "Subtitle encoding failed";
inline constexpr char kSubtitleNoPts[] = "Subtitle packets must have a pts";
inline constexpr char kDrop[] = "*** drop!";
inline constexpr char kDup[] = "*** %d dup!";
inline constexpr char kCropError[] = "error cropping picture";
inline constexpr char kFrameSizeChanged[] = "Input Stream #%d.%d frame size changed to %dx%d, %s";
inline constexpr char kBsfFailed[] = "%s failed for stream %d, codec %s";
inline constexpr char kWriteFrame[] = "av_interleaved_write_frame()";
// A leap in one stream alone, kept as a gap (the last picture held, or silence, over it).
inline constexpr char kStreamGap[] = "Input stream #%d.%d: a gap of %.3f s at %.3f s is kept";
// A conversion that read nothing it could use: no output is left.
inline constexpr char kNothingRead[] = "no picture or sound could be read from %s";
// The byte stream of an input failed (a device or share gone, an I/O error): the conversion stops
// and no output is left.
inline constexpr char kReadError[] = "Read error in %s at byte %lld (time %.3f s): %s";
// An input that ends before the end its header announced (a truncated download).
inline constexpr char kEndedEarly[] =
    "The input %s ends early, at byte %lld (time %.3f s of %.3f s); what was there is converted";
inline constexpr char kCopyWithoutPts[] =
    "Output stream #%d.%d: a copied picture of a reordered stream has no presentation time, "
    "which the output cannot do without";
// Takes the output file and stream numbers, then three time stamps for the %lld conversions, which
// must be passed as long long.
inline constexpr char kTimestampRepaired[] =
    "Output stream #%d.%d: time stamp %lld does not follow %lld; written as %lld";
inline constexpr char kBufferSizesTooLarge[] = "Buffer sizes too large in do_audio_out";
inline constexpr char kS16Warning[] =
    "Warning, using s16 intermediate sample format for resampling";
inline constexpr char kCannotResample[] =
    "Can not resample %d channels @ %d Hz to %d channels @ %d Hz";
inline constexpr char kCannotConvert[] = "Cannot convert %s sample format to %s sample format";
inline constexpr char kDiscarding[] = "discarding %d audio samples";
inline constexpr char kAddingSilence[] = "adding %d audio samples of silence";
inline constexpr char kCompensating[] =
    "compensating audio timestamp drift:%f compensation:%d in:%d";
inline constexpr char kFifoRealloc[] = "av_fifo_realloc2() failed";

// Conversion: hooks.
inline constexpr char kHookBufMalloc[] = "hook buf malloc error.";
inline constexpr char kDeinterlaceFailed[] = "Deinterlacing failed.";
inline constexpr char kRotateFailed[] = "Turning the picture upright failed.";
// Thrown by the "deint" handler when ParseDeinterlaceMode refuses the value; the value comes
// first, then the option name.
inline constexpr char kDeintValue[] =
    "Invalid value \"%s\" for option \"%s\": \"auto\", \"on\" or \"off\" is expected";
inline constexpr char kToneMapMissing[] =
    "The media library has no zscale and tonemap filters: HDR pictures are converted without tone "
    "mapping and their colours will look washed out.";
inline constexpr char kToRGBFail[] = "Cannot initialize the toRGB conversion context";
inline constexpr char kFromRGBFail[] = "Cannot initialize the fromRGB conversion context";
inline constexpr char kVideoHookError[] = "Error occurs VideoHook event: ";
inline constexpr char kFiltersFail[] = "Error opening filters: ";
inline constexpr char kFiltersFailNoText[] = "Error opening filters!";

// Conversion: report.
inline constexpr char kFinalSizes[] =
    "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n";
inline constexpr char kVstatsOpenFail[] = "fopen fail: ";

}  // namespace trelvix::engine::msg
