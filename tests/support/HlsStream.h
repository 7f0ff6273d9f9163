#pragma once

#include <QString>

// Test streams made with the machine's ffmpeg.
namespace HlsStream {
// The ffmpeg executable the tests use ("/usr/bin/ffmpeg" on Debian), or empty.
QString Ffmpeg();
// The ffprobe executable beside it, or empty.
QString Ffprobe();
// Writes a 1280x720 HLS media playlist "720p.m3u8" with one-second segments of test picture
// and tone into folder; answers whether ffmpeg succeeded.
bool Make(const QString& folder, int seconds);
// The duration in seconds that ffprobe reads from a media file, or a negative number when it
// cannot read one.
double ProbeDuration(const QString& file);
} // namespace HlsStream
