// The open machine-operation and parameter dialogs, each kept with the
// (layout, device) key of the device it acts on. The reply dispatcher
// reaches them only through DeliverReply, and a reply reaches only the
// dialogs of the device that answered: a value read from one machine is
// never written into a dialog that would send it to another.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/dialog_reply_port.h"
#include "control/ui/control_host.h"

namespace sparvik {

// What a dialog of the hub takes from the controller. body and size are the
// bytes after the reply's command byte: the packet's seven further bytes,
// then the body read after the packet.
class DeviceReplyTarget {
public:
    virtual ~DeviceReplyTarget() = default;
    virtual bool TakeReply(uint8_t command, const uint8_t* body, size_t size) = 0;
};

// The read body of a handed-on reply, past the packet bytes.
inline constexpr size_t kReplyPacketBytes = 7;

class DialogHub : public DialogReplyPort {
public:
    // The dialog stays in the hub until it is destroyed or removed.
    void Add(DeviceKey key, QObject* dialog, DeviceReplyTarget* target);
    void Remove(QObject* dialog);
    // The open dialog of a type for the device, or null.
    template <class T>
    T* Find(DeviceKey key) const {
        for (const Entry& e : m_entries)
            if (e.dialog && e.key == key)
                if (T* t = qobject_cast<T*>(e.dialog.data())) return t;
        return nullptr;
    }
    bool DeliverReply(int layout, int device, uint8_t command, const uint8_t* body, size_t size) override;
    size_t OpenCount() const;

private:
    struct Entry {
        DeviceKey key;
        QPointer<QObject> dialog;
        DeviceReplyTarget* target = nullptr;
    };
    std::vector<Entry> m_entries;
};

// The station's one hub; the application hands it to the reply dispatcher.
DialogHub& TheDialogHub();

// Adds a dialog to the hub for its lifetime.
class HubEntry {
public:
    HubEntry(DeviceKey key, QObject* dialog, DeviceReplyTarget* target) : m_dialog(dialog) {
        TheDialogHub().Add(key, dialog, target);
    }
    ~HubEntry() { TheDialogHub().Remove(m_dialog); }
    HubEntry(const HubEntry&) = delete;
    HubEntry& operator=(const HubEntry&) = delete;

private:
    QObject* m_dialog;
};

}  // namespace sparvik
