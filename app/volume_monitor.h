// Drives that arrive or leave while the program runs: the kernel marks its
// mount table with a priority notice when a file system is mounted or
// unmounted; the monitor then compares the mounted volumes with those it
// knew and reports each new and each vanished mount point.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace sparvik {

struct MountedVolume {
    QString root;  // mount point as QStorageInfo gives it
    QByteArray fsType{};
    QByteArray device{};
    QString name{};
    bool ready = true;
};

struct MountDiff {
    std::vector<MountedVolume> added;
    std::vector<QString> removed;
};
// What changed from before to after, by mount point, in the order of the lists.
MountDiff DiffMounts(const std::vector<MountedVolume>& before, const std::vector<MountedVolume>& after);

class VolumeMonitor : public QObject {
    Q_OBJECT
public:
    using Lister = std::function<std::vector<MountedVolume>()>;
    // lister gives the mounted volumes (QStorageInfo by default); mountTable
    // is the file whose priority notice wakes the monitor (none: only
    // Rescan calls compare).
    VolumeMonitor(QObject* parent, Lister lister = {}, const QString& mountTable = QStringLiteral("/proc/self/mountinfo"));
    ~VolumeMonitor() override;

    // Compares now and reports the differences.
    void Rescan();
    const std::vector<MountedVolume>& Known() const { return m_known; }
    bool Watching() const { return m_notifier != nullptr; }

    std::function<void(const MountedVolume&)> onAdded;
    std::function<void(const QString& root)> onRemoved;

    static std::vector<MountedVolume> MountedVolumes();

private:
    void OnNotice();

    Lister m_lister;
    std::vector<MountedVolume> m_known;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace sparvik
