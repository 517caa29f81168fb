// The dimensioned sketch beside each template page: which value is which
// and where the numbered lead positions lie.
#pragma once

#include <QWidget>

namespace sparvik {

class CShapeSketch : public QWidget {
    Q_OBJECT
public:
    enum Kind { Circle, Rectangle, Polygon, Serpentine };
    CShapeSketch(Kind kind, int id, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {230, 190}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Kind m_kind;
};

}  // namespace sparvik
