#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Sparvik"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("线切割编程控制系统"), &window);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    window.resize(800, 600);
    window.show();
    return app.exec();
}
