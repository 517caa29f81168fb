// The windows behind the canvas's outputs: the device send, the code
// windows' selections, the desktop's document opener and the dialogs.
#pragma once

namespace sparvik {

class CMainDlg;

void WireCanvasOutputs(CMainDlg& dlg);

}  // namespace sparvik
