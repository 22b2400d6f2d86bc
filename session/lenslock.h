#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One updater per lens at a time, across processes (the window and
// lens-update alike): an advisory lock on a file of the user's runtime
// folder named after the lens. It goes with the process that holds it,
// however that ends, so a killed updater never blocks the next.
class LensLock
{
public:
    LensLock();
    ~LensLock();
    LensLock(const LensLock &) = delete;
    LensLock &operator=(const LensLock &) = delete;

    // The lock's name for a HID lens (by serial number) or a lens volume
    // (by its identity as the U-disk handler tells it).
    static QString hidKey(const QString &serialNumber);
    static QString volumeKey(const QString &volumeId);
    // Where the lock files are.
    static QString folder();

    // False when another process holds the lock of key; a lock held
    // already is let go first.
    bool tryLock(const QString &key);
    void unlock();
    bool isLocked() const;

private:
    int m_fd = -1;
    std::unique_ptr<QLockFile> m_lockFile;
};
