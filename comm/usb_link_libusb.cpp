/*
 * Turns calls by index into synchronous libusb transfers on interface 0. Transfers look their
 * index up in an array of slots and fail unless OpenDevice has put a handle there. Interrupt
 * packets go from a slot's reader thread to the installed routine, which fetches the body through
 * ReadData, while plug events come from one further thread owned by the link. m_mutex guards the
 * notification routine and the error text; ReadData and ResetDevice share a slot's unread bytes
 * under its stashMutex. A device must be open before its time-outs or interrupt routine are set.
 */
#include "comm/usb_link_libusb.h"

#include <libusb.h>

#include <chrono>
#include <cstdio>

namespace sparvik {
namespace {

uint16_t VendorOf(uint32_t id) { return static_cast<uint16_t>(id & 0xFFFF); }
uint16_t ProductOf(uint32_t id) { return static_cast<uint16_t>(id >> 16); }

// The user pointer is the link given at registration. Each path returns 0, because libusb
// deregisters a hot-plug callback that returns 1 and later plug events would be lost.
int HotplugCallback(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* user) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device, &d) != 0) return 0;
    // Product 0x5537 and vendor 0x4348 combine to 0x55374348, the form IsAcceptedUsbId compares.
    const uint32_t id = (static_cast<uint32_t>(d.idProduct) << 16) | d.idVendor;
    if (IsAcceptedUsbId(id))
        static_cast<LibusbLink*>(user)->OnHotplug(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0;
}

std::string Describe(libusb_device* device) {
    return "bus " + std::to_string(libusb_get_bus_number(device)) + " device " +
           std::to_string(libusb_get_device_address(device));
}

}  // namespace

// When libusb cannot start, m_ctx stays null and no event thread runs. The object remains usable:
// Enumerate then finds nothing, and OpenDevice fails with the message stored here.
LibusbLink::LibusbLink() {
    const int rc = libusb_init(&m_ctx);
    if (rc != 0) {
        m_ctx = nullptr;
        m_lastError = std::string("USB is not available: ") + libusb_strerror(rc);
        return;
    }
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
        // Without the enumerate flag, devices already plugged in cause no arrival event. If the
        // registration fails, m_hotplug stays false and the link polls instead.
        m_hotplug = libusb_hotplug_register_callback(m_ctx, events, LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY,
                                                     LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                                     HotplugCallback, this, &m_hotplugHandle) == 0;
    }
    if (m_hotplug) {
        m_events = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                // Waits at most 200000 microseconds, so a stop request is noticed within about 0.2
                // s even when no USB event comes.
                timeval tv{0, 200000};
                libusb_handle_events_timeout_completed(m_ctx, &tv, nullptr);
            }
        });
    } else {
        m_events = std::jthread([this](std::stop_token stop) { PollPresence(stop); });
    }
}

// The order matters: closing the devices ends their readers while the handles and the context
// still exist, and the event thread is joined before libusb_exit frees the context it uses.
LibusbLink::~LibusbLink() {
    for (int i = 0; i < kUsbIndexCount; ++i) CloseDevice(i);
    if (m_events.joinable()) {
        m_events.request_stop();
        if (m_ctx) libusb_interrupt_event_handler(m_ctx);
        m_events.join();
    }
    if (m_ctx) {
        if (m_hotplug) libusb_hotplug_deregister_callback(m_ctx, m_hotplugHandle);
        libusb_exit(m_ctx);
    }
}

void LibusbLink::SetError(std::string text) {
    std::lock_guard lock(m_mutex);
    m_lastError = std::move(text);
}

std::string LibusbLink::LastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

// The routine is copied under the lock and called outside it, so it may itself call
// SetDeviceNotify or LastError, which take the same non-recursive mutex.
void LibusbLink::OnHotplug(bool arrived) {
    DeviceEventRoutine notify;
    {
        std::lock_guard lock(m_mutex);
        notify = m_notify;
    }
    if (notify) notify(arrived ? kUsbDeviceArrived : kUsbDeviceRemoved);
}

