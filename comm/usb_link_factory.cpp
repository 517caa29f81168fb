/*
 * Picks the backend at run time: SPARVIK_USB must equal sim exactly, in lower case, to get the
 * simulator with real-time machines at addresses 1 and 2; with another value or none, libusb is
 * used.
 */
#include <cstdlib>
#include <cstring>

#include "comm/usb_link.h"
#include "comm/usb_link_libusb.h"
#include "comm/usb_link_sim.h"

namespace sparvik {

std::unique_ptr<IUsbLink> CreateUsbLink() {
    const char* choice = std::getenv("SPARVIK_USB");
    if (choice && std::strcmp(choice, "sim") == 0) {
        // A controller with two machines behind it, for demonstrations.
        auto sim = std::make_unique<SimulatedController>();
        sim->AddDevice(1);
        sim->AddDevice(2);
        for (uint8_t a : {1, 2}) sim->WithMachine(a, [](SimMachine&) {});
        sim->SetRealTimeMachines(true);
        return sim;
    }
    return std::make_unique<LibusbLink>();
}

}  // namespace sparvik
