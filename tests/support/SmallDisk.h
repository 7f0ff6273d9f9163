#pragma once

#include <QString>

// A small disk of its own (a tmpfs of `kilobytes`) mounted on a folder while it lives, for a
// disk that fills up. Mounting needs root with the right to mount; Reason() says why there is
// none otherwise.
class SmallDisk {
public:
    SmallDisk(const QString& path, int kilobytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty when the disk is mounted.
    QString Reason() const { return reason_; }
    // Writes a file, "filler", that takes every block left.
    void Fill() const;
    // Removes what Fill wrote; answers whether it did.
    bool Free() const;

private:
    QString FillerPath() const;

    QString path_;
    bool mounted_ = false;
    QString reason_;
};
