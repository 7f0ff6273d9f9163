/*
 * Builds test HLS streams and measures media durations by running the ffmpeg and ffprobe found on
 * PATH as child processes. Make and ProbeDuration each start one process, block until it ends or a
 * time limit passes, and turn its exit status or printed output into a plain result.
 */
#include "HlsStream.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace HlsStream {
QString Ffmpeg() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QString Ffprobe() {
    return QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
}

bool Make(const QString& folder, int seconds) {
    QDir().mkpath(folder);
    QProcess ffmpeg;
    // ffmpeg's error output goes straight to the test's own stderr, so a failure shows its reason
    // in the test log.
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A keyframe every 25 frames at 25 frames a second lets each one-second segment start on a
    // keyframe, so seconds 3 gives about three segments from seg000.ts on. The vod type writes the
    // complete playlist with its end marker.
    ffmpeg.start(Ffmpeg(), {"-hide_banner",
                            "-loglevel",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=1280x720:rate=25",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:sample_rate=44100",
                            "-t",
                            QString::number(seconds),
                            "-c:v",
                            "libx264",
                            "-preset",
                            "ultrafast",
                            "-g",
                            "25",
                            "-c:a",
                            "aac",
                            "-b:a",
                            "64k",
                            "-f",
                            "hls",
                            "-hls_time",
                            "1",
                            "-hls_playlist_type",
                            "vod",
                            "-hls_segment_filename",
                            QDir(folder).filePath("seg%03d.ts"),
                            QDir(folder).filePath("720p.m3u8")});
    // False on a two-minute timeout, a failed start, a crash or a non-zero exit code.
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

double ProbeDuration(const QString& file) {
    QProcess ffprobe;
    ffprobe.start(Ffprobe(), {"-v", "error", "-show_entries", "format=duration", "-of",
                              "default=noprint_wrappers=1:nokey=1", file});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return -1.0;
    bool ok = false;
    const double seconds =
        QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? seconds : -1.0;
}
} // namespace HlsStream
