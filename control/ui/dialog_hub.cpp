/*
 * Keeps the open dialogs in a list with their device keys and hands each reply to those whose key
 * matches. Entries of destroyed dialogs stay until the next Add or Remove, so every reader tests
 * for null.
 */
#include "control/ui/dialog_hub.h"

#include <algorithm>

namespace sparvik {

void DialogHub::Add(DeviceKey key, QObject* dialog, DeviceReplyTarget* target) {
    // One entry per dialog: adding it again replaces its key and target, so no reply reaches it
    // twice.
    Remove(dialog);
    m_entries.push_back({key, dialog, target});
}

void DialogHub::Remove(QObject* dialog) {
    std::erase_if(m_entries, [dialog](const Entry& e) { return e.dialog.isNull() || e.dialog == dialog; });
}

bool DialogHub::DeliverReply(int layout, int device, uint8_t command, const uint8_t* body, size_t size) {
    const DeviceKey key{layout, device};
    // A dialog may close while it takes a reply: walk a copy.
    const std::vector<Entry> entries = m_entries;
    // The call stands left of the ||, so later dialogs still get a reply that an earlier one took.
    bool taken = false;
    for (const Entry& e : entries)
        if (e.key == key && !e.dialog.isNull() && e.target) taken = e.target->TakeReply(command, body, size) || taken;
    return taken;
}

size_t DialogHub::OpenCount() const {
    return static_cast<size_t>(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.dialog.isNull(); }));
}

DialogHub& TheDialogHub() {
    static DialogHub hub;
    return hub;
}

}  // namespace sparvik
