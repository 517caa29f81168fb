// The start-up picture shown while the main window is built (normal starts only).
#pragma once

#include <QWidget>

namespace sparvik {

class CSplashWnd : public QWidget {
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 310;
    CSplashWnd();
    // Centres the window on the primary screen and shows it at once.
    bool Show();

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace sparvik
