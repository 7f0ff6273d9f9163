#pragma once

#include <QString>

// Writes an executable /bin/sh script into folder and answers its path; stands in for
// ffmpeg where a test needs exact output, timing or failures.
QString WriteScript(const QString& folder, const QString& name, const QString& body);
