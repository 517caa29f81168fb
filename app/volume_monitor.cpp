/*
 * Compares the mounted volumes with the list last known and calls back for each mount point that
 * came or went. The constructor takes the first list as a silent baseline and reads the mount
 * table to its end, so that a later change raises a fresh notice. That notice rereads the table
 * and calls Rescan, which also works when called directly.
 */
#include "app/volume_monitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QStorageInfo>
#include <algorithm>

namespace sparvik {

MountDiff DiffMounts(const std::vector<MountedVolume>& before, const std::vector<MountedVolume>& after) {
    MountDiff d;
    auto has = [](const std::vector<MountedVolume>& list, const QString& root) {
        // Only the mount point counts: another device at the same root is no difference.
        return std::any_of(list.begin(), list.end(), [&root](const MountedVolume& v) { return v.root == root; });
    };
    for (const MountedVolume& v : after)
        if (!has(before, v.root)) d.added.push_back(v);
    for (const MountedVolume& v : before)
        if (!has(after, v.root)) d.removed.push_back(v.root);
    return d;
}

std::vector<MountedVolume> VolumeMonitor::MountedVolumes() {
    std::vector<MountedVolume> out;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid()) continue;
        out.push_back({v.rootPath(), v.fileSystemType(), v.device(), v.displayName(), v.isReady()});
    }
    return out;
}

VolumeMonitor::VolumeMonitor(QObject* parent, Lister lister, const QString& mountTable)
    : QObject(parent), m_lister(lister ? std::move(lister) : Lister(&VolumeMonitor::MountedVolumes)) {
    m_known = m_lister();
    if (mountTable.isEmpty()) return;
    m_fd = ::open(mountTable.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    // Direct Rescan calls still work without the table; Watching then stays false.
    if (m_fd < 0) return;
    // The notice stays raised until the table is read again.
    char buf[4096];
    while (::read(m_fd, buf, sizeof buf) > 0) {
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnNotice(); });
}

VolumeMonitor::~VolumeMonitor() {
    // The notifier must go before its descriptor closes; QObject would delete it only after this
    // body.
    delete m_notifier;
    if (m_fd >= 0) ::close(m_fd);
}

void VolumeMonitor::OnNotice() {
    char buf[4096];
    ::lseek(m_fd, 0, SEEK_SET);
    while (::read(m_fd, buf, sizeof buf) > 0) {
    }
    ::lseek(m_fd, 0, SEEK_SET);
    Rescan();
}

void VolumeMonitor::Rescan() {
    std::vector<MountedVolume> now = m_lister();
    const MountDiff d = DiffMounts(m_known, now);
    // Stored before the callbacks run, so one that calls Known sees the new list.
    m_known = std::move(now);
    for (const QString& root : d.removed)
        if (onRemoved) onRemoved(root);
    for (const MountedVolume& v : d.added)
        if (onAdded) onAdded(v);
}

}  // namespace sparvik
