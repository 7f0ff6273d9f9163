/*
 * Builds ffmpeg's argument list: send a browser User-Agent header, reconnect when the input drops,
 * read the stream URL, copy the codecs without re-encoding, convert AAC with aac_adtstoasc, and
 * write the output path given last.
 */
#include "mainwindow/ConverterArguments.h"

QStringList ConverterArguments(const QString& streamURL, const QString& outputPath) {
    return {
        QStringLiteral("-headers"),
        QStringLiteral("User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) "
                       "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/14.1 Safari/605.1.15"),
        QStringLiteral("-reconnect"),
        QStringLiteral("1"),
        QStringLiteral("-i"),
        streamURL,
        QStringLiteral("-c"),
        QStringLiteral("copy"),
        QStringLiteral("-bsf:a"),
        QStringLiteral("aac_adtstoasc"),
        outputPath,
    };
}
