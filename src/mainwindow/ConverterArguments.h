#pragma once

#include <QStringList>

// The converter's argument list: copy the stream at `streamURL` into `outputPath`, each
// element handed to ffmpeg as one argument.
QStringList ConverterArguments(const QString& streamURL, const QString& outputPath);