// Compares the number of accepted devices between rounds. The first round only sets the baseline,
// so devices present at the start are not announced. Going from 1 to 2 reports an arrival, from 2
// to 1 a removal.
void LibusbLink::PollPresence(std::stop_token stop) {
    size_t last = 0;
    bool first = true;
    while (!stop.stop_requested()) {
        std::vector<Found> found = Enumerate();
        const size_t now = found.size();
        FreeFound(found);
        if (!first && now != last) OnHotplug(now > last);
        first = false;
        last = now;
        // The one-second pause is cut into ten sleeps of 100 ms so that the destructor does not
        // wait for a whole second.
        for (int i = 0; i < 10 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<LibusbLink::Found> LibusbLink::Enumerate() {
    std::vector<Found> out;
    if (!m_ctx) return out;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(m_ctx, &list);
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
        const uint32_t id = (static_cast<uint32_t>(d.idProduct) << 16) | d.idVendor;
        if (!IsAcceptedUsbId(id)) continue;
        // The extra reference keeps the device valid after the list is freed below, which drops
        // the list's own references. FreeFound gives it back.
        out.push_back({libusb_ref_device(list[i]), id});
    }
    if (n >= 0) libusb_free_device_list(list, 1);
    return out;
}

void LibusbLink::FreeFound(std::vector<Found>& found) {
    for (Found& f : found) libusb_unref_device(f.device);
    found.clear();
}

// Returns null both for an index out of range and for a device that is not open; the callers turn
// that into false or do nothing.
LibusbLink::Slot* LibusbLink::OpenSlot(int index) {
    if (index < 0 || index >= kUsbIndexCount) return nullptr;
    Slot& slot = m_slots[static_cast<size_t>(index)];
    return slot.handle ? &slot : nullptr;
}

uint32_t LibusbLink::GetUsbId(int index) {
    std::vector<Found> found = Enumerate();
    const uint32_t id = index >= 0 && static_cast<size_t>(index) < found.size() ? found[static_cast<size_t>(index)].id : 0;
    FreeFound(found);
    return id;
}

// Opening an index that is already open succeeds and changes nothing. Otherwise the handle goes
// into the slot only after the interface is claimed, so a failed attempt leaves the slot closed.
// Each exit after Enumerate must call FreeFound, and only after Describe has read the device.
bool LibusbLink::OpenDevice(int index) {
    if (index < 0 || index >= kUsbIndexCount) return false;
    if (m_slots[static_cast<size_t>(index)].handle) return true;
    std::vector<Found> found = Enumerate();
    if (static_cast<size_t>(index) >= found.size()) {
        FreeFound(found);
        // Without a context the constructor's message is kept, since it names the real cause.
        SetError(m_ctx ? "no USB controller at index " + std::to_string(index) : LastError());
        return false;
    }
    libusb_device* device = found[static_cast<size_t>(index)].device;
    const uint32_t id = found[static_cast<size_t>(index)].id;
    libusb_device_handle* handle = nullptr;
    int rc = libusb_open(device, &handle);
    if (rc == LIBUSB_ERROR_ACCESS) {
        char ids[32];
        std::snprintf(ids, sizeof ids, "%04x:%04x", VendorOf(id), ProductOf(id));
        SetError("no permission to open the USB wireless network controller (" + Describe(device) + ", id " + ids +
                 "); give this user access to it, for example with a udev rule for that vendor and product id");
        FreeFound(found);
        return false;
    }
    if (rc != 0) {
        SetError("cannot open the USB wireless network controller (" + Describe(device) + "): " + libusb_strerror(rc));
        FreeFound(found);
        return false;
    }
    // Must come before the claim: libusb then detaches a kernel driver when the interface is
    // claimed and attaches it again on release. The result is ignored because some platforms do
    // not support this.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    rc = libusb_claim_interface(handle, 0);
    if (rc != 0) {
        SetError("the USB wireless network controller (" + Describe(device) + ") is in use: " + libusb_strerror(rc));
        libusb_close(handle);
        FreeFound(found);
        return false;
    }
    Slot& slot = m_slots[static_cast<size_t>(index)];
    // The endpoints as the device describes them.
    libusb_config_descriptor* config = nullptr;
    // The first endpoint of each kind wins. A kind the descriptor does not list, or a descriptor
    // that cannot be read, leaves the address the slot already holds, at first the defaults 0x81,
    // 0x02 and 0x82.
    if (libusb_get_active_config_descriptor(device, &config) == 0 && config->bNumInterfaces > 0 &&
        config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
        bool in = false, out = false, irq = false;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            const int type = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
            const bool isIn = ep.bEndpointAddress & LIBUSB_ENDPOINT_IN;
            if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && isIn && !irq) {
                slot.interruptIn = ep.bEndpointAddress;
                irq = true;
            } else if (type == LIBUSB_TRANSFER_TYPE_BULK && isIn && !in) {
                slot.bulkIn = ep.bEndpointAddress;
                in = true;
            } else if (type == LIBUSB_TRANSFER_TYPE_BULK && !isIn && !out) {
                slot.bulkOut = ep.bEndpointAddress;
                out = true;
            }
        }
    }
    if (config) libusb_free_config_descriptor(config);
    slot.handle = handle;
    slot.stash.clear();
    FreeFound(found);
    return true;
}

// A routine may close its own device, in which case this runs on the reader thread. A thread
// cannot join itself, so it is detached and leaves its loop at the next stop check, once the
// routine returns.
void LibusbLink::StopReader(Slot& slot) {
    if (slot.reader.joinable()) {
        slot.reader.request_stop();
        if (slot.reader.get_id() != std::this_thread::get_id())
            slot.reader.join();
        else
            slot.reader.detach();
    }
}

// The reader goes first because it uses the handle. Called from another thread, this waits for a
// running routine or for the rest of a 250 ms transfer.
void LibusbLink::CloseDevice(int index) {
    Slot* slot = OpenSlot(index);
    if (!slot) return;
    StopReader(*slot);
    libusb_release_interface(slot->handle, 0);
    libusb_close(slot->handle);
    slot->handle = nullptr;
    slot->stash.clear();
}

