#include "app/main_link.h"

#include "app/main_dlg.h"
#include "config/system_info.h"
#include "platform/messages.h"

namespace sparvik {

struct MainLink::Impl {
    CMainDlg& dlg;
    CSystemInfo& system;
};

MainLink::MainLink(CMainDlg& dlg, CSystemInfo& system) : m_impl(new Impl{dlg, system}) {}
MainLink::~MainLink() = default;
bool MainLink::Available() const { return true; }
bool MainLink::Open() { return false; }
void MainLink::CloseForExit() {}
void MainLink::ResetAndClose() {}
void MainLink::OnWatchdogTick() {}
bool MainLink::OnCommand(int) { return false; }
bool MainLink::OnMessage(const AppMessageEvent&) { return false; }

}  // namespace sparvik