// Bytes read before the reset belong to an old answer and would otherwise be returned as the start
// of the next body. ReadData holds the same mutex during its transfer, so this can wait for a read
// to end.
bool LibusbLink::ResetDevice(int index) {
    Slot* slot = OpenSlot(index);
    if (!slot) return false;
    {
        std::lock_guard stashLock(slot->stashMutex);
        slot->stash.clear();
    }
    return libusb_reset_device(slot->handle) == 0;
}

// One routine serves the whole link, whatever the index; an empty one turns the notification off.
bool LibusbLink::SetDeviceNotify(int, DeviceEventRoutine routine) {
    std::lock_guard lock(m_mutex);
    m_notify = std::move(routine);
    return true;
}

// The auxiliary time-outs are not used. For libusb a time-out of 0 means waiting without limit.
bool LibusbLink::SetTimeoutEx(int index, uint32_t read, uint32_t write, uint32_t, uint32_t) {
    Slot* slot = OpenSlot(index);
    if (!slot) return false;
    slot->readTimeout = read;
    slot->writeTimeout = write;
    return true;
}

// The interface is claimed when the device opens, which already keeps
// other programs out.
bool LibusbLink::SetExclusive(int index, bool) { return OpenSlot(index) != nullptr; }

// Replaces the reader: the old one is stopped before the new one starts, so two threads do not
// share the endpoint. An empty routine just stops it. The thread gets its own copies of the handle
// and endpoint.
bool LibusbLink::SetIntRoutine(int index, InterruptRoutine routine) {
    Slot* slot = OpenSlot(index);
    if (!slot) return false;
    StopReader(*slot);
    if (!routine) return true;
    libusb_device_handle* handle = slot->handle;
    const uint8_t endpoint = slot->interruptIn;
    slot->reader = std::jthread([this, handle, endpoint, routine = std::move(routine)](std::stop_token stop) {
        uint8_t packet[8];
        while (!stop.stop_requested()) {
            int got = 0;
            // The 250 ms time-out is no error; it only brings the loop back to its stop check.
            const int rc = libusb_interrupt_transfer(handle, endpoint, packet, sizeof packet, &got, 250);
            if (rc == LIBUSB_ERROR_TIMEOUT) continue;
            if (rc != 0) {
                // An unplugged device ends the thread, as no more packets can come. Other errors
                // are recorded and retried after 50 ms, which keeps a lasting failure from
                // spinning.
                if (rc == LIBUSB_ERROR_NO_DEVICE) return;
                SetError(std::string("reading the controller's packets failed: ") + libusb_strerror(rc));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            // Packets of another length are dropped. The second stop check keeps a packet that
            // arrived during the stop from reaching the routine.
            if (got == 8 && !stop.stop_requested()) routine(packet);
        }
    });
    return true;
}

// A partial write counts as success: if 40 of 64 bytes went out before the time-out, it returns
// true with length 40, so callers must compare the length.
bool LibusbLink::WriteData(int index, const uint8_t* data, size_t& length) {
    Slot* slot = OpenSlot(index);
    if (!slot) return false;
    int done = 0;
    const int rc = libusb_bulk_transfer(slot->handle, slot->bulkOut, const_cast<uint8_t*>(data),
                                        static_cast<int>(length), &done, slot->writeTimeout);
    if (rc != 0 && done == 0) {
        SetError(std::string("writing to the controller failed: ") + libusb_strerror(rc));
        return false;
    }
    length = static_cast<size_t>(done);
    return true;
}

// Bytes beyond the caller's room stay in the stash. If 32 bytes arrive and 8 are asked for, 24
// remain, and a later request for 30 returns just those 24, because the device is read only when
// the stash is empty.
bool LibusbLink::ReadData(int index, uint8_t* buffer, size_t& length) {
    Slot* slot = OpenSlot(index);
    if (!slot) return false;
    std::lock_guard stashLock(slot->stashMutex);
    if (slot->stash.empty() && length > 0) {
        // Whole USB packets are read so that nothing the device sends overflows.
        uint8_t in[512];
        int got = 0;
        const int rc = libusb_bulk_transfer(slot->handle, slot->bulkIn, in, sizeof in, &got, slot->readTimeout);
        // Bytes that arrived before an error or time-out are kept and returned; only a failure
        // with nothing received is reported.
        if (rc != 0 && got == 0) {
            SetError(std::string("reading from the controller failed: ") + libusb_strerror(rc));
            return false;
        }
        slot->stash.assign(in, in + got);
    }
    const size_t n = std::min(length, slot->stash.size());
    std::copy_n(slot->stash.begin(), n, buffer);
    slot->stash.erase(slot->stash.begin(), slot->stash.begin() + static_cast<std::ptrdiff_t>(n));
    length = n;
    return true;
}

// The device stays open, but packets are delivered again only after another SetIntRoutine.
bool LibusbLink::AbortInter(int index) {
    Slot* slot = OpenSlot(index);
    if (!slot) return false;
    StopReader(*slot);
    return true;
}

// Reads are synchronous and end with their time-out.
bool LibusbLink::AbortRead(int index) { return OpenSlot(index) != nullptr; }

}  // namespace sparvik
